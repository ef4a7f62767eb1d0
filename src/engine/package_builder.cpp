/*
 * Builds a package by copying a definition through to a ReplacingOutputFile. At each data element
 * it writes the start tag, the whole encoded-block file named by the element's include comment,
 * and the end tag, so the comment itself never reaches the package. BuildPackage checks the
 * definition's kind and the target's access, opens the output before the input, and runs
 * DefinitionStreamer. Bad include comments and blocks that cannot be opened come back as
 * BuildAbort and are returned as the message; other exceptions become SilentStop.
 */
#include "engine/package_builder.h"

#include <optional>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/number_format.h"
#include "engine/package_sniffer.h"
#include "engine/package_tags.h"
#include "engine/text_stream.h"
#include "engine/text_util.h"
#include "platform/file_attributes.h"

namespace fs = std::filesystem;

namespace vel::engine {

namespace {

// An include comment longer than this cannot name any file key.
constexpr std::size_t kMaxIncludeCommentText = 64 * 1024;

// A failure inside the stream loop that returns with its message.
struct BuildAbort {
    std::string message;
};

// Puts kPackageCreationFailed in front, so every message built here starts with it; callers pass
// text that begins with a space or a newline.
BuildAbort failed(std::string_view text) {
    return {std::string(kPackageCreationFailed) + std::string(text)};
}

// The definition ends inside a data element: the package would be cut off, so the build fails.
[[noreturn]] void truncatedDefinition() {
    throw VelError("The definition ends inside a data element.");
}

class DefinitionStreamer {
  public:
    DefinitionStreamer(InputFile& definition, OutputFile& package, NameValueList& keys, bool veo)
        : stream_(definition),
          out_(package),
          keys_(keys),
          dataStart_(veo ? tags::kVeoDataStart : tags::kDataStart),
          dataEnd_(veo ? tags::kVeoDataEnd : tags::kDataEnd) {}

    void run() {
        const auto write = [this](std::string_view text) { out_.write(text); };
        // The text before each data start tag is written to the package, but the tag itself is
        // consumed, which is why it is written again below. Any result other than 0 ends the loop
        // once the rest has been copied.
        while (stream_.skipToAny({dataStart_}, write) == 0) {
            const fs::path block = blockForDataElement();
            out_.write(dataStart_);
            InputFile data = openBlock(block);
            out_.copyFrom(data);
            out_.write(dataEnd_);
        }
    }

  private:
    // Reads one data element's content up to and including its end tag and returns the path of
    // the encoded-block file its include comment names.
    fs::path blockForDataElement() {
        const auto discard = [](std::string_view) {};
        // A result of 1 means the data end tag came before any comment start, so an element with
        // no include comment is rejected.
        const int first = stream_.skipToAny({tags::kCommentStart, dataEnd_}, discard);
        if (first < 0) {
            truncatedDefinition();
        }
        if (first == 1) {
            throw failed(" Invalid include comment.");
        }
        std::string comment;
        const int close = stream_.skipToAny({tags::kCommentEnd, dataEnd_}, [&](std::string_view t) {
            // Appending stops once the text passes the limit. A huge comment therefore grows by at
            // most one chunk past it, and the size test below then rejects it.
            if (comment.size() <= kMaxIncludeCommentText) {
                comment += t;
            }
        });
        if (close < 0) {
            truncatedDefinition();
        }
        if (close == 1 || comment.size() > kMaxIncludeCommentText ||
            !startsWith(trimView(comment), tags::kFileKeyPrefix)) {
            throw failed(" Invalid include comment.");
        }
        // Whatever follows the comment inside the element is dropped up to the end tag, which
        // run() writes itself.
        if (stream_.skipToAny({dataEnd_}, discard) < 0) {
            truncatedDefinition();
        }
        const std::string key = trim(comment);
        const NameValueList::Pair* pair = keys_.findPair(key);
        if (pair == nullptr) {
            throw failed(" Invalid include file id.");
        }
        // Joining and trimming drops trailing blanks from the value, and the path is everything
        // after the first '='. A value of "blocks/1.enc  " gives blocks/1.enc.
        const std::string text = trim(pair->name + "=" + pair->value);
        const fs::path block = text.substr(text.find('=') + 1);
        // Removing the key means a second element naming the same key fails as an invalid id. It
        // also lets BuildPackage count the packaged files as the keys that are gone.
        keys_.remove(key);
        std::error_code ec;
        if (!fs::exists(block, ec)) {
            throw failed(" Include File Not Found: " + block.string());
        }
        return block;
    }

