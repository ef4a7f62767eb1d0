/*
 * Extracts a package's embedded files into a folder, either from the document that is open
 * (extractFiles, then extractSelection) or from a package file streamed from disk
 * (extractPackageFile). Both paths walk their selection twice through a ForEachSelected callback:
 * factsOf counts the files, notes whether a password is needed and refuses targets that are the
 * command's own inputs, then extractFrom creates folders, decodes each entry into a scratch file,
 * checks its recorded SHA-256 and moves it into place. Every name written to the log passes
 * through escapeControls. The dialog and the open-on-extract question write their choices back
 * into the settings.
 */
#include "packaging/extract_command.h"

#include <set>
#include <tuple>
#include <unordered_map>

#include "editor/included_files.h"
#include "engine/encoding_pipeline.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/package_tags.h"
#include "engine/scope_exit.h"
#include "engine/secrets.h"
#include "engine/text_util.h"
#include "packaging/fixity.h"
#include "packaging/package_entries.h"
#include "packaging/safe_extraction.h"
#include "platform/file_identity.h"
#include "platform/path_case.h"

namespace fs = std::filesystem;

using vel::platform::MessageAnswer;
using vel::platform::MessageButtons;
using vel::platform::MessageKind;

namespace vel::packaging {

namespace {

using Selected = ExtractFilesCommand::Selected;

// Builds one file to extract. An entry that is missing or not listed is left out, so the file
// keeps the identifier it was asked for and has no entry, and it later fails with Code 102.
Selected selectedFile(const std::string& key, const std::string& identifier,
                      const PackageEntry* entry, bool keepPaths) {
    Selected file;
    file.key = key;
    file.identifier = identifier;
    if (entry != nullptr && entry->listed) {
        file.entry = entry;
        file.mark = entry->mark;
        // The name the entry element itself records decides where the file goes.
        file.identifier = entry->identifier;
    }
    // The target is computed only after the identifier may have been replaced by the entry's own,
    // so the entry element decides the output path.
    file.target = extractTargetFor(file.identifier, keepPaths);
    return file;
}

// The decoder logs the files it works on by their paths: the user should read the name the
// output will have, not the scratch name it is written under, and the entry whose data it is,
// not the temporary data file that holds it while the package is open.
class RenamingLog : public engine::LogSink {
  public:
    RenamingLog(engine::LogSink& log, std::vector<std::pair<std::string, std::string>> names)
        : log_(log), names_(std::move(names)) {}
    // Each pair is applied in turn, so a later pair also sees text that an earlier one inserted.
    // The search resumes just past the inserted text, so a replacement that contains its own
    // source string is not replaced again, and an empty source is skipped, which would otherwise
    // never advance.
    void add(std::string_view line) override {
        std::string text(line);
        for (const auto& [from, to] : names_) {
            for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
                 at = text.find(from, at + to.size())) {
                text.replace(at, from.size(), to);
            }
        }
        log_.add(engine::escapeControls(text));
    }
    // Clearing is passed straight through, with no renaming involved.
    void clear() override { log_.clear(); }

  private:
    engine::LogSink& log_;
    std::vector<std::pair<std::string, std::string>> names_;
};

}  // namespace

ExtractFilesCommand::ExtractFilesCommand(editor::DocumentSession& session,
                                         platform::VelpackSettings& settings,
                                         platform::UserMessages& messages, engine::LogSink& log,
                                         ExtractOptionsDialog& dialog, PasswordDialog& password,
                                         AssociatedPrograms& programs)
    : session_(session),
      settings_(settings),
      messages_(messages),
      log_(log),
      dialog_(dialog),
      password_(password),
      programs_(programs) {}

// The folder arrives already escaped; each caller escapes it before the call.
void ExtractFilesCommand::folderFailure(const std::string& folder) {
    log_.add("***Extraction directory failure.");
    log_.add("The directory : " + folder + " does not exist and could not be created.");
    log_.add(
        "Please make sure that the path is valid and that you have permissions to create "
        "directories in the specified location.");
}

