// list and template: opening files as the editor does.
#include <algorithm>
#include <iostream>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/editor_host.h"
#include "cli/fields.h"
#include "cli/stderr_messages.h"
#include "cli/v3_commands.h"
#include "cli/vers_output.h"
#include "editor/document_session.h"
#include "engine/file_io.h"
#include "engine/package_sniffer.h"
#include "engine/package_tags.h"
#include "engine/text_util.h"
#include "vers/v2_reader.h"

namespace fs = std::filesystem;

namespace vel::cli {

namespace {

// A file chooser that answers every open or save request with nullopt, since a command line has no
// one to ask.
class NoFiles : public platform::FileChooser {
  public:
    std::optional<fs::path> chooseOpenFile(std::string_view, std::string_view,
                                           const fs::path&) override {
        return std::nullopt;
    }
    std::optional<fs::path> chooseSaveFile(std::string_view, std::string_view,
                                           const fs::path&) override {
        return std::nullopt;
    }
};

// Where a parse error stands in the file itself. A built package is parsed as its definition
// text, in which the splitter put "CR LF <!--KEY-->" in place of each encoded block; the block's
// own lines, kept in its data file, are counted back in.
struct FilePosition {
    // Both line and column count from 1.
    long long line = 1;
    long long column = 1;
};

// How an encoded block's data file ends: the number of newline bytes in it and the number of bytes
// after the last one.
struct BlockShape {
    long long lineEnds = 0;
    long long lastLineLength = 0;
};

// Counts bytes in chunks of kIoBufferSize. For example, content "AB\nCDE" gives lineEnds 1 and
// lastLineLength 3. A CR counts as an ordinary character, and a file that cannot be read gives {0,
// 0}.
BlockShape shapeOfDataFile(const std::string& path) {
    BlockShape shape;
    try {
        engine::InputFile in(path);
        std::string buffer(engine::kIoBufferSize, '\0');
        // The loop ends when read returns 0.
        while (const std::size_t n = in.read(buffer.data(), buffer.size())) {
            for (std::size_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n') {
                    ++shape.lineEnds;
                    shape.lastLineLength = 0;
                } else {
                    ++shape.lastLineLength;
                }
            }
        }
    } catch (const std::exception&) {
        // Without its data file the block counts as the comment that stands for it.
    }
    return shape;
}

// Walks the parsed text up to the error's offset, clamped to the text's length, counting lines and
// columns. Where the splitter's CR LF and include comment stand in for a block, it adds the shape
// of the block's data file in place of the comment.
FilePosition positionInFile(const editor::ParseErrorInfo& error,
                            const engine::EmbeddedFiles& embedded, bool veo) {
    const std::string_view text = error.text;
    const std::string_view dataStart = veo ? engine::tags::kVeoDataStart : engine::tags::kDataStart;
    const std::string inserted = "\r\n" + std::string(engine::tags::kIncludeCommentStart);
    const std::size_t end =
        std::min<std::size_t>(static_cast<std::size_t>(error.offset), text.size());
    FilePosition at;
    for (std::size_t i = 0; i < end;) {
        if (!embedded.data.empty() && text.compare(i, inserted.size(), inserted) == 0 &&
            text.substr(0, i).ends_with(dataStart)) {
            // The key runs from just after the CR LF and the comment opener up to the next comment
            // end.
            const std::size_t keyStart = i + 2 + engine::tags::kCommentStart.size();
            const std::size_t close = text.find(engine::tags::kCommentEnd, keyStart);
            const std::string* data =
                close == std::string_view::npos
                    ? nullptr
                    : embedded.data.find(std::string(text.substr(keyStart, close - keyStart)));
            // An unclosed comment, or a key with no data file, falls through to ordinary character
            // counting.
            if (data != nullptr) {
                const BlockShape block = shapeOfDataFile(*data);
                at.line += block.lineEnds;
                at.column = block.lineEnds > 0 ? block.lastLineLength + 1
                                               : at.column + block.lastLineLength;
                // Skips past the comment end, so the inserted CR LF and comment add nothing to the
                // count themselves.
                i = close + engine::tags::kCommentEnd.size();
                continue;
            }
        }
        if (text[i] == '\n') {
            ++at.line;
            at.column = 1;
        } else {
            ++at.column;
        }
        ++i;
    }
    return at;
}

// A command line has no Source view: a parse error is told as FILE:LINE:COLUMN: MESSAGE.
class ParseErrorReport : public editor::DocumentViews {
  public:
    explicit ParseErrorReport(std::ostream& err) : err_(err) {}
    // attach must be called before any parse error is shown, since showParseError reads the
    // session through session_.
    void attach(const editor::DocumentSession& session) { session_ = &session; }
    void setFile(const fs::path& path) { file_ = path; }
    bool hasSourceView() const override { return false; }
    void showParseError(const editor::ParseErrorInfo& error) override {
        const FilePosition at = positionInFile(error, session_->embedded, session_->vers());
        // The path is escaped with field, like every other path the tool prints.
        err_ << field(file_.string()) << ':' << at.line << ':' << at.column << ": " << error.message
             << '\n';
    }

