/*
 * Builds a metadata package from the open definition, going from document checks to a finished,
 * optionally reopened package. buildPackage drives the run: SetUpFileIdentifiers gives each
 * included file a key in the session's embedded-data map and gets the options dialog's choices;
 * then come the disk-space check, fixity hashes, the temporary definition, encoding and the
 * engine's builder. The per-key choices, the key-to-entry map and the list of blocks encoded in
 * this build are shared between these steps. Any failure after keys or blocks exist goes through
 * restore, which puts the maps back and deletes this build's unused blocks.
 */
#include "packaging/build_command.h"

#include <algorithm>
#include <unordered_set>

#include "editor/xml_document.h"
#include "engine/encoding_pipeline.h"
#include "engine/file_io.h"
#include "engine/package_builder.h"
#include "engine/package_splitter.h"
#include "engine/package_tags.h"
#include "engine/text_util.h"
#include "engine/unique_file_name.h"
#include "packaging/fixity.h"
#include "packaging/safe_extraction.h"
#include "platform/disk_space.h"

namespace fs = std::filesystem;

using vel::platform::MessageButtons;
using vel::platform::MessageKind;

namespace vel::packaging {

namespace {

constexpr const char* kCannotBuild = "*** Error: Cannot build package.";
constexpr const char* kPackageFilter = "Metadata Packages (*.xmlp)|*.xmlp";

// False for an empty path, and for any filesystem error, since the error code is swallowed rather
// than thrown.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Searches the whole subtree depth-first and returns the first element with that exact name, or a
// null node when there is none, so callers must test the result.
pugi::xml_node firstDescendant(pugi::xml_node root, const char* name) {
    return root.find_node([name](pugi::xml_node n) {
        return n.type() == pugi::node_element && std::string_view(n.name()) == name;
    });
}

// A reference holding '|' is one carried from an earlier package; the part before the bar is the
// name shown in errors, e.g. "a.pdf|x" gives "a.pdf".
std::string fileNameOfReference(const std::string& reference) {
    const std::size_t bar = reference.find('|');
    return bar == std::string::npos ? reference : reference.substr(0, bar);
}

}  // namespace

DiskQueries systemDisks() {
    return {[](const fs::path& p) { return platform::freeDiskSpace(p); },
            [](const fs::path& p) { return platform::volumeOf(p); }};
}

PackageBuildCommand::PackageBuildCommand(editor::DocumentSession& session,
                                         platform::VelpackSettings& settings,
                                         platform::UserMessages& messages,
                                         platform::FileChooser& files, engine::LogSink& log,
                                         BuildOptionsDialog& dialog)
    : disks(systemDisks()),
      session_(session),
      settings_(settings),
      messages_(messages),
      files_(files),
      log_(log),
      dialog_(dialog) {}

// Overwrites the characters before clearing, so the old password does not stay in the string's
// buffer.
void PackageBuildCommand::clearPassword() {
    std::fill(buildPassword_.begin(), buildPassword_.end(), '\0');
    buildPassword_.clear();
}

// Choices are stored under lower-cased keys, so lookups ignore case; a key with no recorded choice
// is stored plain.
int PackageBuildCommand::choiceOf(const std::string& key) const {
    const auto found = choices_.find(engine::toLower(key));
    return found == choices_.end() ? kStorePlain : found->second;
}

// Returns false so that a step can end with `return fail(...)`; the optional file line is added
// only when a name is given.
bool PackageBuildCommand::fail(const std::string& line, const std::string& file) {
    log_.add(kCannotBuild);
    log_.add(line);
    if (!file.empty()) {
        log_.add("File: " + file);
    }
    return false;
}

// Encoded blocks are created under programFolder/~tmp/~wrtmp (see encodeFiles), so a path
// containing that folder, compared case-insensitively after normalising, is taken as an already
// encoded block.
bool PackageBuildCommand::isAlreadyEncoded(const std::string& path) const {
    const std::string marker =
        engine::toLower((session_.programFolder() / "~tmp" / "~wrtmp").lexically_normal().string());
    return engine::toLower(fs::path(path).lexically_normal().string()).find(marker) !=
           std::string::npos;
}

// Records the row's choice under its key and makes the entry's compression processing instruction
// agree with it.
void PackageBuildCommand::applyRowChoice(const BuildRow& row, pugi::xml_node entry) {
    const std::string target(engine::tags::kCompressionTarget);
    if (!row.compress) {
        choices_[engine::toLower(row.key)] = kStorePlain;
        // The next sibling is taken before any removal, because a removed node can no longer lead
        // to its sibling; every compression instruction is removed, not only the first.
        for (pugi::xml_node child = entry.first_child(); child;) {
            const pugi::xml_node next = child.next_sibling();
            if (child.type() == pugi::node_pi && child.name() == target) {
                entry.remove_child(child);
            }
            child = next;
        }
        return;
    }
    choices_[engine::toLower(row.key)] = row.encrypt ? kCompressProtected : kCompress;
    const std::string data(row.encrypt ? engine::tags::kCompressionProtected
                                       : engine::tags::kCompressionUnprotected);
    // Only the first matching instruction is updated; a new one is prepended only when none
    // exists.
    for (pugi::xml_node child : entry.children()) {
        if (child.type() == pugi::node_pi && child.name() == target) {
            child.set_value(data.c_str());
            return;
        }
    }
    pugi::xml_node pi = entry.prepend_child(pugi::node_pi);
    pi.set_name(target.c_str());
    pi.set_value(data.c_str());
}

// Fails, with a logged reason, unless the document has exactly one encoding element per included
// file and each file's entry is such an element; the dialog's choices then decide the embedded
// maps.
bool PackageBuildCommand::SetUpFileIdentifiers() {
    if (session_.model.empty()) {
        return false;
    }
    engine::EmbeddedFiles& embedded = session_.embedded;
    const bool veo = session_.vers();
    const char* entryName = veo ? "vers:Encoding" : "DocumentEncoding";
    const char* dataName = veo ? "vers:DocumentData" : "DocumentData";
    log_.add("Setting up file identifiers.");
    embedded.savedNames.clear();
    if (session_.included.empty()) {
        log_.add("Cannot build package.");
        log_.add("No Documents to include.");
        return false;
    }
    // Counts every element with that name anywhere in the document, not only the entries of
    // included files.
    std::size_t entryCount = 0;
    for (pugi::xml_node node : editor::descendants(session_.model.documentElement())) {
        entryCount +=
            node.type() == pugi::node_element && std::string_view(node.name()) == entryName;
    }
    const std::string tag = std::string("<") + entryName + ">";
    if (entryCount == 0) {
        return fail("File reference nodes not found.");
    }
    if (entryCount > session_.included.size()) {
        return fail("More " + tag + " elements found than files.");
    }
    if (entryCount < session_.included.size()) {
        return fail("More files found than " + tag + " elements.");
    }
    for (const editor::IncludedFile& file : session_.included) {
        if (!file.entry) {
            return fail("Invalid file reference - node not found.",
                        fileNameOfReference(file.reference));
        }
        if (std::string_view(file.entry.name()) != entryName) {
            return fail("Invalid file reference - node not " + tag + ".",
                        fileNameOfReference(file.reference));
        }
    }
    embedded.savedNames.clear();
    settings_.buildPath = withTrailingSeparator(settings_.buildPath);
    log_.add("Getting build/compression options for package...");

    BuildOptionsModel model;
    const std::string lowerExtension =
        engine::toLower(fs::path(session_.fileName()).extension().string());
    // The package name keeps a .xmlp file as it is, uses a unique "newpackage.xmlp" in the build
    // folder for an unnamed document, and otherwise appends the extension, e.g. "report.xml"
    // becomes "report.xml.xmlp".
    if (lowerExtension == ".xmlp") {
        model.packageFileName = session_.fileName();
    } else if (session_.fileName().empty()) {
        model.packageFileName =
            engine::MakeUniqueFileName(fs::path(settings_.buildPath) / "newpackage.xmlp").string();
    } else {
        model.packageFileName = session_.fileName() + ".xmlp";
    }
    // rowEntries stays parallel to model.rows, so index i of one matches index i of the other
    // after the dialog.
    std::vector<pugi::xml_node> rowEntries;
    entryByKey_.clear();
    const std::string dataTag = std::string("<") + dataName + ">";
    for (const editor::IncludedFile& file : session_.included) {
        BuildRow row;
        row.reference = file.reference;
        pugi::xml_node data = firstDescendant(file.entry, dataName);
        // A file without '|' is new: it gets a fresh key, and its data element's children are
        // replaced by a single comment holding that key.
        const bool carried = file.reference.find('|') != std::string::npos;
        if (!carried) {
            row.caption = engine::trim(file.reference);
            row.key = engine::nextFileKey(embedded.data);
            embedded.data.add(row.key, row.caption);
            if (!data) {
                return fail("Invalid file reference - " + dataTag + " node not found.",
                            row.caption);
            }
            while (data.first_child()) {
                data.remove_child(data.first_child());
            }
            data.append_child(pugi::node_comment).set_value(row.key.c_str());
        } else {
            const std::string name = fileNameOfReference(file.reference);
            if (!data) {
                return fail("Invalid file reference - " + dataTag + " node not found.", name);
            }
            // A carried file must already have its key in both the names map and the data map; its
            // caption comes from the names map.
            row.key = editor::includeKey(data);
            const std::string* identifier =
                row.key.empty() ? nullptr : embedded.names.find(row.key);
            if (identifier == nullptr) {
                return fail("Invalid file reference - File ID not found.", name);
            }
            if (!embedded.data.contains(row.key)) {
                return fail("Invalid file reference - File Reference ID not found.", name);
            }
            row.caption = *identifier;
            row.namePair = row.key + "=" + *identifier;
            // Only the first compression instruction is read: the protected value sets encrypt,
            // the unprotected value leaves it false, and any other value fails.
            for (pugi::xml_node child : file.entry.children()) {
                if (child.type() == pugi::node_pi &&
                    std::string_view(child.name()) == engine::tags::kCompressionTarget) {
                    const std::string_view value = child.value();
                    if (value == engine::tags::kCompressionProtected) {
                        row.encrypt = true;
                    } else if (value != engine::tags::kCompressionUnprotected) {
                        return fail("Invalid processing instruction.", name);
                    }
                    break;
                }
            }
        }
        // Both branches above have ensured the key is in the data map, so the find result is not
        // null here.
        row.dataPair = row.key + "=" + *embedded.data.find(row.key);
        entryByKey_[engine::toLower(row.key)] = file.entry;
        rowEntries.push_back(file.entry);
        model.rows.push_back(std::move(row));
    }

    // On cancel, keys present in the data map but absent from the names map are dropped, which
    // removes the keys added for new files above; walking backwards keeps the remaining indices
    // valid during removal.
    if (!dialog_.run(model)) {
        for (std::size_t i = embedded.data.size(); i-- > 0;) {
            if (!embedded.names.contains(embedded.data.at(i).name)) {
                embedded.data.removeAt(i);
            }
        }
        log_.add("Operation Cancelled.");
        return false;
    }
    session_.noteBuildTarget(model.packageFileName);
    // The dialog's password is moved into the command and its copy in the model is zeroed.
    clearPassword();
    buildPassword_ = model.password;
    std::fill(model.password.begin(), model.password.end(), '\0');

    choices_.clear();
    // Refresh backs up the embedded files, then rebuilds both maps from the rows, so every file is
    // encoded again with its row's choice; a failed backup is undone before failing.
    if (model.refresh) {
        embedded.savedNames.clear();
        try {
            engine::SaveEmbeddedFiles(embedded);
        } catch (const std::exception&) {
            engine::RestoreEmbeddedFiles(embedded);
            return fail("File Backup operation failed.");
        }
        engine::DeleteEmbeddedTempFiles(embedded);
        embedded.data.clear();
        embedded.names.clear();
        for (std::size_t i = 0; i < model.rows.size(); ++i) {
            embedded.data.add(model.rows[i].key, model.rows[i].caption);
            applyRowChoice(model.rows[i], rowEntries[i]);
        }
    } else {
        // Without refresh, every key keeps its encoded block, except keys not yet in the names map
        // (new files), whose row choice replaces kKeepEncoded.
        for (std::size_t i = 0; i < model.rows.size(); ++i) {
            const BuildRow& row = model.rows[i];
            if (!embedded.data.contains(row.key)) {
                return fail("Invalid File Reference ID.");
            }
            choices_[engine::toLower(row.key)] = kKeepEncoded;
            if (!embedded.names.contains(row.key)) {
                applyRowChoice(row, rowEntries[i]);
            }
        }
    }
    log_.add("Finished setting up file identifiers.");
    return true;
}

// Only blocks listed in encodedThisBuild_ are candidates, and one that a restored data value still
// names is kept.
void PackageBuildCommand::restore() {
    engine::RestoreEmbeddedFiles(session_.embedded);
    std::unordered_set<std::string> named;
    for (const auto& pair : session_.embedded.data) {
        named.insert(pair.value);
    }
    for (const fs::path& block : encodedThisBuild_) {
        if (!named.contains(block.string())) {
            engine::removeFileQuietly(block);
        }
    }
    encodedThisBuild_.clear();
}

// Shows an error, restores and returns false when a drive lacks the estimated space; a drive whose
// free space cannot be read passes.
bool PackageBuildCommand::checkDiskSpace(const fs::path& package) {
    log_.add("Checking for required disk space...");
    // Estimate: twice the serialized document, plus each existing file keyed with the file prefix,
    // counted at its size if already encoded, else at its size plus a third.
    std::uint64_t need = 2 * static_cast<std::uint64_t>(session_.model.serialize().size());
    for (const auto& pair : session_.embedded.data) {
        if (!engine::startsWith(pair.name, engine::tags::kFileKeyPrefix)) {
            continue;
        }
        if (const auto size =
                fileExists(pair.value) ? engine::fileSize(pair.value) : std::nullopt) {
            need += isAlreadyEncoded(pair.value) ? *size : *size + *size / 3;
        }
    }
    // A package path without a folder is checked against the current folder.
    const fs::path packageFolder =
        package.parent_path().empty() ? fs::path(".") : package.parent_path();
    const fs::path programFolder = session_.programFolder();
    const fs::path packageDrive = disks.volumeOf(packageFolder);
    const fs::path programDrive = disks.volumeOf(programFolder);
    struct Check {
        fs::path folder;
        fs::path drive;
        std::uint64_t required;
    };
    std::vector<Check> checks;
    // Example: a 1000-byte document and one 3000-byte unencoded file give need = 2000 + 4000 =
    // 6000; on two drives each needs 16240 bytes, on one drive it needs 2 × 6000 + 10240 = 22240.
    if (engine::toLower(packageDrive.string()) != engine::toLower(programDrive.string())) {
        checks = {{packageFolder, packageDrive, need + 10240},
                  {programFolder, programDrive, need + 10240}};
    } else {
        checks = {{packageFolder, packageDrive, 2 * need + 10240}};
    }
    for (const Check& check : checks) {
        const auto free = disks.freeSpace(check.folder);
        if (!free || *free >= check.required) {
            continue;
        }
        const std::string first =
            "There is not enough Free Disk Space on drive: " + check.drive.string() +
            " to create " + package.string() + ".";
        // The shortage is shown in whole kilobytes, rounded down.
        const std::string more = "You need approximately " +
                                 std::to_string((check.required - *free) / 1024) +
                                 "KB more free space on drive.";
        if (logShownErrors) {
            log_.add("*** Error ***");
            log_.add(first);
            log_.add(more);
        }
        messages_.show(MessageKind::Error, first + "\n" + more, MessageButtons::Ok);
        restore();
        return false;
    }
    log_.add("Completed required disk space check.");
    return true;
}

// Writes a SHA-256 fixity value into the entry of each file that will be encoded from its source
// in this build; buildPackage runs this before writing the definition, so the values reach the
// package.
void PackageBuildCommand::recordFixity() {
    for (const auto& pair : session_.embedded.data) {
        const auto entry = entryByKey_.find(engine::toLower(pair.name));
        if (entry == entryByKey_.end() || choiceOf(pair.name) == kKeepEncoded ||
            !engine::startsWith(pair.name, engine::tags::kFileKeyPrefix) ||
            !fileExists(pair.value) || isAlreadyEncoded(pair.value)) {
            continue;
        }
        try {
            setFixity(entry->second, sha256OfFile(pair.value));
        } catch (const std::exception&) {
            // The encoding of the same file fails next and says why.
        }
    }
}

// Encodes each file-keyed source file into a new block and points its data-map value at the block;
// the first failure shows the engine's code and message, restores and returns false.
bool PackageBuildCommand::encodeFiles() {
    engine::EmbeddedFiles& embedded = session_.embedded;
    struct Job {
        std::string key;
        std::string path;
        std::uint64_t size;
    };
    // Jobs are collected first because the loop below changes the data map's values while
    // encoding.
    std::vector<Job> jobs;
    std::uint64_t total = 0;
    for (const auto& pair : embedded.data) {
        if (engine::startsWith(pair.name, engine::tags::kFileKeyPrefix) && fileExists(pair.value) &&
            !isAlreadyEncoded(pair.value)) {
            const std::uint64_t size = engine::fileSize(pair.value).value_or(0);
            jobs.push_back({pair.name, pair.value, size});
            total += size;
        }
    }
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        const int choice = choiceOf(job.key);
        fs::path block;
        try {
            block = engine::createUniqueFile(session_.programFolder() / "~tmp" / "~wrtmp");
        } catch (const std::exception& e) {
            messages_.show(MessageKind::Error,
                           "Cannot build package.\nEncoding of file: " + job.path + " failed." +
                               "\nError: " + std::to_string(engine::kBase64OtherFailure) + "\n" +
                               e.what(),
                           MessageButtons::Ok);
            restore();
            return false;
        }
        // The block is listed before encoding, so restore can delete it even when encoding fails.
        encodedThisBuild_.push_back(block);
        log_.add("Encoding file for packaging: " + job.path);
        if (progress != nullptr) {
            progress->encodingFile(i + 1, jobs.size(), job.path, done, total);
        }
        // Compression is on for kCompress and kCompressProtected; the password is passed only for
        // the protected choice.
        const engine::StepResult result =
            engine::EncodeFile(job.path, block, choice > kStorePlain,
                               choice == kCompressProtected ? buildPassword_ : std::string(), log_);
        if (!result.ok) {
            messages_.show(MessageKind::Error,
                           "Cannot build package.\nEncoding of file: " + job.path + " failed." +
                               "\nError: " + std::to_string(result.code) + "\n" + result.message,
                           MessageButtons::Ok);
            restore();
            return false;
        }
        done += job.size;
        log_.add("Encoding complete.");
        // From here the key names the block, which isAlreadyEncoded recognises on a later build.
        embedded.data.set(job.key, block.string());
        if (!embedded.names.contains(job.key)) {
            embedded.names.add(job.key, block.string());
        }
    }
    // A final report with bytesDone equal to bytesTotal tells the progress window the encoding is
    // finished.
    if (progress != nullptr && !jobs.empty()) {
        progress->encodingFile(jobs.size(), jobs.size(), jobs.back().path, total, total);
    }
    return true;
}