ExtractSummary ExtractFilesCommand::extractFiles() {
    ExtractSummary ended;
    ended.ended = true;
    // The three guards report to the user through a message box rather than the log, and they
    // return before the log is cleared, so the previous run's log stays visible.
    if (session_.model.empty()) {
        messages_.show(MessageKind::Error, "No document loaded.", MessageButtons::Ok);
        return ended;
    }
    if (session_.state() != editor::DocumentState::OpenedPackage) {
        messages_.show(MessageKind::Error, "Files can only be extracted from an open package.",
                       MessageButtons::Ok);
        return ended;
    }
    if (session_.embedded.names.empty()) {
        messages_.show(MessageKind::Information, "There are no files in this package to extract.",
                       MessageButtons::Ok);
        return ended;
    }
    log_.clear();
    // A blank setting, after trimming, falls back to the "extract" folder under the program
    // folder, with a trailing separator.
    std::string destination = engine::trim(settings_.extractPath);
    if (destination.empty()) {
        destination = (session_.programFolder() / "extract").string() +
                      static_cast<char>(fs::path::preferred_separator);
    }
    engine::NameValueList selection;
    if (settings_.showFileSelection) {
        ExtractOptionsModel model;
        // Rows follow the order of the embedded names, and the checked flags are matched back to
        // the names by that same index.
        for (const auto& pair : session_.embedded.names) {
            model.rows.push_back(pair.value);
        }
        model.selectAll();
        model.folder = destination;
        model.useFolderNames = settings_.keepPaths;
        model.openOnExtract = settings_.openExtracted;
        // Cancel ends the command before any setting is changed.
        if (!dialog_.run(model)) {
            log_.add("Operation Cancelled.");
            return ended;
        }
        std::size_t row = 0;
        for (const auto& pair : session_.embedded.names) {
            if (row < model.checked.size() && model.checked[row]) {
                selection.add(pair.name, pair.value);
            }
            ++row;
        }
        destination = model.folder;
        // The dialog's choices are saved to the settings before extracting, and extractSelection
        // then reads keepPaths from the settings. extractPath is replaced only when the user asked
        // to save it as the default.
        if (model.saveAsDefault) {
            settings_.extractPath = model.folder;
        }
        settings_.showFileSelection = model.showDialog;
        settings_.keepPaths = model.useFolderNames;
        settings_.openExtracted = model.openOnExtract;
    } else {
        // Without the dialog, every embedded file is selected and the destination is the one from
        // the settings.
        for (const auto& pair : session_.embedded.names) {
            selection.add(pair.name, pair.value);
        }
    }
    return extractSelection(selection, destination);
}

ExtractSummary ExtractFilesCommand::extractSelection(const engine::NameValueList& selection,
                                                     std::string destination) {
    const PackageReading reading = readPackageEntries(session_);
    // Each key once: a package may carry thousands of files.
    std::unordered_map<std::string, const PackageEntry*> entryByKey;
    // emplace keeps the first entry seen for a key, so a duplicate key resolves to its earliest
    // entry.
    for (const PackageEntry& entry : reading.entries) {
        entryByKey.emplace(entry.key, &entry);
    }
    std::vector<Selected> files;
    for (const auto& pair : selection) {
        const auto found = entryByKey.find(pair.name);
        files.push_back(selectedFile(pair.name, pair.value,
                                     found == entryByKey.end() ? nullptr : found->second,
                                     settings_.keepPaths));
    }
    // Both passes walk the same vector, so factsOf and extractFrom see exactly the same files. The
    // counting pass ignores what each returns.
    destination = withTrailingSeparator(destination);
    const SelectionFacts facts =
        factsOf(destination, reading.problem, [&](const EachSelected& each) {
            for (Selected& file : files) {
                each(file);
            }
        });
    // The extraction pass ends at the first file whose callback returns false, which happens only
    // on a stop request.
    return extractFrom(destination, session_.fileName(), facts, [&](const EachSelected& each) {
        for (Selected& file : files) {
            if (!each(file)) {
                return;
            }
        }
    });
}