  private:
    std::ostream& err_;
    const editor::DocumentSession* session_ = nullptr;
    fs::path file_;
};

// An editor session without windows, opening files as the editor's Open does.
struct Editor {
    // The members are built in declaration order, so settings, messages, files and views all exist
    // before session is constructed with references to them.
    explicit Editor(CliContext& context)
        : settings(context.settings()),
          messages(context.err),
          views(context.err),
          session(context.programFolder(), settings, messages, files, views) {
        views.attach(session);
        // Ctrl-C can cancel an open in progress. The lambda holds context by reference, so the
        // context must outlive the Editor.
        session.cancelOpening = [&context] { return context.stopRequested(); };
    }

    // False (after saying why) for a file the editor would not open as it stands. Every message
    // names the file, since one run opens many.
    bool open(const fs::path& path, CliContext& context) {
        // The subject and file are set before each open, so every message and parse error from
        // this open names this path.
        messages.setSubject(field(path.string()));
        views.setFile(path);
        try {
            // The file is sniffed before the session sees it. A first-generation package is
            // refused with a pointer to convert, and a file that cannot be sniffed is reported
            // after its path; both return false without opening.
            const engine::SniffResult kind = engine::SniffPackageFile(path);
            if (engine::toLower(kind.rootName) == engine::tags::kFirstGenerationRoot) {
                context.err << field(path.string())
                            << ": a first-generation package; convert it with 'velpack-cli "
                               "convert' first.\n";
                return false;
            }
        } catch (const std::exception& e) {
            context.err << field(path.string()) << ": " << e.what() << '\n';
            return false;
        }
        // A document that opens but leaves an empty model still counts as not opened.
        return session.OpenDocumentFile(path) && !session.model.empty();
    }

