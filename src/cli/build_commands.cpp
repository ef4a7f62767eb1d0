// build, extract and verify: the editor's Build Package and Extract Files from the shell.
#include <unistd.h>
#include <algorithm>
#include <map>
#include <set>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/editor_host.h"
#include "cli/fields.h"
#include "cli/stream_log.h"
#include "cli/v3_commands.h"
#include "cli/vers_output.h"
#include "editor/structure_editor.h"
#include "engine/package_sniffer.h"
#include "engine/package_tags.h"
#include "engine/secrets.h"
#include "engine/text_util.h"
#include "packaging/build_command.h"
#include "packaging/extract_command.h"
#include "packaging/package_verifier.h"
#include "packaging/v2_extraction.h"
#include "vers/v2_reader.h"

namespace fs = std::filesystem;

namespace vel::cli {

namespace {

// Makes a path absolute against the current folder and removes "." and ".." lexically, without
// touching the file system or resolving links. For example, "./a/../b.txt" run from /w gives
// "/w/b.txt". Both --add paths and --compress-only or --encrypt-only names go through it, so any
// spelling of one file compares equal.
std::string normalPath(const std::string& path) {
    return fs::absolute(path).lexically_normal().string();
}

// Add Files without a dialog: the files given with --add, in order.
class GivenFiles : public editor::EditorDialogs {
  public:
    // Takes the --add paths already normalised by BuildCommand::run, in the order they were given.
    explicit GivenFiles(std::vector<fs::path> files) : files_(std::move(files)) {}
    std::optional<std::string> askText(const std::string&) override { return std::nullopt; }
    std::optional<std::string> askComment(const std::string&) override { return std::nullopt; }
    std::optional<std::pair<std::string, std::string>> askProcessingInstruction(
        const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::pair<std::string, std::string>> askAttribute(const std::string&,
                                                                    const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> chooseElement(const std::vector<std::string>&,
                                             const std::string&) override {
        return std::nullopt;
    }
    // Only Add Files is answered here, with the given list whatever the arguments. Every other
    // question returns nullopt, the same answer as a cancelled dialog.
    std::optional<std::vector<fs::path>> chooseFiles(bool, const fs::path&) override {
        return files_;
    }
    std::optional<std::vector<std::size_t>> chooseFilesToRemove(
        const std::vector<std::string>&, const std::vector<std::size_t>&) override {
        return std::nullopt;
    }

  private:
    // The paths StructureEditor::addFiles receives as the user's choice.
    std::vector<fs::path> files_;
};

// The compression an entry of a definition records in its processing instruction. encrypt is set
// only together with compress.
struct KeptChoice {
    bool compress = false;
    bool encrypt = false;
};

// The build settings read from the command line. The package path is already normalised and ends
// in ".xmlp" by the time the dialog reads it.
struct BuildChoices {
    fs::path package;
    bool compressAll = false;
    bool encryptAll = false;
    // Names exactly as typed (identifier or path). They are matched against the rows only in
    // CommandLineBuildOptions::run, so a name that fits no row is reported there.
    std::set<std::string> compressOnly;
    std::set<std::string> encryptOnly;
    bool refresh = false;
    // Empty unless a password was obtained. BuildCommand::run refuses an empty one when
    // encrypting.
    std::string password;
};

// The Build Package dialog answered from the command line.
class CommandLineBuildOptions : public packaging::BuildOptionsDialog {
  public:
    // Holds references only, so choices, kept and err must outlive the build; BuildCommand::run
    // keeps all three as locals around the PackageBuildCommand.
    CommandLineBuildOptions(const BuildChoices& choices,
                            const std::map<std::string, KeptChoice>& kept, std::ostream& err)
        : choices_(choices), kept_(kept), err_(err) {}
    // Fills the model the way a user would fill the dialog, then reports to err_ and returns false
    // if any named file fits no row or checkBuild refuses. Returning true accepts the dialog.
    bool run(packaging::BuildOptionsModel& model) override {
        model.refresh = choices_.refresh;
        model.password = choices_.password;
        model.choosePackageFile(choices_.package);
        // Every name given with --compress-only or --encrypt-only starts out unmatched. named()
        // erases each one that fits a row, so what remains at the end names no file of the
        // definition.
        std::set<std::string> unmatched = choices_.compressOnly;
        unmatched.insert(choices_.encryptOnly.begin(), choices_.encryptOnly.end());
        for (packaging::BuildRow& row : model.rows) {
            // A file is named by its identifier or by any spelling of its path, as --add takes
            // it (relative, with "./" or "..").
            const std::string rowPath = normalPath(row.caption);
            // Loops over every name without stopping at the first hit. That way two spellings of
            // one file, such as "a.txt" and "./a.txt", are both erased from unmatched.
            const auto named = [&](const std::set<std::string>& names) {
                bool found = false;
                for (const std::string& name : names) {
                    if (name == row.caption || normalPath(name) == rowPath) {
                        unmatched.erase(name);
                        found = true;
                    }
                }
                return found;
            };
            // Both lookups run for every row even when the first one succeeds. A name given to
            // both --encrypt-only and --compress-only is therefore erased from unmatched in either
            // case.
            const bool encryptNamed = named(choices_.encryptOnly);
            const bool compressNamed = named(choices_.compressOnly);
            // kept is keyed by identifier, so a row gets its recorded choice only when its caption
            // is that identifier. Rows added with --add have no entry and take the default, which
            // is neither.
            const auto keep = kept_.find(row.caption);
            const KeptChoice recorded = keep == kept_.end() ? KeptChoice{} : keep->second;
            // Encryption implies compression. For example, --encrypt alone, or a row named only by
            // --encrypt-only, ends with compress true. Any recorded compression is kept even if no
            // option names the row.
            row.compress = choices_.compressAll || choices_.encryptAll || compressNamed ||
                           encryptNamed || recorded.compress;
            // A row is encrypted only if it is compressed and some source asks for protection.
            // Because of the line above, every row chosen for encryption is compressed, so this
            // conjunction never drops one.
            row.encrypt = row.compress && (choices_.encryptAll || encryptNamed || recorded.encrypt);
        }
        for (const std::string& name : unmatched) {
            err_ << field(name) << ": not a file of the definition.\n";
        }
        // All unmatched names are printed before the refusal, so one run reports every bad name
        // rather than only the first.
        if (!unmatched.empty()) {
            return false;
        }
        // checkBuild is given a test that the file at each path is a regular file. The error_code
        // overload keeps an unreadable path from throwing; it simply counts as not a file. A
        // non-empty result is the refusal text.
        const std::string refusal = model.checkBuild([](const std::string& path) {
            std::error_code ec;
            return fs::is_regular_file(path, ec);
        });
        if (!refusal.empty()) {
            err_ << refusal << '\n';
            return false;
        }
        // Overwrites the characters the model's password currently holds before assigning the
        // command-line password again. The old buffer is wiped rather than just replaced, and the
        // model ends with choices_.password.
        std::fill(model.password.begin(), model.password.end(), '\0');
        model.password = choices_.password;
        return true;
    }

  private:
    const BuildChoices& choices_;
    const std::map<std::string, KeptChoice>& kept_;
    std::ostream& err_;
};

// A definition names its files by their identifiers, the paths they had when they were added:
// each entry that the included-files list lacks is tied to the file its identifier names, and
// keeps the compression its instruction records unless the command line says otherwise.
bool linkDefinitionEntries(editor::DocumentSession& session,
                           std::map<std::string, KeptChoice>& kept, CliContext& context,
                           const fs::path& source) {
    // Links entries only when the session has no included files and no embedded names. A built
    // package already carries its files, and a session that already lists files is left as it is.
    if (!session.included.empty() || !session.embedded.names.empty()) {
        return true;
    }
    // A session that reports vers() has namespaced element names ("vers:Encoding" and a vers:Text
    // wrapper around the identifier). Otherwise the plain names are used.
    const bool veo = session.vers();
    for (pugi::xml_node entry : editor::descendants(session.model.documentElement())) {
        if (entry.type() != pugi::node_element ||
            std::string_view(entry.name()) != (veo ? "vers:Encoding" : "DocumentEncoding")) {
            continue;
        }
        // pugixml returns an empty node for a missing child, so a missing path leaves the text
        // empty and is caught by the empty-identifier check below instead of crashing.
        const pugi::xml_node identifierElement =
            veo ? entry.child("vers:EncodingMetadata")
                      .child("vers:FileIdentifier")
                      .child("vers:Text")
                : entry.child("EncodingMetadata").child("FileIdentifier");
        const std::string identifier = engine::trim(identifierElement.text().get());
        // An empty or all-blank identifier aborts linking for the whole source. No partial set of
        // entries is kept as a success.
        if (identifier.empty()) {
            context.err << field(source.string()) << ": an entry names no file.\n";
            return false;
        }
        // A second entry with the same identifier is refused, because both would tie to one
        // included file.
        if (session.included.IsFileIncluded(identifier)) {
            context.err << field(source.string()) << ": " << field(identifier)
                        << " is named by two entries.\n";
            return false;
        }
        KeptChoice choice;
        // Only the first processing instruction whose target is the compression target counts. Its
        // value decides protection, and any later ones are ignored.
        for (pugi::xml_node child : entry.children()) {
            if (child.type() == pugi::node_pi &&
                std::string_view(child.name()) == engine::tags::kCompressionTarget) {
                choice.compress = true;
                choice.encrypt =
                    std::string_view(child.value()) == engine::tags::kCompressionProtected;
                break;
            }
        }
        // Recorded under the identifier, which is the row caption CommandLineBuildOptions::run
        // looks up in kept.
        kept[identifier] = choice;
        // Ties the identifier to its entry node. This is also what makes the IsFileIncluded
        // duplicate check above see earlier entries.
        session.included.add(identifier, entry);
    }
    return true;
}

// Opens SOURCE as the editor does: a built package as Open, anything else as File > New >
// "Create Package" would open a template, with its entries tied to their files.
bool openSource(EditorHost& host, const fs::path& source, std::map<std::string, KeptChoice>& kept,
                CliContext& context) {
    // A VERS V2 object is refused before any opening is tried; refuseVersV2 reports the reason.
    if (refuseVersV2(source.string(), "build from", context)) {
        return false;
    }
    // The extension is compared case-insensitively, so "PKG.XMLP" is also opened as a built
    // package. Linking then returns at once if the opened package carries embedded files.
    if (engine::toLower(source.extension().string()) == ".xmlp") {
        return host.open(source, context) &&
               linkDefinitionEntries(host.session(), kept, context, source);
    }
    editor::DocumentSession& session = host.session();
    try {
        // The sniffed kind only chooses whether the new document is a V3-style (isVeo) one.
        // Sniffing and opening may throw, and any std::exception becomes one error line and false.
        const engine::SniffResult kind = engine::SniffPackageFile(source);
        session.startNewDocument(editor::DocumentState::NewPackage, kind.isVeo);
        // Opening can succeed yet leave the model empty. That case is treated as a failure too and
        // falls through to the generic message below.
        if (session.OpenDocumentFile(source, editor::DocumentSession::OpenAs::TemplateCopy) &&
            !session.model.empty()) {
            return linkDefinitionEntries(session, kept, context, source);
        }
    } catch (const std::exception& e) {
        context.err << field(source.string()) << ": " << e.what() << '\n';
        return false;
    }
    context.err << field(source.string()) << ": cannot be opened as a new package.\n";
    return false;
}

// A definition holds one file per name whatever its letter case (packages are opened on systems
// that ignore it), so of two files whose names differ only in case one would be dropped without
// a word: the build is refused instead, naming both.
bool refuseNamesDifferingInCase(const editor::DocumentSession& session,
                                const std::vector<fs::path>& added, CliContext& context) {
    // Maps each lower-cased name to the first spelling seen. The names checked are those already
    // included followed by the --add paths.
    std::map<std::string, std::string> byLowerCase;
    std::vector<std::string> names;
    for (const editor::IncludedFile& file : session.included) {
        names.push_back(file.reference);
    }
    for (const fs::path& file : added) {
        names.push_back(file.string());
    }
    for (const std::string& name : names) {
        const auto [at, inserted] = byLowerCase.emplace(engine::toLower(name), name);
        // Only a different spelling with the same lower-case form is refused. The exact same
        // string seen twice passes here, so "A.txt" with "a.txt" stops the build but "a.txt" twice
        // does not.
        if (!inserted && at->second != name) {
            const fs::path file = editor::displayForm(name);
            context.err << field(file.string()) << " and " << field(editor::displayForm(at->second))
                        << " differ only in letter case; a package keeps one file of a name "
                           "whatever its case, so nothing was built.\n";
            return false;
        }
    }
    return true;
}

// Parses the arguments, opens SOURCE, adds the --add files through the structure editor, and runs
// the package build. The Build Package dialog is answered by CommandLineBuildOptions.
class BuildCommand : public Command {
  public:
    std::string_view name() const override { return "build"; }
    std::string_view summary() const override {
        return "build a package from a definition, template or package";
    }
    std::string help() const override {
        return "Usage: velpack-cli build SOURCE -o PACKAGE [--add FILE]... [--compress |\n"
               "         --compress-only FILE]... [--encrypt | --encrypt-only FILE]...\n"
               "         [password option] [--refresh]\n"
               "Opens SOURCE as the editor does (a built package as Open would, a template or a\n"
               "definition as a new package made from it), adds the files given with --add in\n"
               "order, and builds PACKAGE (\".xmlp\" is added when it has another extension).\n"
               "The entries of a definition (such as the one split writes) take their files\n"
               "from their identifiers and keep the compression they record.\n"
               "  --add FILE            add a file to the definition; repeat for more\n"
               "  --compress            compress every file\n"
               "  --compress-only FILE  compress the file named (its path or identifier)\n"
               "  --encrypt             protect every compressed file with the password (alone,\n"
               "                        it compresses every file)\n"
               "  --encrypt-only FILE   compress and protect the file named\n"
               "  --refresh             read a built package's files again from their recorded\n"
               "                        paths; without it they keep their data unchanged\n"
               "Each file's SHA-256 is recorded in its entry. Two files whose names differ only\n"
               "in letter case cannot both be entries: the build is refused, naming both.\n"
               "PACKAGE is never one of the command's inputs (the password file included).\n"
               "A VERS V2 object made by other tools cannot be SOURCE. Prints the processing\n"
               "log; the exit status is 1 when the build failed.\n" +
               std::string(kPasswordHelp);
    }
    // Usage errors are thrown as UsageError. Failures found while opening, adding or building
    // print their own messages and return kExitFailure.
    int run(const std::vector<std::string>& args, CliContext& context) override {
        std::vector<std::string> positional;
        std::vector<fs::path> added;
        BuildChoices choices;
        std::optional<std::string> output;
        PasswordOptions passwordOptions;
        ArgumentReader reader(args);
        // Positional arguments and options may be interleaved. After "--", endOfOptions makes the
        // reader treat the remaining words as positional.
        while (!reader.done()) {
            if (!reader.atOption()) {
                positional.push_back(reader.next());
                continue;
            }
            const std::string option = reader.next();
            if (option == "-o" || option == "--output") {
                output = reader.valueOf(option);
            } else if (option == "--add") {
                // Normalised at once, so refuseWritingOverInputs, the case check and GivenFiles
                // all see the same absolute spelling.
                added.push_back(normalPath(reader.valueOf(option)));
            } else if (option == "--compress") {
                choices.compressAll = true;
            } else if (option == "--compress-only") {
                // Kept as typed and not normalised, because the name may be an identifier rather
                // than a path. CommandLineBuildOptions tries both readings.
                choices.compressOnly.insert(reader.valueOf(option));
            } else if (option == "--encrypt") {
                choices.encryptAll = true;
            } else if (option == "--encrypt-only") {
                choices.encryptOnly.insert(reader.valueOf(option));
            } else if (option == "--refresh") {
                choices.refresh = true;
            } else if (option == "--") {
                reader.endOfOptions();
            } else if (!readPasswordOption(reader, option, passwordOptions)) {
                throw UsageError("Unknown option " + option + ".");
            }
        }
        // Exactly one SOURCE is accepted; extra positional words are a usage error rather than
        // ignored.
        if (positional.size() != 1 || !output) {
            throw UsageError("Expected one SOURCE and -o PACKAGE.");
        }
        if (choices.compressAll && !choices.compressOnly.empty()) {
            throw UsageError("--compress and --compress-only exclude each other.");
        }
        if (choices.encryptAll && !choices.encryptOnly.empty()) {
            throw UsageError("--encrypt and --encrypt-only exclude each other.");
        }
        // Computed after the exclusion checks, so --encrypt and --encrypt-only cannot both count
        // here.
        const bool encrypting = choices.encryptAll || !choices.encryptOnly.empty();
        choices.package = *output;
        // For example, "-o out.zip" becomes "out.zip.xmlp", while "OUT.XMLP" is kept because the
        // comparison is lower-cased.
        if (engine::toLower(choices.package.extension().string()) != ".xmlp") {
            choices.package += ".xmlp";
        }
        choices.package = normalPath(choices.package.string());
        // The package path is checked against SOURCE, then against the password file if any, then
        // against each --add file. This happens before a password is asked for or anything is
        // opened.
        refuseWritingOverInputs({choices.package}, {positional[0]});
        if (passwordOptions.passwordFile) {
            refuseWritingOverInputs({choices.package}, {*passwordOptions.passwordFile});
        }
        for (const fs::path& file : added) {
            refuseWritingOverInputs({choices.package}, {file});
        }
        // Declared before choices.password is filled, so the guard spans every later return and
        // throw of run.
        const engine::SecretGuard holdPassword(choices.password);
        // A password without --encrypt serves the entries whose protection a definition
        // records.
        if (encrypting || passwordOptions.given()) {
            // A missing password becomes an empty string. That is allowed when nothing is
            // encrypted, since it then serves only entries a definition records as protected.
            choices.password =
                obtainPassword(passwordOptions, PasswordUse::Protect, context).value_or("");
            if (encrypting && choices.password.empty()) {
                throw UsageError("Encrypting needs a password.");
            }
        }
        std::unique_ptr<EditorHost> host = makeEditorHost(context);
        std::map<std::string, KeptChoice> kept;
        // kept is filled here from the definition's entries and read later by
        // CommandLineBuildOptions, so it must outlive the build below.
        if (!openSource(*host, positional[0], kept, context)) {
            return kExitFailure;
        }
        // Runs before any file is added, so a clash between an included file and an --add path
        // stops the build with nothing changed.
        if (!refuseNamesDifferingInCase(host->session(), added, context)) {
            return kExitFailure;
        }
        StreamLog log(context.out);
        if (!added.empty()) {
            for (const fs::path& file : added) {
                std::error_code ec;
                const fs::file_status status = fs::status(file, ec);
                // Every --add path is checked before any is added, so one bad path leaves the
                // session untouched. The message reports a folder, some other existing non-file,
                // or the error from fs::status when the path cannot be read.
                if (!fs::is_regular_file(status)) {
                    context.err << field(file.string()) << ": "
                                << (fs::is_directory(status) ? "a folder; only files can be added"
                                    : fs::exists(status)     ? "not a regular file"
                                                             : ec.message())
                                << ".\n";
                    return kExitFailure;
                }
            }
            // The structure editor asks its dialogs which files to add, and GivenFiles answers
            // with the whole --add list in one call.
            GivenFiles given(added);
            editor::StructureEditor editor(host->session(), host->messages(), given, log);
            if (!editor.addFiles()) {
                return kExitFailure;
            }
        }
        // The build asks this dialog for its options. Its false return, after unmatched names or a
        // refused check, ends the build with failure.
        CommandLineBuildOptions dialog(choices, kept, context.err);
        packaging::PackageBuildCommand build(host->session(), host->settings(), host->messages(),
                                             host->files(), log, dialog);
        // A script has no use for the package reopened in an editor.
        build.reopenAfterBuild = false;
        // Errors the build shows through host->messages() are not repeated in the log.
        build.logShownErrors = false;
        return build.buildPackage() ? kExitSuccess : kExitFailure;
    }
};

// The extraction password from the command line, asked for only when a file needs one.
class CommandLinePassword : public packaging::PasswordDialog {
  public:
    // Keeps references to the caller's options and context. ExtractCommand::run holds both for the
    // whole extraction.
    CommandLinePassword(const PasswordOptions& options, CliContext& context)
        : options_(options), context_(context) {}
    // A missing password is returned as an empty string, not as nullopt.
    std::optional<std::string> askExtractionPassword() override {
        return obtainPassword(options_, PasswordUse::Open, context_).value_or("");
    }

  private:
    const PasswordOptions& options_;
    CliContext& context_;
};

// The extraction settings are set on VelpackSettings in ExtractCommand::run before extracting, so
// this dialog changes no model and returns false.
class NoExtractDialog : public packaging::ExtractOptionsDialog {
  public:
    bool run(packaging::ExtractOptionsModel&) override { return false; }
};

// No program is found for any extracted file and start does nothing. Together with openExtracted
// set to false, nothing is launched after extraction.
class NoPrograms : public packaging::AssociatedPrograms {
  public:
    std::optional<std::string> programFor(const fs::path&) override { return std::nullopt; }
    void start(const std::string&, const std::string&) override {}
};

// A VERS V2 object made by other tools goes through the V2 reader, never the editor. A file
// that cannot be read is left to the editor's open, which says why.
bool isV2Object(const std::string& path) {
    try {
        return vers::isVersV2File(path);
    } catch (const std::exception&) {
        return false;
    }
}

// All three callbacks ignore their input. Reading a V2 object through it decodes each document but
// keeps no byte of it, which is what verify needs.
class CountingSink : public vers::DocumentSink {
  public:
    void begin(std::size_t, const vers::V2Document&) override {}
    void write(const unsigned char*, std::size_t) override {}
    void end(std::size_t) override {}
};

// Dispatches on the package kind: V3 objects, then V2 objects, then packages read entry by entry,
// and otherwise packages opened in the editor. Each route uses the same destination rule: -d, else
// the trimmed extract path of the settings, else "extract" in the program folder.
class ExtractCommand : public Command {
  public:
    std::string_view name() const override { return "extract"; }
    std::string_view summary() const override { return "extract the files of a package"; }
    std::string help() const override {
        return "Usage: velpack-cli extract PACKAGE [-d DIR] [--flat] [password option]\n"
               "         [IDENTIFIER...]\n"
               "Extracts every file of PACKAGE, or those whose identifiers are given, into DIR\n"
               "(default: the extract folder of the preferences, else the program folder's\n"
               "\"extract\"), below the folder names of each identifier without its root.\n"
               "  -d, --dir DIR   the destination\n"
               "  --flat          put every file straight into DIR\n"
               "An identifier that would place a file outside DIR (a \"..\" among its folder\n"
               "names), that is no plain file name, or whose folder in DIR is a symbolic link is\n"
               "not extracted; a recorded SHA-256 that does not match fails the file. Each file\n"
               "is written under a scratch name and put in place whole. Prints the processing\n"
               "log; the exit status is 1 when any file failed, 130 when Ctrl-C stopped it\n"
               "between two files.\n"
               "Two files that would take one name (with --flat, say) are both kept: the\n"
               "second as NAME-2, and so on. A file is never written over PACKAGE or the\n"
               "password file (exit status 2, nothing written).\n"
               "A VERS V2 object made by other tools gives each document under the last part\n"
               "of its source file identifier, straight into DIR (IDENTIFIER is that name);\n"
               "a pointer entry gets the data of the earlier revision it points at, and of two\n"
               "documents of one name the newest keeps it, the other becomes NAME-revisionN.\n"
               "Its signatures are checked first: when one does not match, nothing is\n"
               "extracted (exit status 1) unless --ignore-signatures is given.\n"
               "  --ignore-signatures  extract a V2 object whose signatures do not match\n"
               "A VERS V3 object gives each content file at its path name below DIR\n"
               "(IDENTIFIER is that path name); a file whose hash does not match\n"
               "VEOContent.xml is not put in place and fails.\n" +
               std::string(kPasswordHelp);
    }
    // Returns kExitUsage for a refused extraction, kExitInterrupted when a stop was requested,
    // kExitFailure when any file failed or an asked-for identifier is missing, and kExitSuccess
    // otherwise.
    int run(const std::vector<std::string>& args, CliContext& context) override {
        std::vector<std::string> positional;
        std::optional<std::string> destination;
        bool flat = false;
        bool ignoreSignatures = false;
        PasswordOptions passwordOptions;
        ArgumentReader reader(args);
        while (!reader.done()) {
            if (!reader.atOption()) {
                positional.push_back(reader.next());
                continue;
            }
            const std::string option = reader.next();
            if (option == "-d" || option == "--dir") {
                destination = reader.valueOf(option);
            } else if (option == "--flat") {
                flat = true;
            } else if (option == "--ignore-signatures") {
                ignoreSignatures = true;
            } else if (option == "--") {
                reader.endOfOptions();
            } else if (!readPasswordOption(reader, option, passwordOptions)) {
                throw UsageError("Unknown option " + option + ".");
            }
        }
        if (positional.empty()) {
            throw UsageError("Expected a PACKAGE.");
        }
        // A destination that does not exist yet is accepted; only an existing non-folder is
        // refused.
        if (destination) {
            std::error_code ec;
            const fs::file_status status = fs::status(*destination, ec);
            if (fs::exists(status) && !fs::is_directory(status)) {
                context.err << field(*destination)
                            << ": not a folder; files are extracted into "
                               "a folder.\n";
                return kExitFailure;
            }
        }
        std::unique_ptr<EditorHost> host = makeEditorHost(context);
        // Set up before any extraction route starts, so Ctrl-C is seen by the stopRequested
        // callbacks of the V2 and package routes.
        context.watchInterrupts();
        // The V3 check comes first, then the V2 check. Anything that is neither goes on to the
        // package routes below.
        if (isV3Object(positional[0])) {
            std::string folder =
                destination ? *destination : engine::trim(host->settings().extractPath);
            if (folder.empty()) {
                folder = (context.programFolder() / "extract").string();
            }
            return extractV3Object(
                positional[0], folder,
                std::vector<std::string>(positional.begin() + 1, positional.end()), context);
        }
        if (isV2Object(positional[0])) {
            std::string folder =
                destination ? *destination : engine::trim(host->settings().extractPath);
            if (folder.empty()) {
                folder = (context.programFolder() / "extract").string();
            }
            StreamLog log(context.out);
            // Signatures are checked unless --ignore-signatures was given. The positional words
            // after PACKAGE are the wanted document names.
            const packaging::V2ExtractSummary summary = packaging::extractV2Object(
                positional[0], folder,
                std::vector<std::string>(positional.begin() + 1, positional.end()), log,
                [&context] { return context.stopRequested(); }, !ignoreSignatures);
            // A refusal, such as a file that would be written over an input, returns kExitUsage
            // (2) before any other result is considered.
            if (summary.refused) {
                context.err << summary.refusal << '\n';
                return kExitUsage;
            }
            // Only adds a message; the exit status still comes from stopped and the failed count
            // below.
            if (summary.signaturesFailed && !ignoreSignatures) {
                context.err << field(positional[0])
                            << ": a signature of the object does not match; nothing was extracted "
                               "(--ignore-signatures extracts anyway).\n";
            }
            if (summary.stopped) {
                return kExitInterrupted;
            }
            return summary.failed > 0 ? kExitFailure : kExitSuccess;
        }
        // These settings belong to the host and are changed only for this run: --flat turns off
        // keeping the folder names, and extracted files are not opened.
        platform::VelpackSettings& settings = host->settings();
        settings.keepPaths = !flat;
        settings.openExtracted = false;
        std::string folder = destination ? *destination : engine::trim(settings.extractPath);
        if (folder.empty()) {
            folder = (context.programFolder() / "extract").string();
        }
        StreamLog log(context.out);
        NoExtractDialog dialog;
        CommandLinePassword password(passwordOptions, context);
        NoPrograms programs;
        packaging::ExtractFilesCommand extract(host->session(), settings, host->messages(), log,
                                               dialog, password, programs);
        // ExtractFilesCommand polls this between files, which is what lets Ctrl-C end the run with
        // status 130.
        extract.stopRequested = [&context] { return context.stopRequested(); };
        // The package and password file are listed so that ExtractFilesCommand refuses to write a
        // file over either.
        extract.protectedInputs.push_back(positional[0]);
        if (passwordOptions.passwordFile) {
            extract.protectedInputs.push_back(*passwordOptions.passwordFile);
        }
        int status = kExitSuccess;
        // Left empty to mean every file. With identifiers given, it is the set still to be found,
        // and both routes below erase from it as they match.
        std::optional<std::set<std::string>> wanted;
        if (positional.size() > 1) {
            wanted.emplace(positional.begin() + 1, positional.end());
        }
        // A missing identifier sets status to failure but does not stop the others from being
        // extracted. finishExtract returns status when nothing else failed.
        const auto reportMissing = [&](const std::string& missing) {
            context.err << field(missing) << ": no file of that identifier in the package.\n";
            status = kExitFailure;
        };
        // Read entry by entry where that reads the package as opening it would; opened
        // otherwise.
        std::optional<packaging::ExtractSummary> streamed = extract.extractPackageFile(
            positional[0], packageStreamOptions(context), wanted, reportMissing, folder);
        // nullopt means the package could not be read entry by entry, and it is opened in the
        // editor host instead.
        if (streamed) {
            return finishExtract(*streamed, context, status);
        }
        if (!host->open(positional[0], context)) {
            return kExitFailure;
        }
        editor::DocumentSession& session = host->session();
        // Only an opened, built package with embedded files can be extracted. A template or
        // definition opens as some other state and is refused here.
        if (session.state() != editor::DocumentState::OpenedPackage ||
            session.embedded.names.empty()) {
            context.err << field(positional[0]) << ": carries no files to extract.\n";
            return kExitFailure;
        }
        engine::NameValueList selection;
        for (const auto& pair : session.embedded.names) {
            // erase returns how many were removed. Each wanted identifier therefore selects its
            // file once, and whatever stays in wanted afterwards was not found.
            if (!wanted || wanted->erase(pair.value) > 0) {
                selection.add(pair.name, pair.value);
            }
        }
        if (wanted) {
            for (const std::string& missing : *wanted) {
                reportMissing(missing);
            }
        }
        return finishExtract(extract.extractSelection(selection, folder), context, status);
    }

  private:
    // Checks are made in order: a refusal gives kExitUsage (2), a pending stop gives
    // kExitInterrupted, and an ended run or any failed file gives kExitFailure. Otherwise it
    // returns status, which may already be a failure from a missing identifier.
    static int finishExtract(const packaging::ExtractSummary& summary, CliContext& context,
                             int status) {
        if (summary.refused) {
            context.err << summary.refusal << '\n';
            return kExitUsage;
        }
        if (context.stopRequested()) {
            return kExitInterrupted;
        }
        return summary.ended || summary.failed > 0 ? kExitFailure : status;
    }
};

// Checks each package in turn and prints one TAB-separated line per entry or signature. The exit
// status is the worst result over all packages.
class VerifyCommand : public Command {
  public:
    std::string_view name() const override { return "verify"; }
    std::string_view summary() const override {
        return "check that every file of packages decodes and matches its SHA-256";
    }
    std::string help() const override {
        return "Usage: velpack-cli verify PACKAGE... [password option]\n"
               "Decodes (and unzips) every file of each package, reading it exactly as extract\n"
               "does, and checks the SHA-256 that the entry records, when it records one. No\n"
               "decoded byte is written anywhere: a compressed entry's archive goes to a\n"
               "nameless scratch file in the system's temporary folder. A damaged marker or\n"
               "fixity instruction, an entry without data and a package that is not\n"
               "well-formed fail. Prints a line per entry, TAB separated:\n"
               "  PACKAGE IDENTIFIER OK sha256|decoded\n"
               "  PACKAGE IDENTIFIER FAILED REASON\n"
               "A VERS V2 object made by other tools has each document decoded (PACKAGE NAME\n"
               "OK decoded) and every signature checked, the lock signature and those of\n"
               "earlier revisions included, against the certificates it carries:\n"
               "  PACKAGE signature=LABEL|lock-signature=LABEL revision=R algorithm=ALGORITHM\n"
               "  subject=SUBJECT valid|invalid [problem=WHY]\n"
               "A VERS V3 object has each content file checked against the hash that\n"
               "VEOContent.xml records (PACKAGE PATH OK ALGORITHM, or FAILED REASON, also for\n"
               "a file in the zip that it does not list or one it lists that is missing) and\n"
               "every VEOContentSignatureN.xml and VEOHistorySignatureN.xml over the exact\n"
               "bytes of the file it signs:\n"
               "  PACKAGE signature=FILE signs=FILE algorithm=ALGORITHM subject=SUBJECT\n"
               "  valid|invalid [problem=WHY]\n"
               "Certificate trust (chains, revocation) is not checked.\n"
               "A package that cannot be opened gives PACKAGE - FAILED REASON. The exit status\n"
               "is 1 when any file failed, 130 when Ctrl-C stopped it between two files.\n" +
               std::string(kFieldEscapingHelp) + std::string(kPasswordHelp);
    }
    // A failing package does not stop the loop; only a stop request does, and that is checked
    // before each package.
    int run(const std::vector<std::string>& args, CliContext& context) override {
        std::vector<std::string> packages;
        PasswordOptions passwordOptions;
        ArgumentReader reader(args);
        while (!reader.done()) {
            if (!reader.atOption()) {
                packages.push_back(reader.next());
                continue;
            }
            const std::string option = reader.next();
            if (option == "--") {
                reader.endOfOptions();
            } else if (!readPasswordOption(reader, option, passwordOptions)) {
                throw UsageError("Unknown option " + option + ".");
            }
        }
        if (packages.empty()) {
            throw UsageError("Expected at least one package.");
        }
        // The password is obtained once, before any package is read, and the same one is used for
        // every package. If none is given, an empty string is used.
        std::string password =
            obtainPassword(passwordOptions, PasswordUse::Open, context).value_or("");
        const engine::SecretGuard holdPassword(password);
        int status = kExitSuccess;
        context.watchInterrupts();
        for (const std::string& package : packages) {
            if (context.stopRequested()) {
                return kExitInterrupted;
            }
            if (isV3Object(package)) {
                // std::max keeps the worst status so far, so a later success cannot clear an
                // earlier failure.
                status = std::max(status, verifyV3Object(package, context));
                continue;
            }
            if (isV2Object(package)) {
                try {
                    CountingSink sink;
                    vers::ReadOptions options;
                    // With sink set to a CountingSink, every document is decoded and checked while
                    // its bytes are dropped.
                    options.verifySignatures = true;
                    options.sink = &sink;
                    const vers::V2Object object = vers::readV2File(package, options);
                    for (const vers::V2Document& d : object.documents) {
                        // A document's own problem is reported first. After that, a plain document
                        // or a pointer that resolved to an earlier revision is OK, and an
                        // unresolved pointer fails.
                        if (!d.problem.empty()) {
                            context.out << field(package) << '\t' << field(d.name) << "\tFAILED\t"
                                        << field(d.problem) << '\n';
                            status = kExitFailure;
                        } else if (d.pointsTo.empty() || d.resolved) {
                            context.out << field(package) << '\t' << field(d.name) << "\tOK\t"
                                        << (d.pointsTo.empty() ? "decoded" : "pointer") << '\n';
                        } else {
                            context.out << field(package) << '\t' << field(d.name)
                                        << "\tFAILED\tpoints at " << field(d.pointsTo)
                                        << ", which the object does not hold\n";
                            status = kExitFailure;
                        }
                    }
                    if (!printV2Signatures(context.out, package, object)) {
                        status = kExitFailure;
                    }
                } catch (const std::exception& e) {
                    context.out << field(package) << "\t-\tFAILED\t" << field(e.what()) << '\n';
                    status = kExitFailure;
                }
                continue;
            }
            // A passed entry prints "sha256" when its recorded hash was compared and "decoded"
            // when it records none. A failed entry prints its problem.
            const auto report = [&](const packaging::VerifiedFile& file) {
                context.out << field(package) << '\t' << field(file.identifier) << '\t'
                            << (file.ok ? "OK" : "FAILED") << '\t'
                            << field(file.ok ? (file.fixityChecked ? "sha256" : "decoded")
                                             : file.problem)
                            << '\n';
            };
            const auto stop = [&context] { return context.stopRequested(); };
            // Read entry by entry where that reads the package as opening it would; opened
            // otherwise.
            std::optional<std::size_t> failed = packaging::verifyPackageFile(
                package, packageStreamOptions(context), password, report, stop);
            // nullopt means the package could not be read entry by entry. A new editor host is
            // then made for this package alone, and the package is verified as opened.
            if (!failed) {
                std::unique_ptr<EditorHost> host = makeEditorHost(context);
                if (!host->open(package, context) ||
                    host->session().state() != editor::DocumentState::OpenedPackage) {
                    context.out << field(package)
                                << "\t-\tFAILED\tnot a package that can be opened\n";
                    status = kExitFailure;
                    continue;
                }
                failed = packaging::verifyOpenPackage(host->session(), password, report, stop);
            }
            // failed counts the entries that failed in this package. Their lines have already been
            // printed through report.
            if (*failed > 0) {
                status = kExitFailure;
            }
        }
        // A stop requested while the last package was read still gives kExitInterrupted, even
        // though the loop ended normally.
        return context.stopRequested() ? kExitInterrupted : status;
    }
};

}  // namespace

// Each factory returns a new command object; the command keeps no state between runs.
std::unique_ptr<Command> makeBuildCommand() {
    return std::make_unique<BuildCommand>();
}
std::unique_ptr<Command> makeExtractCommand() {
    return std::make_unique<ExtractCommand>();
}
std::unique_ptr<Command> makeVerifyCommand() {
    return std::make_unique<VerifyCommand>();
}

}  // namespace vel::cli