std::optional<ExtractSummary> ExtractFilesCommand::extractPackageFile(
    const fs::path& package, const PackageStreamOptions& options,
    const std::optional<std::set<std::string>>& wanted,
    const std::function<void(const std::string&)>& missing, std::string destination) {
    destination = withTrailingSeparator(destination);
    // The names asked for, each taken by the first block recorded under it.
    const auto selects = [&wanted](const PackageEntry& entry, std::set<std::string>& taken) {
        return entry.listed && (!wanted || (wanted->count(entry.blockName) > 0 &&
                                            taken.insert(entry.blockName).second));
    };
    std::set<std::string> taken;
    std::optional<PackageStreamResult> survey;
    // The survey stream runs inside factsOf, so nothing is written while it reads. Returning false
    // at an entry asks the stream to stop.
    const SelectionFacts facts = factsOf(destination, {}, [&](const EachSelected& each) {
        survey = streamPackageEntries(package, options, false, [&](const PackageEntry& entry) {
            // A stop is asked for at each entry, as opening the package does.
            if (stopRequested && stopRequested()) {
                return false;
            }
            if (selects(entry, taken)) {
                Selected file =
                    selectedFile(entry.key, entry.blockName, &entry, settings_.keepPaths);
                each(file);
            }
            return true;
        });
    });
    // A stop while reading it is left to the opener to report.
    if (!survey->streamed || survey->stopped) {
        return std::nullopt;
    }
    // Each wanted name that no listed block supplied is reported once, in the set's sorted order.
    if (wanted) {
        for (const std::string& name : *wanted) {
            if (taken.count(name) == 0) {
                missing(name);
            }
        }
    }
    SelectionFacts withProblem = facts;
    // factsOf received no problem text, because the survey's problem is known only after that
    // stream has run.
    withProblem.problem = survey->problem;
    return extractFrom(
        destination, platform::foldPathCase(package.string()), withProblem,
        [&](const EachSelected& each) {
            // taken is cleared so that the second stream selects the same first blocks that the
            // survey counted.
            taken.clear();
            std::size_t seen = 0;
            const PackageStreamResult read =
                streamPackageEntries(package, options, true, [&](const PackageEntry& entry) {
                    if (!selects(entry, taken)) {
                        return true;
                    }
                    ++seen;
                    Selected file =
                        selectedFile(entry.key, entry.blockName, &entry, settings_.keepPaths);
                    return each(file);
                });
            // Unless the read reports a stop, the second stream must match the survey in success,
            // problem text and number of selected entries. Otherwise the exception leaves
            // extractFrom, whose try block covers only one file, so files already put in place
            // remain.
            if (!read.stopped &&
                (!read.streamed || read.problem != survey->problem || seen != facts.count)) {
                throw engine::VelError("The package changed while it was read: " +
                                       package.string());
            }
        });
}

ExtractFilesCommand::SelectionFacts ExtractFilesCommand::factsOf(
    const std::string& destination, std::string problem, const ForEachSelected& forEach) const {
    SelectionFacts facts;
    facts.problem = std::move(problem);
    // Every file is counted and any kStoredProtected mark means a password will be asked for. Only
    // the first refusal is kept, and files with their own target refusal are skipped here, since
    // each of those fails on its own in extractFrom.
    forEach([&](Selected& file) {
        ++facts.count;
        facts.needsPassword = facts.needsPassword || file.mark == kStoredProtected;
        // No target may be one of the command's own inputs (the package, a password file),
        // under whatever name: the run is refused before anything is written.
        if (!file.target.refusal.empty() || !facts.refusal.empty()) {
            return true;
        }
        // The target path is the destination, then the target folders, then the name; it is
        // compared against each protected input and the loop ends at the first match.
        fs::path target = destination;
        for (const std::string& folder : file.target.folders) {
            target /= folder;
        }
        target /= file.target.name;
        for (const fs::path& input : protectedInputs) {
            if (platform::sameFile(target, input)) {
                facts.refusal = "Refusing to write " + engine::escapeControls(target.string()) +
                                ": it is the input file " + engine::escapeControls(input.string()) +
                                ".";
                break;
            }
        }
        return true;
    });
    return facts;
}