    platform::VelpackSettings settings;
    StderrMessages messages;
    NoFiles files;
    ParseErrorReport views;
    editor::DocumentSession session;
};

// Looks for the compression processing instruction among the entry's children: the protected value
// gives zip+password, any other value gives zip, and no such instruction gives none.
std::string compressionOf(pugi::xml_node entry) {
    for (pugi::xml_node child : entry.children()) {
        if (child.type() == pugi::node_pi &&
            std::string_view(child.name()) == engine::tags::kCompressionTarget) {
            return std::string_view(child.value()) == engine::tags::kCompressionProtected
                       ? "zip+password"
                       : "zip";
        }
    }
    return "none";
}

// A built native package listed from its file entry by entry, as the editor lists it once
// opened, without holding the entries; false when it must be opened for that.
bool listPackageFile(const std::string& path, CliContext& context, int& status) {
    const packaging::PackageStreamOptions options = packageStreamOptions(context);
    // Streams the package twice: once to count the listed entries for the header line, then again
    // to print each one. Returning false leaves status untouched, and the caller then opens the
    // file in the editor.
    std::size_t files = 0;
    const packaging::PackageStreamResult counted = packaging::streamPackageEntries(
        path, options, false, [&](const packaging::PackageEntry& entry) {
            // A stop is asked for at each entry, as opening the package does.
            if (context.stopRequested()) {
                return false;
            }
            files += entry.listed ? 1 : 0;
            return true;
        });
    // A stop while reading it is left to the opener to report.
    if (!counted.streamed || counted.stopped) {
        // This also happens for a file that cannot be streamed as a package, before anything has
        // been printed.
        return false;
    }
    context.out << field(path) << "\tkind=native\tstate="
                << editor::stateName(editor::DocumentState::OpenedPackage) << "\tfiles=" << files
                << '\n';
    std::size_t listed = 0;
    const packaging::PackageStreamResult read = packaging::streamPackageEntries(
        path, options, false, [&](const packaging::PackageEntry& entry) {
            if (!entry.listed) {
                return true;
            }
            ++listed;
            context.out << '\t' << field(entry.blockName) << "\tcompression="
                        << (entry.mark == packaging::kStoredPlain       ? "none"
                            : entry.mark == packaging::kStoredProtected ? "zip+password"
                                                                        : "zip")
                        << "\tsize=" << entry.dataSize << '\n';
            return true;
        });
    // If the second pass fails or counts a different number of entries, the header already printed
    // stays and the run ends with status 1. The function still returns true because the file was
    // handled.
    if (!read.streamed || listed != files) {
        context.err << field(path) << ": the package changed while it was read.\n";
        status = kExitFailure;
    }
    return true;
}

class ListCommand : public Command {
  public:
    std::string_view name() const override { return "list"; }
    std::string_view summary() const override { return "list the files a package carries"; }
    std::string help() const override {
        return "Usage: velpack-cli list [--verify] FILE...\n"
               "Opens each file as the editor does and prints, TAB separated:\n"
               "  PATH kind=native|veo state=STATE files=N\n"
               "then a line per carried file:\n"
               "  (empty) IDENTIFIER compression=none|zip|zip+password size=BYTES\n"
               "where size is that of the file's encoded block. A VERS V2 object made by\n"
               "other tools is read without the editor:\n"
               "  PATH kind=vers-v2 object=TYPE revisions=N files=N\n"
               "  (empty) NAME revision=R size=BYTES [pointer=ID [unresolved]] [holds=veo]\n"
               "where NAME is the last part of its source file identifier, size counts the\n"
               "decoded bytes, revision 1 is the original, and a pointer entry stands for the\n"
               "data of the element ID in an earlier revision. With --verify, every signature\n"
               "of such an object is checked too (exit status 1 when one is not valid):\n"
               "  PATH signature=LABEL|lock-signature=LABEL revision=R algorithm=ALGORITHM\n"
               "  subject=SUBJECT valid|invalid [problem=WHY]\n"
               "A VERS V3 object is read from its VEOContent.xml:\n"
               "  PATH kind=vers-v3 folder=NAME.veo hash=ALGORITHM objects=N pieces=N files=N\n"
               "  (empty) object=N type=TYPE depth=D\n"
               "  (empty) metadata schema=SCHEMA syntax=SYNTAX\n"
               "  (empty) piece=LABEL\n"
               "  (empty) file=PATH size=BYTES|missing hash=ALGORITHM\n"
               "and --verify adds the lines of 'velpack-cli verify'.\n"
               "A file that cannot be opened\n"
               "gives the editor's message on standard error, after its path, and exit status\n"
               "1; a file that is not well-formed XML gives PATH:LINE:COLUMN: MESSAGE.\n" +
               std::string(kFieldEscapingHelp);
    }
    int run(const std::vector<std::string>& args, CliContext& context) override {
        // --verify is the only flag, and no option takes a value.
        const ParsedArgs parsed = parseArgs(args, {"--verify"}, {});
        const std::vector<std::string>& paths = parsed.positional;
        const bool verify = parsed.has("--verify");
        if (paths.empty()) {
            throw UsageError("Expected at least one file.");
        }
        Editor editor(context);
        int status = kExitSuccess;
        // The editor session removes the data files of the last package opened when it goes.
        context.watchInterrupts();
        // Each path goes to the first reader that accepts it: a VERS V3 object, then a VERS V2
        // file, then a native package that can be streamed, and finally the editor.
        for (const std::string& path : paths) {
            if (context.stopRequested()) {
                context.err << "*** Listing stopped - user requested cancel\n";
                return kExitInterrupted;
            }
            if (isV3Object(path)) {
                // status keeps the worst result seen so far. With --verify both the listing and
                // the verification run, so a listing that gives 0 and a verification that gives 1
                // leave 1.
                status = std::max(status, verify ? std::max(listV3Object(path, context),
                                                            verifyV3Object(path, context))
                                                 : listV3Object(path, context));
                continue;
            }
            try {
                // Only exceptions from the V2 check and reader are caught here; those thrown by
                // the later steps reach runCli.
                if (vers::isVersV2File(path)) {
                    vers::ReadOptions options;
                    options.verifySignatures = verify;
                    const vers::V2Object object = vers::readV2File(path, options);
                    printV2Listing(context.out, path, object);
                    for (const vers::V2Document& d : object.documents) {
                        // A V2 document with a problem is still listed, but it makes the run fail.
                        if (!d.problem.empty()) {
                            status = kExitFailure;
                        }
                    }
                    if (verify && !printV2Signatures(context.out, path, object)) {
                        status = kExitFailure;
                    }
                    continue;
                }
            } catch (const std::exception& e) {
                context.err << field(path) << ": " << e.what() << '\n';
                status = kExitFailure;
                continue;
            }
            // listPackageFile may have set status to 1 and still return true.
            if (listPackageFile(path, context, status)) {
                continue;
            }
            if (!editor.open(path, context)) {
                status = kExitFailure;
                // When a failed open came from Ctrl-C, the whole run stops with 130 instead of
                // moving on to the next file.
                if (context.stopRequested()) {
                    context.err << "*** Listing stopped - user requested cancel\n";
                    return kExitInterrupted;
                }
                continue;
            }
            const editor::DocumentSession& s = editor.session;
            context.out << field(path) << "\tkind=" << (s.vers() ? "veo" : "native")
                        << "\tstate=" << editor::stateName(s.state())
                        << "\tfiles=" << s.included.size() << '\n';
            for (const editor::IncludedFile& file : s.included) {
                // The key of the entry's DocumentData child, with the vers: prefix for VEO
                // documents, looks up both the identifier and the data file. A missing identifier
                // prints an empty field, and a missing data file or unknown size prints size 0.
                const std::string key = editor::includeKey(
                    file.entry.child(s.vers() ? "vers:DocumentData" : "DocumentData"));
                const std::string* identifier = s.embedded.names.find(key);
                const std::string* data = s.embedded.data.find(key);
                context.out << '\t' << field(identifier ? *identifier : std::string())
                            << "\tcompression=" << compressionOf(file.entry)
                            << "\tsize=" << (data ? engine::fileSize(*data).value_or(0) : 0)
                            << '\n';
            }
        }
        return status;
    }
};

class TemplateCommand : public Command {
  public:
    std::string_view name() const override { return "template"; }
    std::string_view summary() const override {
        return "save a package's definition as a template";
    }
    std::string help() const override {
        return "Usage: velpack-cli template SOURCE -o TEMPLATE\n"
               "Opens SOURCE as the editor does and writes it as a template: the same text\n"
               "without file entries (\".xmlt\" is added when TEMPLATE lacks it), and prints\n"
               "the template's path. A SOURCE that is not well-formed XML gives\n"
               "SOURCE:LINE:COLUMN: MESSAGE on standard error.\n" +
               std::string(kFieldEscapingHelp);
    }
    int run(const std::vector<std::string>& args, CliContext& context) override {
        // -o and --output name the same option, which takes a value.
        const ParsedArgs parsed = parseArgs(args, {}, {"-o", "--output"});
        const auto output = parsed.value({"-o", "--output"});
        if (parsed.positional.size() != 1 || !output) {
            throw UsageError("Expected one SOURCE and -o TEMPLATE.");
        }
        const std::vector<std::string>& positional = parsed.positional;
        fs::path target = *output;
        // The extension test ignores case, so "T.XMLT" is kept as it is, while "t.xml" becomes
        // "t.xml.xmlt".
        if (engine::toLower(target.extension().string()) != ".xmlt") {
            target += ".xmlt";
        }
        // The check uses the final target, after ".xmlt" was added, and runs before the editor
        // opens anything.
        refuseWritingOverInputs({target}, {positional[0]});
        Editor editor(context);
        context.watchInterrupts();
        const bool opened = editor.open(positional[0], context);
        // The stop is checked before the open's result, so a cancelled open ends with 130 rather
        // than a plain failure.
        if (context.stopRequested()) {
            context.err << "*** Template not written - user requested cancel\n";
            return kExitInterrupted;
        }
        if (!opened) {
            return kExitFailure;
        }
        // The session is marked as a template before it is written, so WriteDocument writes the
        // template form described in the help.
        editor.session.treatAsTemplate();
        try {
            // Both a false return and an exception from the write give status 1, with the target's
            // path in the message.
            if (!editor.session.WriteDocument(target)) {
                context.err << "Cannot write " << field(target.string()) << '\n';
                return kExitFailure;
            }
        } catch (const std::exception& e) {
            context.err << field(target.string()) << ": " << e.what() << '\n';
            return kExitFailure;
        }
        context.out << field(target.string()) << '\n';
        return kExitSuccess;
    }
};

}  // namespace

