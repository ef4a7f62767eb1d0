#include "engine/package_sniffer.h"

#include <algorithm>
#include <optional>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/package_tags.h"
#include "engine/text_encoding.h"
#include "engine/text_util.h"

namespace fs = std::filesystem;

namespace vel::engine {

namespace {

constexpr std::string_view::size_type npos = std::string_view::npos;

// Hands out the file's text in blocks of the examined size while reading it in large chunks.
// UTF-16 text is handed out as UTF-8 and a byte order mark is skipped, so that every file the
// document loader reads is examined by the same tags.
class BlockSource {
  public:
    BlockSource(const fs::path& path, std::size_t blockSize)
        : file_(path),
          blockSize_(blockSize),
          chunk_(std::max(blockSize, std::size_t{65536}), '\0') {}

    // Appends the next block to `window`; false at the end of the file.
    bool appendTo(std::string& window) {
        if (pos_ == filled_) {
            filled_ = file_.readFull(chunk_.data(), chunk_.size());
            pos_ = 0;
            if (first_) {
                first_ = false;
                const DetectedEncoding detected =
                    detectTextEncoding(std::string_view(chunk_.data(), filled_));
                encoding_ = detected.encoding;
                if (encoding_ != TextEncoding::Utf8) {
                    decoder_.emplace(encoding_ == TextEncoding::Utf16Le);
                }
                if (filled_ == 0) {
                    return false;
                }
                pos_ = detected.bomSize;
            }
            if (filled_ == 0) {
                if (decoder_) {
                    decoder_->finish(window);
                }
                return false;
            }
        }
        const std::size_t n = std::min(blockSize_, filled_ - pos_);
        if (decoder_) {
            decoder_->decode(std::string_view(chunk_.data() + pos_, n), window);
        } else {
            window.append(chunk_.data() + pos_, n);
        }
        pos_ += n;
        return true;
    }

    TextEncoding encoding() const { return encoding_; }

