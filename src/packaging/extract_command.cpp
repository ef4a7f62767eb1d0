#include "packaging/extract_command.h"

#include <unordered_map>

#include "editor/included_files.h"
#include "engine/encoding_pipeline.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/package_tags.h"
#include "engine/text_util.h"
#include "packaging/fixity.h"
#include "packaging/safe_extraction.h"

namespace fs = std::filesystem;

using vel::platform::MessageAnswer;
using vel::platform::MessageButtons;
using vel::platform::MessageKind;

namespace vel::packaging {

namespace {

constexpr int kNotExtractable = -1;
constexpr int kPlain = 0;
constexpr int kProtected = 2;

struct Selected {
    std::string key;
    std::string identifier;
    int mark = kNotExtractable;
    std::optional<std::string> fixity;
    ExtractTarget target;
    fs::path folder;
};

int markOf(pugi::xml_node entry) {
    for (pugi::xml_node child : entry.children()) {
        if (child.type() == pugi::node_pi &&
            std::string_view(child.name()) == engine::tags::kCompressionTarget) {
            return std::string_view(child.value()) == engine::tags::kCompressionProtected
                       ? kProtected
                       : 1;
        }
    }
    return kPlain;
}

// Removes the scratch file on every path out unless it was put in place.
// The decoder names the file it writes, which is the scratch file beside the target: its lines
// name the file the user will find instead.
class TargetNamingLog : public engine::LogSink {
  public:
    TargetNamingLog(engine::LogSink& to, std::string scratch, std::string target)
        : to_(to), scratch_(std::move(scratch)), target_(std::move(target)) {}
    void add(std::string_view line) override {
        std::string text(line);
        for (std::size_t at = text.find(scratch_); !scratch_.empty() && at != std::string::npos;
             at = text.find(scratch_, at + target_.size())) {
            text.replace(at, scratch_.size(), target_);
        }
        to_.add(text);
    }
    void clear() override { to_.clear(); }