    // Turns an open failure into BuildAbort, so it becomes the build's message instead of a
    // SilentStop.
    static InputFile openBlock(const fs::path& block) {
        try {
            return InputFile(block);
        } catch (const IoError&) {
            throw failed(" Failed to open file " + block.string() +
                         " for reading into the package.");
        }
    }

    TextStream stream_;
    OutputFile& out_;
    NameValueList& keys_;
    std::string_view dataStart_;
    std::string_view dataEnd_;
};

}  // namespace

// Up to 1024 bytes the line shows bytes, below 1024001 it shows KB, and above that MB. For
// example, 1536 bytes gives KB 1.5 and 1024001 bytes gives MB 0.98.
std::string buildSizeLine(std::uint64_t totalBytes) {
    if (totalBytes <= 1024) {
        return "\n- Total Bytes Written: " + std::to_string(totalBytes);
    }
    if (totalBytes < 1024001) {
        return "\n- Total KB Written: " + formatUpToTwoDecimals(totalBytes / 1024.0);
    }
    return "\n- Total MB Written: " + formatUpToTwoDecimals(totalBytes / 1048576.0);
}

void BuildPackage(const fs::path& definition, const fs::path& package, const NameValueList& keys,
                  std::string& message) {
    // Cleared first so that a SilentStop or an early return never leaves the message of an earlier
    // build.
    message.clear();
    const auto stopWith = [&](std::string_view text) {
        message = failed(text).message;
        throw SilentStop();
    };

    SniffResult kind;
    try {
        kind = SniffPackageFile(definition);
    } catch (const std::exception&) {
        stopWith(" Failed to determine Package File type: " + definition.string());
    }
    // Definitions are written as UTF-8; the streaming builder finds its tags byte for byte.
    if (!kind.packageCapable || kind.encoding != TextEncoding::Utf8) {
        // This failure returns without stopping, and no file has been touched yet.
        message = failed("  Source File does not support packages: " + definition.string()).message;
        return;
    }

    std::error_code ec;
    if (fs::exists(package, ec) && platform::IsReadOnlyFile(package) &&
        !platform::MakeFileWritable(package)) {
        stopWith("\nYou do not have the necessary access rights to overwrite package file: " +
                 package.string() + ".");
    }

    // The output is opened before the input. If the input then fails to open, unwinding drops this
    // optional and its temporary file with it, so the old package stays.
    std::optional<ReplacingOutputFile> output;
    try {
        output.emplace(package);
    } catch (const IoError& e) {
        // The fixed text first, then the system's reason (a missing folder, no permission).
        stopWith(" Failed to open Package File for writing: " + package.string() + "\n" + e.what());
    }
    std::optional<InputFile> input;
    try {
        input.emplace(definition);
    } catch (const IoError&) {
        stopWith(" Failed to open Package File for read: " + definition.string());
    }

    try {
        // An empty source returns without commit(), so the temporary file is removed and the old
        // package is left as it was.
        if (input->size() == 0) {
            message = failed(" Empty Source File: " + definition.string() + ".").message;
            return;
        }
        NameValueList unused = keys;
        DefinitionStreamer(*input, output->file(), unused, kind.isVeo).run();
        // Read before commit(), which closes the file.
        const std::uint64_t total = output->file().bytesWritten();
        output->commit();
        message = "Package Created. File name is " + package.string() + "." +
                  "\n- Number of files to package: " + std::to_string(keys.size()) +
                  "\n- Number of files packaged: " + std::to_string(keys.size() - unused.size()) +
                  buildSizeLine(total);
    } catch (const BuildAbort& abort) {
        // Nothing was committed, so the old package is untouched, and the message is returned
        // instead of thrown as a stop.
        message = abort.message;
    } catch (const std::exception&) {
        stopWith(" Error creating package file " + package.string() + " from " +
                 definition.string());
    }
}

}  // namespace vel::engine