  private:
    InputFile file_;
    std::size_t blockSize_;
    std::string chunk_;
    std::size_t pos_ = 0;
    std::size_t filled_ = 0;
    bool first_ = true;
    TextEncoding encoding_ = TextEncoding::Utf8;
    std::optional<Utf16Decoder> decoder_;
};

// Keeps the last block's worth of text: enough for any tag split across a block boundary.
void keepTail(std::string& window, std::size_t blockSize) {
    if (window.size() > blockSize) {
        window.erase(0, window.size() - blockSize);
    }
}

bool contains(const std::string& window, std::string_view what) {
    return window.find(what) != npos;
}

// Whether a data element's content is an encoded block rather than nothing or a comment.
bool isEncodedContent(std::string_view content) {
    const std::string_view t = trimView(content);
    if (t.empty() || t.find(tags::kIncludeCommentStart) != npos) {
        return false;
    }
    return t.front() != '<';
}

// Takes the root name from the text of its start tag (between "<" and ">", or as far as read);
// false when the tag holds nothing but white space.
bool setRootName(std::string_view tag, SniffResult& result) {
    tag = trimView(tag);
    std::size_t end = 0;
    // A self-closed root (an empty document) ends its name at the "/".
    while (end < tag.size() && !isBlankChar(tag[end]) &&
           !(tag[end] == '/' && end + 1 == tag.size())) {
        ++end;
    }
    result.rootName = tag.empty() ? "<>" : std::string(tag.substr(0, end));
    result.isVeo = result.rootName == tags::kVeoRoot;
    return !tag.empty();
}

// Finds the root element; false when the file ends first, the root tag is empty or it runs
// past kMaxRootTagSize. Every byte is looked at once, and only the root tag is kept.
bool findRoot(BlockSource& source, std::string& window, SniffResult& result) {
    enum class State { Text, AfterLt, Skipping, InTag } state = State::Text;
    std::string tag;
    for (;;) {
        std::size_t at = 0;
        while (at < window.size()) {
            switch (state) {
                case State::Text: {
                    const std::size_t lt = window.find('<', at);
                    at = lt == npos ? window.size() : lt + 1;
                    state = lt == npos ? State::Text : State::AfterLt;
                    break;
                }
                case State::AfterLt:
                    if (window[at] == '!' || window[at] == '?') {
                        state = State::Skipping;  // declaration, comment, PI, DOCTYPE
                        ++at;
                    } else if (window[at] == '/') {
                        window.erase(0, at + 1);
                        return true;  // a closing tag first: the root has no name
                    } else {
                        state = State::InTag;
                    }
                    break;
                case State::Skipping: {
                    const std::size_t gt = window.find('>', at);
                    at = gt == npos ? window.size() : gt + 1;
                    state = gt == npos ? State::Skipping : State::Text;
                    break;
                }
                case State::InTag: {
                    const std::size_t gt = window.find('>', at);
                    const std::size_t end = gt == npos ? window.size() : gt;
                    tag.append(window, at, std::min(end - at, kMaxRootTagSize + 1 - tag.size()));
                    if (tag.size() > kMaxRootTagSize) {
                        setRootName(std::string_view(tag).substr(0, kMaxRootTagSize), result);
                        return false;
                    }
                    if (gt == npos) {
                        at = window.size();
                        break;
                    }
                    if (!setRootName(tag, result)) {
                        return false;
                    }
                    window.erase(0, gt + 1);
                    return true;
                }
            }
        }
        window.clear();
        if (!source.appendTo(window)) {
            return false;
        }
    }
}

// Shared by both kinds once a data start tag is in view: decides from the content, or asks for
// more text (returns nullopt) while no more than 27 characters follow the start tag.
std::optional<bool> classifyData(const std::string& window, std::size_t dataStart,
                                 std::string_view startTag, std::string_view endTag,
                                 bool allowEarlyDecision) {
    const std::size_t after = dataStart + startTag.size();
    const std::size_t end = window.find(endTag, after);
    if (end != npos) {
        // An end tag right after the start tag is the empty encoded block of an empty file.
        // Unbuilt entries are never written to a package: a build gives each an include
        // comment, and a template loses its entries when saved.
        return end == after ||
               isEncodedContent(std::string_view(window).substr(after, end - after));
    }
    if (window.size() - after <= 27) {
        if (allowEarlyDecision) {
            std::size_t first = after;
            while (first < window.size() && isBlankChar(window[first])) {
                ++first;
            }
            if (first < window.size() && window[first] != '<') {
                return true;
            }
        }
        return std::nullopt;
    }
    return isEncodedContent(std::string_view(window).substr(after));
}

void sniffNative(BlockSource& source, std::string& window, std::size_t blockSize,
                 SniffResult& result) {
    for (;;) {
        const std::size_t entry = window.find(tags::kEntryStart);
        if (entry != npos) {
            result.packageCapable = true;
            window.erase(0, entry + tags::kEntryStart.size());
            break;
        }
        keepTail(window, blockSize);
        if (!source.appendTo(window)) {
            return;
        }
    }
    const std::string documentEnd = "</" + result.rootName + ">";
    for (;;) {
        const std::size_t data = window.find(tags::kDataStart);
        if (data == npos) {
            if (contains(window, documentEnd) || contains(window, tags::kEntryEnd)) {
                return;
            }
            keepTail(window, blockSize);
        } else {
            const auto decision =
                classifyData(window, data, tags::kDataStart, tags::kDataEnd, true);
            if (decision) {
                result.holdsEmbeddedData = *decision;
                return;
            }
            window.erase(0, data);
        }
        if (!source.appendTo(window)) {
            return;
        }
    }
}

void sniffVeo(BlockSource& source, std::string& window, std::size_t blockSize,
              SniffResult& result) {
    for (;;) {
        const std::size_t record = window.find(tags::kVeoRecordStart);
        const std::size_t file = window.find(tags::kVeoFile);
        if (file != npos && (record == npos || file < record)) {
            result.packageCapable = true;  // a VERS file
            return;
        }
        if (record != npos) {
            result.packageCapable = true;
            window.erase(0, record + tags::kVeoRecordStart.size());
            break;
        }
        keepTail(window, blockSize);
        if (!source.appendTo(window)) {
            return;
        }
    }
    bool inEncoding = false;
    for (;;) {
        if (contains(window, tags::kVeoFile)) {
            throw VelError(kVersFileInRecordError);
        }
        if (!inEncoding) {
            const std::size_t encoding = window.find(tags::kVeoEntryStart);
            if (encoding != npos) {
                inEncoding = true;
                window.erase(0, encoding + tags::kVeoEntryStart.size());
            } else if (contains(window, tags::kVeoRecordEnd)) {
                return;
            }
        }
        if (inEncoding) {
            const std::size_t data = window.find(tags::kVeoDataStart);
            if (data == npos) {
                if (contains(window, tags::kVeoEntryEnd)) {
                    return;
                }
                keepTail(window, blockSize);
            } else {
                const auto decision =
                    classifyData(window, data, tags::kVeoDataStart, tags::kVeoDataEnd, false);
                if (decision) {
                    result.holdsEmbeddedData = *decision;
                    return;
                }
                window.erase(0, data);
            }
        } else {
            keepTail(window, blockSize);
        }
        if (!source.appendTo(window)) {
            return;
        }
    }
}

}  // namespace

SniffResult SniffPackageFile(const fs::path& path, std::size_t blockSize) {
    SniffResult result;
    BlockSource source(path, blockSize);
    std::string window;
    const bool found = source.appendTo(window) && findRoot(source, window, result);
    result.encoding = source.encoding();
    if (!found) {
        return result;
    }
    if (result.isVeo) {
        sniffVeo(source, window, blockSize, result);
    } else {
        sniffNative(source, window, blockSize, result);
    }
    return result;
}

}  // namespace vel::engine