  private:
    engine::LogSink& to_;
    std::string scratch_;
    std::string target_;
};

struct ScratchGuard {
    fs::path path;
    ~ScratchGuard() {
        if (!path.empty()) {
            engine::removeFileQuietly(path);
        }
    }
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
    if (session_.model.empty()) {
        messages_.show(MessageKind::Error, "No document loaded.", MessageButtons::Ok);
        return ended;
    }
    if (session_.state != editor::DocumentState::OpenedPackage) {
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
    std::string destination = engine::trim(settings_.extractPath);
    if (destination.empty()) {
        destination = (session_.programFolder() / "extract").string() +
                      static_cast<char>(fs::path::preferred_separator);
    }
    engine::NameValueList selection;
    if (settings_.showFileSelection) {
        ExtractOptionsModel model;
        for (const auto& pair : session_.embedded.names) {
            model.rows.push_back(pair.value);
        }
        model.selectAll();
        model.folder = destination;
        model.useFolderNames = settings_.keepPaths;
        model.openOnExtract = settings_.openExtracted;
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
        if (model.saveAsDefault) {
            settings_.extractPath = model.folder;
        }
        settings_.showFileSelection = model.showDialog;
        settings_.keepPaths = model.useFolderNames;
        settings_.openExtracted = model.openOnExtract;
    } else {
        for (const auto& pair : session_.embedded.names) {
            selection.add(pair.name, pair.value);
        }
    }
    return extractSelection(selection, destination);
}

ExtractSummary ExtractFilesCommand::extractSelection(const engine::NameValueList& selection,
                                                     std::string destination) {
    ExtractSummary summary;
    if (selection.empty()) {
        log_.add("There are no files selected for extract.");
        summary.ended = true;
        return summary;
    }
    if (selection.size() > 5 && settings_.openExtracted &&
        messages_.show(MessageKind::Confirmation,
                       "You have selected to open files upon extraction. You have selected a large "
                       "number of files. Do you really want to open them on extract. This could "
                       "task resources   Continue with open on extract?",
                       MessageButtons::YesNo) == MessageAnswer::No) {
        settings_.openExtracted = false;
    }
    destination = withTrailingSeparator(destination);
    std::error_code ec;
    if (!fs::is_directory(destination, ec)) {
        fs::create_directories(destination, ec);
        if (!fs::is_directory(destination, ec)) {
            folderFailure(destination);
            summary.ended = true;
            return summary;
        }
    }
    try {
        const fs::path probe = engine::createUniqueFile(fs::path(destination) / "~tmp");
        try {
            engine::writeWholeFile(probe, probe.string());
        } catch (...) {
            engine::removeFileQuietly(probe);
            throw;
        }
        engine::removeFileQuietly(probe);
    } catch (const std::exception&) {
        log_.add("***Extraction directory file failure.");
        log_.add("Cannot create files in the directory: " + destination + ".");
        log_.add(
            "Please make sure that the path is valid and that you have permissions to create "
            "files in the specified location.");
        summary.ended = true;
        return summary;
    }
    const bool keepPaths = settings_.keepPaths;
    log_.add("Extracting Files from Package: " + session_.fileName);
    log_.add("Destination Directory: " + destination);
    if (keepPaths) {
        log_.add("Using file folder names for extract.");
    }
    log_.add(std::string(45, '-'));

    // Each reference once: a package may carry thousands of files.
    std::unordered_map<std::string, pugi::xml_node> entryByReference;
    for (const editor::IncludedFile& file : session_.included) {
        entryByReference.emplace(engine::toLower(file.reference), file.entry);
    }
    std::vector<Selected> files;
    bool needsPassword = false;
    for (const auto& pair : selection) {
        Selected file;
        file.key = pair.name;
        file.identifier = pair.value;
        const auto found =
            entryByReference.find(engine::toLower(editor::carriedFileReference(pair.value)));
        if (found != entryByReference.end() && found->second) {
            file.mark = markOf(found->second);
            file.fixity = recordedFixity(found->second);
        }
        needsPassword = needsPassword || file.mark == kProtected;
        files.push_back(std::move(file));
    }
    std::string password;
    if (needsPassword) {
        passwordMode_ = true;
        const std::optional<std::string> typed = password_.askExtractionPassword();
        passwordMode_ = false;
        if (!typed) {
            log_.add("Operation Cancelled.");
            summary.ended = true;
            return summary;
        }
        if (typed->empty()) {
            log_.add("Cannot extract files.");
            log_.add("Required password not entered.");
            summary.ended = true;
            return summary;
        }
        password = *typed;
    }
    for (Selected& file : files) {
        file.target = extractTargetFor(file.identifier, keepPaths);
    }

    for (Selected& file : files) {
        if (stopRequested && stopRequested()) {
            log_.add("*** Extraction stopped - user requested cancel");
            summary.ended = true;
            return summary;
        }
        const std::string& name = file.target.name;
        fs::path outputFolder = destination;
        for (const std::string& part : file.target.folders) {
            outputFolder /= part;
        }
        log_.add("Extracting : " + name + " to " +
                 (file.target.folders.empty() ? destination
                                              : withTrailingSeparator(outputFolder.string())) +
                 name);
        if (!file.target.refusal.empty()) {
            log_.add("*** Extraction refused.\nThe file identifier: " + file.identifier +
                     "\nis not extracted. " + file.target.refusal);
            log_.add("");
            ++summary.failed;
            continue;
        }
        const std::string* data = session_.embedded.data.find(file.key);
        if (!engine::startsWith(file.key, engine::tags::kFileKeyPrefix) || data == nullptr ||
            file.mark == kNotExtractable) {
            log_.add("*** Extraction failure.\nCode: 102\nThe file: " + name +
                     " does not have a valid file id for the package and could not be "
                     "extracted.");
            log_.add("");
            ++summary.failed;
            continue;
        }
        if (!fs::is_regular_file(*data, ec)) {
            log_.add("*** Extraction failure. \nCode: 103\nThe file: " + name +
                     " does not have a valid file id for the package and could not be "
                     "extracted.");
            log_.add("");
            ++summary.failed;
            continue;
        }
        // Folders are made only for a file that can be extracted, and taken away again when
        // it could not be: no empty folder is left for a file that is not there.
        std::vector<fs::path> made;
        const FolderOutcome folder =
            prepareFolders(destination, file.target.folders, [this, &made](const fs::path& at) {
                log_.add("Creating directory : " + withTrailingSeparator(at.string()));
                made.push_back(at);
            });
        const auto removeMade = [&made] {
            for (auto at = made.rbegin(); at != made.rend(); ++at) {
                std::error_code ignored;
                fs::remove(*at, ignored);  // only while it is empty
            }
        };
        if (folder.kind == FolderOutcome::Failed) {
            removeMade();
            folderFailure(withTrailingSeparator(folder.folder.string()));
            summary.ended = true;
            return summary;
        }
        if (folder.kind == FolderOutcome::Refused) {
            removeMade();
            log_.add("*** Extraction refused.\nThe file identifier: " + file.identifier +
                     "\nis not extracted. " + folder.reason);
            log_.add("");
            ++summary.failed;
            continue;
        }
        file.folder = folder.folder;
        const fs::path target = file.folder / name;
        ScratchGuard scratch;
        bool ok = false;
        try {
            scratch.path = engine::createUniqueFile(file.folder / "~extract.~part", 0666);
            TargetNamingLog decodeLog(log_, scratch.path.string(), target.string());
            const engine::StepResult decoded =
                engine::DecodeFile(*data, scratch.path, file.mark > kPlain, password, decodeLog);
            ok = decoded.ok;
            if (!ok && file.mark == kProtected && decoded.code == engine::kUnzipSkipped) {
                summary.wrongPassword.push_back(name);
            }
            if (ok && file.fixity) {
                const std::string actual = sha256OfFile(scratch.path);
                if (actual != *file.fixity) {
                    log_.add("*** Fixity failure.\nThe file: " + name +
                             " does not match the SHA-256 recorded in the package.\nRecorded: " +
                             *file.fixity + "\nExtracted: " + actual);
                    ok = false;
                }
            }
            if (ok) {
                putInPlace(scratch.path, target);
                scratch.path.clear();
            }
        } catch (const std::exception& e) {
            log_.add(e.what());
            ok = false;
        }
        if (!ok) {
            if (!scratch.path.empty()) {
                engine::removeFileQuietly(scratch.path);  // before its folder can go
                scratch.path.clear();
            }
            removeMade();
            log_.add("Extract Failed.");
            log_.add("");
            ++summary.failed;
            continue;
        }
        ++summary.extracted;
        log_.add("Extract Successful.");
        log_.add("");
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
    }
    return summary;
}

}  // namespace vel::packaging