std::unique_ptr<Command> makeListCommand() {
    return std::make_unique<ListCommand>();
}
std::unique_ptr<Command> makeTemplateCommand() {
    return std::make_unique<TemplateCommand>();
}

}  // namespace vel::cli

namespace vel::cli {

namespace {

// Exposes one Editor's parts through the EditorHost interface, so callers drive the same session,
// settings, messages and chooser that open uses.
class SessionHost : public EditorHost {
  public:
    explicit SessionHost(CliContext& context) : editor_(context) {}
    editor::DocumentSession& session() override { return editor_.session; }
    platform::VelpackSettings& settings() override { return editor_.settings; }
    platform::UserMessages& messages() override { return editor_.messages; }
    platform::FileChooser& files() override { return editor_.files; }
    bool open(const fs::path& path, CliContext& context) override {
        return editor_.open(path, context);
    }

  private:
    Editor editor_;
};

}  // namespace

// Each call makes its own Editor, which loads the settings and resolves the program folder from
// the context.
std::unique_ptr<EditorHost> makeEditorHost(CliContext& context) {
    return std::make_unique<SessionHost>(context);
}

// Package streams use a "~tmp" folder under the program folder and keep blank text unless the
// settings ask for normalizing. Both the folder and the settings are resolved afresh on every
// call.
packaging::PackageStreamOptions packageStreamOptions(const CliContext& context) {
    packaging::PackageStreamOptions options;
    options.tempFolder = context.programFolder() / "~tmp";
    options.keepBlankText = !context.settings().normalize;
    return options;
}

}  // namespace vel::cli