ExtractSummary ExtractFilesCommand::extractFrom(const std::string& destination,
                                                const std::string& packageName,
                                                const SelectionFacts& facts,
                                                const ForEachSelected& forEach) {
    ExtractSummary summary;
    // The checks run in a fixed order: empty selection, the open-on-extract question, creating the
    // destination, a probe file, a damaged package, a refused target and the password. Only then
    // is any file written.
    if (facts.count == 0) {
        log_.add("There are no files selected for extract.");
        summary.ended = true;
        return summary;
    }
    // Six or more files with open-on-extract set bring up the question, while five or fewer do
    // not. Answering No switches the setting off for good, not just for this run.
    if (facts.count > 5 && settings_.openExtracted &&
        messages_.show(MessageKind::Confirmation,
                       "You have selected to open files upon extraction. You have selected a large "
                       "number of files. Do you really want to open them on extract. This could "
                       "task resources   Continue with open on extract?",
                       MessageButtons::YesNo) == MessageAnswer::No) {
        settings_.openExtracted = false;
    }
    std::error_code ec;
    if (!fs::is_directory(destination, ec)) {
        std::error_code made;
        // The creation error is kept in made, apart from ec, so that its message can be logged.
        // Success is judged only by checking for the directory again.
        fs::create_directories(destination, made);
        if (!fs::is_directory(destination, ec)) {
            folderFailure(engine::escapeControls(destination));
            if (made) {
                log_.add("Reason: " + made.message() + ".");
            }
            summary.ended = true;
            return summary;
        }
    }
    std::shared_ptr<OpenFolder> root;
    // Creating and removing a scratch file proves that files can be written in the folder before
    // any header is logged; any exception from this ends the run.
    try {
        root = OpenFolder::open(destination);
        const std::string probe = root->createScratch(scratchPrefix());
        root->remove(probe);
    } catch (const std::exception& e) {
        log_.add("***Extraction directory file failure.");
        log_.add("Cannot create files in the directory: " + engine::escapeControls(destination) +
                 ".");
        log_.add(
            "Please make sure that the path is valid and that you have permissions to create "
            "files in the specified location.");
        log_.add(engine::escapeControls(e.what()));
        summary.ended = true;
        return summary;
    }
    // A damaged package extracts nothing: every selected file is counted as failed.
    if (!facts.problem.empty()) {
        log_.add("*** Package Corrupted.");
        log_.add(engine::escapeControls(facts.problem));
        log_.add("No file is extracted from a package that is not well-formed.");
        summary.failed = facts.count;
        summary.ended = true;
        return summary;
    }
    const bool keepPaths = settings_.keepPaths;
    log_.add("Extracting Files from Package: " + engine::escapeControls(packageName));
    log_.add("Destination Directory: " + engine::escapeControls(destination));
    if (keepPaths) {
        log_.add("Using file folder names for extract.");
    }
    log_.add(std::string(45, '-'));

    // The refusal is logged under the header lines, and nothing has been written yet.
    if (!facts.refusal.empty()) {
        summary.refusal = facts.refusal;
        log_.add(summary.refusal);
        summary.refused = true;
        summary.ended = true;
        return summary;
    }
    std::string password;
    if (facts.needsPassword) {
        // passwordMode_ is true only while the password dialog is open.
        passwordMode_ = true;
        std::optional<std::string> typed = password_.askExtractionPassword();
        passwordMode_ = false;
        if (!typed) {
            log_.add("Operation Cancelled.");
            summary.ended = true;
            return summary;
        }
        // An empty password is treated as not entered. Otherwise the typed copy is wiped once
        // password holds it.
        if (typed->empty()) {
            log_.add("Cannot extract files.");
            log_.add("Required password not entered.");
            summary.ended = true;
            return summary;
        }
        password = *typed;
        engine::wipe(*typed);
    }
    // These identities are checked against the file that actually exists at each chosen name
    // (identityOf), in addition to the path comparison in factsOf.
    platform::FileIdentitySet inputs;
    for (const fs::path& input : protectedInputs) {
        inputs.add(input);
    }
    // Targets written by this run, by folder and name: a second file for one of them gets a
    // name of its own instead of replacing the first.
    ExtractionTargets targets;
    engine::SecretGuard holdPassword(password);

    forEach([&](Selected& file) {
        // The stop request is checked before each file, and the summary keeps the counts so far.
        if (stopRequested && stopRequested()) {
            log_.add("*** Extraction stopped - user requested cancel");
            summary.ended = true;
            return false;
        }
        const std::string name = engine::escapeControls(file.target.name);
        const std::string shownIdentifier = engine::escapeControls(file.identifier);
        // A file whose target was refused is logged and counted as failed without creating any
        // folder.
        if (!file.target.refusal.empty()) {
            log_.add("Extracting : " + name + " to " + engine::escapeControls(destination) + name);
            log_.add("*** Extraction refused.\nThe file identifier: " + shownIdentifier +
                     "\nis not extracted. " + file.target.refusal);
            log_.add("");
            ++summary.failed;
            return true;
        }
        // Every folder created is logged as it is made. Each failure after this point calls
        // removeMadeFolders(opened); only a success calls keepMadeFolders.
        const OpenedFolders opened =
            openFolders(root, file.target.folders, [this](const fs::path& made) {
                log_.add("Creating directory : " +
                         engine::escapeControls(withTrailingSeparator(made.string())));
            });
        if (opened.kind != OpenedFolders::Ready) {
            log_.add("Extracting : " + name + " to " +
                     engine::escapeControls(withTrailingSeparator(opened.path.string())) + name);
            if (opened.kind == OpenedFolders::Failed) {
                folderFailure(engine::escapeControls(withTrailingSeparator(opened.path.string())));
                log_.add(engine::escapeControls(opened.reason));
            } else {
                log_.add("*** Extraction refused.\nThe file identifier: " + shownIdentifier +
                         "\nis not extracted. " + engine::escapeControls(opened.reason));
            }
            log_.add("Extract Failed.");
            log_.add("");
            removeMadeFolders(opened);
            ++summary.failed;
            return true;
        }
        const OpenFolder& folder = *opened.folder;
        // Whatever sweepOnce returns for this folder is logged as a scratch file left behind by an
        // earlier run.
        for (const std::string& stale : targets.sweepOnce(folder)) {
            log_.add("Removed a scratch file that an interrupted extraction left: " +
                     engine::escapeControls((folder.shownPath() / stale).string()));
        }
        // freeName may return a name other than the target's, and noteWritten records each written
        // name, so a second file aimed at the same folder and name is written under a different
        // one.
        const std::string targetName = targets.freeName(folder, file.target.name);
        const std::string shownFolder =
            engine::escapeControls(withTrailingSeparator(folder.shownPath().string()));
        const std::string shownTarget = engine::escapeControls(targetName);
        log_.add("Extracting : " + name + " to " + shownFolder + shownTarget);
        if (targetName != file.target.name) {
            log_.add("An earlier file of this package went to " + shownFolder + name +
                     "; this one is written as " + shownTarget + ".");
        }
        const auto failFile = [&](const std::string& lines) {
            if (!lines.empty()) {
                log_.add(lines);
            }
            log_.add("");
            removeMadeFolders(opened);
            ++summary.failed;
        };
        // Per-file checks come in this order: a damaged entry, an invalid id (Code 102: key
        // without the file prefix, no listed entry, or a kNotExtractable mark), a missing data
        // file (Code 103) and an existing input file at the target.
        if (file.entry != nullptr && !file.entry->problem.empty()) {
            failFile("*** Extraction failure.\nThe file: " + name + " is damaged in the package. " +
                     engine::escapeControls(file.entry->problem) + "\nExtract Failed.");
            return true;
        }
        if (!engine::startsWith(file.key, engine::tags::kFileKeyPrefix) || file.entry == nullptr ||
            file.mark == kNotExtractable) {
            failFile("*** Extraction failure.\nCode: 102\nThe file: " + name +
                     " does not have a valid file id for the package and could not be "
                     "extracted.");
            return true;
        }
        if (!fs::is_regular_file(file.entry->dataFile, ec)) {
            failFile("*** Extraction failure. \nCode: 103\nThe file: " + name +
                     " does not have a valid file id for the package and could not be "
                     "extracted.");
            return true;
        }
        if (const auto existing = folder.identityOf(targetName);
            existing && inputs.containsIdentity(existing->first, existing->second)) {
            failFile("Refusing to write " + shownFolder + shownTarget +
                     ": it is one of the command's input files.\nExtract Failed.");
            return true;
        }
        std::string scratch;
        bool ok = false;
        try {
            // The decoder writes only to the scratch file; the ScopeExit removes it on every exit,
            // including exceptions, unless scratch has been cleared.
            scratch = folder.createScratch(scratchPrefix());
            engine::ScopeExit dropScratch([&] {
                if (!scratch.empty()) {
                    folder.remove(scratch);
                }
            });
            // The decoder's own log names the real output file, not the scratch one.
            RenamingLog decodeLog(
                log_,
                {{folder.entryPath(scratch).string(), (folder.shownPath() / targetName).string()},
                 {file.entry->dataFile, "the data of entry " +
                                            std::to_string(file.entry->position) + " (" +
                                            file.identifier + ")"}});
            const engine::StepResult decoded =
                engine::DecodeFile(file.entry->dataFile, folder.entryPath(scratch),
                                   file.mark > kStoredPlain, password, decodeLog);
            ok = decoded.ok;
            // A protected file that the decoder skipped is recorded under its target name, not the
            // free name, as a likely wrong password.
            if (!ok && file.mark == kStoredProtected && decoded.code == engine::kUnzipSkipped) {
                summary.wrongPassword.push_back(file.target.name);
            }
            // The SHA-256 is checked on the scratch file, so a mismatch never replaces anything at
            // the target name.
            if (ok && file.entry->fixity) {
                const std::string actual = sha256OfFile(folder.entryPath(scratch));
                if (actual != *file.entry->fixity) {
                    log_.add("*** Fixity failure.\nThe file: " + name +
                             " does not match the SHA-256 recorded in the package.\nRecorded: " +
                             *file.entry->fixity + "\nExtracted: " + actual);
                    ok = false;
                }
            }
            if (ok) {
                // Clearing scratch after putInPlace keeps the ScopeExit from removing the file
                // that is now in place.
                folder.putInPlace(scratch, targetName);
                scratch.clear();
            }
        } catch (const std::exception& e) {
            log_.add(engine::escapeControls(e.what()));
            ok = false;
        }
        if (!ok) {
            failFile("Extract Failed.");
            return true;
        }
        // Folders are kept, and the name recorded, only after the file is in place.
        keepMadeFolders(opened);
        targets.noteWritten(folder, targetName);
        const fs::path target = folder.shownPath() / targetName;
        ++summary.extracted;
        log_.add("Extract Successful.");
        log_.add("");
        // The setting may have been switched off by the question earlier in this run, and the path
        // is passed to the program in double quotes.
        if (settings_.openExtracted) {
            if (const auto program = programs_.programFor(target)) {
                log_.add("Opening extracted file with:" + *program);
                log_.add("");
                programs_.start(*program, "\"" + target.string() + "\"");
            } else {
                log_.add("There is no assigned editor for the file: " + target.string());
                log_.add("");
            }
        }
        return true;
    });
    return summary;
}

}  // namespace vel::packaging