// Returns true only when the builder reports no creation failure and, if reopening is on, the
// package opens.
bool PackageBuildCommand::buildPackage() {
    if (session_.refuseReadOnly()) {
        return false;
    }
    // The metadata hook runs only for a definition that is not vers and only when its owner has
    // set it.
    if (!session_.vers() && applyPackageMetadata) {
        applyPackageMetadata();
    }
    cancelFlag_ = false;
    encodedThisBuild_.clear();
    if (session_.model.empty()) {
        messages_.show(MessageKind::Error, "No document loaded.", MessageButtons::Ok);
        return false;
    }
    if (session_.templateFlag()) {
        messages_.show(MessageKind::Error,
                       "This is a template file. A package cannot be generated.\nSave and use "
                       "this template when creating a new package.",
                       MessageButtons::Ok);
        return false;
    }
    log_.clear();
    log_.add("Starting package build.");
    if (!SetUpFileIdentifiers()) {
        return false;
    }
    if (session_.embedded.data.empty()) {
        log_.add("No Documents to include.");
        messages_.show(MessageKind::Error, "No Documents to include.", MessageButtons::Ok);
        return false;
    }
    // When the session's file is not a .xmlp package, the user picks a target; a cancelled choice
    // restores the maps changed by SetUpFileIdentifiers.
    fs::path package = session_.fileName();
    if (engine::toLower(package.extension().string()) != ".xmlp") {
        const auto chosen = files_.chooseSaveFile("", kPackageFilter, settings_.buildPath);
        if (!chosen) {
            restore();
            return false;
        }
        package = *chosen;
        if (engine::toLower(package.extension().string()) != ".xmlp") {
            package.replace_extension(".xmlp");
        }
        session_.noteBuildTarget(package);
    }
    // The definition is written to a temporary file in ~tmp named after the package plus ".~tmp"
    // and handed to the builder.
    std::optional<engine::TemporaryFile> definition;
    std::string message;
    try {
        if (!checkDiskSpace(package)) {
            return false;
        }
        recordFixity();
        bool written = false;
        // An exception while creating or writing the temporary definition is treated the same as a
        // write that returned false.
        try {
            definition.emplace(session_.programFolder() / "~tmp" /
                               (package.filename().string() + ".~tmp"));
            written = session_.WriteDocument(definition->path());
        } catch (const std::exception&) {
            written = false;
        }
        if (!written) {
            const std::string text = "An error occurred when building package " + package.string();
            if (logShownErrors) {
                log_.add("*** Error ***");
                log_.add(text);
                log_.add("Temp file could not be created.");
            }
            messages_.show(MessageKind::Error, text + "\nTemp file could not be created.",
                           MessageButtons::Ok);
            restore();
            return false;
        }
        if (!encodeFiles()) {
            return false;
        }
        log_.add("Building Package: " + package.string());
        try {
            // A silent stop from the builder becomes a VelError carrying the builder's message, so
            // the handler below shows that message.
            engine::BuildPackage(definition->path(), package, session_.embedded.data, message);
        } catch (const engine::SilentStop&) {
            throw engine::VelError(message);
        }
        session_.noteWrittenToPackage();
        // Resetting the optional destroys the temporary definition once the builder has used it.
        definition.reset();
        bool built = false;
        // The builder's failure is detected only through this marker in its message text; the
        // message is logged in both cases.
        if (message.find(engine::kPackageCreationFailed) != std::string::npos) {
            restore();
        } else {
            built = true;
            log_.add("Package build completed.");
            session_.noteBuildCompleted();
            // Clearing the list keeps a later restore from deleting the blocks this package now
            // uses.
            encodedThisBuild_.clear();
            if (reopenAfterBuild) {
                log_.add("Loading package into editor.");
                built = static_cast<bool>(session_.OpenDocumentFile(package));
            }
        }
        log_.add(message);
        return built;
    } catch (const std::exception& e) {
        if (message.empty()) {
            message = e.what();
        }
        const std::string text = "An error occurred when building package " + package.string();
        if (logShownErrors) {
            log_.add("*** Error ***");
            log_.add(text);
            log_.add(message);
        }
        messages_.show(MessageKind::Error, text + "\n" + message, MessageButtons::Ok);
        restore();
        return false;
    }
}

}  // namespace vel::packaging
