/*
 * Extracts the content files of a V3 object into a destination and logs each step. It opens the
 * zip and reads VEOContent.xml, then plans the files: it filters by `wanted`, drops repeated paths
 * and records a refusal for a bad path name. Next it refuses the run if a planned target is a
 * protected input, and creates the destination. Each file is written to a scratch file while it is
 * hashed, and it takes its name only when the digest matches the recorded one. A failing file is
 * counted and the loop moves on; a stop, a refusal or a setup failure returns the summary at once.
 */
#include "packaging/v3_extraction.h"

#include <openssl/evp.h>

#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/scope_exit.h"
#include "engine/text_util.h"
#include "packaging/safe_extraction.h"
#include "platform/file_identity.h"
#include "vers/v3_format.h"
#include "vers/v3_object.h"
#include "vers/v3_verify.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

// `entry` is null when the zip lacks the path. A refusal set in `target` is logged and counted
// when the loop reaches the file.
struct Planned {
    const vers::V3Entry* entry = nullptr;
    std::string path;
    std::string hash;  // Base64, as VEOContent.xml records it
    ExtractTarget target;
};

}  // namespace

V3ExtractSummary extractV3Object(const fs::path& object, const fs::path& destination,
                                 const std::vector<std::string>& wanted, engine::LogSink& log,
                                 const std::vector<fs::path>& protectedInputs,
                                 const std::function<bool()>& stopRequested) {
    V3ExtractSummary summary;
    log.add("Extracting Files from VERS V3 object: " + engine::escapeControls(object.string()));
    log.add("Destination Directory: " +
            engine::escapeControls(withTrailingSeparator(destination.string())));
    log.add(std::string(45, '-'));
    std::unique_ptr<vers::V3Zip> zip;
    vers::V3Content content;
    // A zip that cannot be opened, or a VEOContent.xml that cannot be read, counts as a single
    // failure.
    try {
        zip = std::make_unique<vers::V3Zip>(object);
        content = vers::readV3Content(*zip);
    } catch (const std::exception& e) {
        log.add("*** Extraction failure.\n" + engine::escapeControls(e.what()));
        ++summary.failed;
        return summary;
    }
    // An unknown hash algorithm stops everything before any folder is made.
    const auto hash = vers::v3::hashAlgorithmNamed(content.hashAlgorithm);
    if (!hash) {
        log.add("*** Extraction failure.\nVEOContent.xml names the hash algorithm \"" +
                engine::escapeControls(content.hashAlgorithm) + "\", which is not known here.");
        ++summary.failed;
        return summary;
    }

    // `missing` starts with every wanted name and loses each one found. `planned` keeps only the
    // first listing of a path that appears in several pieces.
    std::set<std::string> missing(wanted.begin(), wanted.end());
    const std::set<std::string> wantedSet(wanted.begin(), wanted.end());
    std::set<std::string> planned;
    std::vector<Planned> files;
    for (const vers::V3InformationObject& o : content.objects) {
        for (const vers::V3Piece& p : o.pieces) {
            for (const vers::V3ContentFile& f : p.files) {
                if ((!wanted.empty() && wantedSet.count(f.path) == 0) ||
                    !planned.insert(f.path).second) {
                    continue;
                }
                missing.erase(f.path);
                Planned file{zip->find(f.path), f.path, f.hash, extractTargetFor(f.path, true)};
                // A bad path name keeps the file in the plan, so that its refusal is logged and
                // counted in order.
                if (const std::string why = vers::v3EntryNameProblem(f.path); !why.empty()) {
                    file.target.refusal = "Its path name " + why + ".";
                }
                files.push_back(std::move(file));
            }
        }
    }
    // With `wanted` empty, `missing` is empty too.
    for (const std::string& name : missing) {
        log.add("*** No content file named " + engine::escapeControls(name) + " in the object.");
        ++summary.failed;
    }
    // Nothing to extract returns before the destination is created.
    if (files.empty()) {
        return summary;
    }
    // This pass compares each planned target path with the protected inputs. A match refuses the
    // whole run before anything is created or written.
    for (const Planned& file : files) {
        if (!file.target.refusal.empty()) {
            continue;
        }
        fs::path target = destination;
        for (const std::string& folder : file.target.folders) {
            target /= folder;
        }
        target /= file.target.name;
        for (const fs::path& input : protectedInputs) {
            if (platform::sameFile(target, input)) {
                summary.refused = true;
                summary.refusal = "Refusing to write " + engine::escapeControls(target.string()) +
                                  ": it is the input file " +
                                  engine::escapeControls(input.string()) + ".";
                log.add(summary.refusal);
                return summary;
            }
        }
    }
    std::error_code ec;
    // create_directories makes the missing parents too. If the destination still is not a folder,
    // every planned file counts as failed.
    if (!fs::is_directory(destination, ec)) {
        fs::create_directories(destination, ec);
        if (!fs::is_directory(destination, ec)) {
            log.add("***Extraction directory failure.");
            log.add("The directory : " +
                    engine::escapeControls(withTrailingSeparator(destination.string())) +
                    " does not exist and could not be created.");
            summary.failed += files.size();
            return summary;
        }
    }
    std::shared_ptr<OpenFolder> root;
    try {
        root = OpenFolder::open(destination);
    } catch (const std::exception& e) {
        log.add("***Extraction directory failure.");
        log.add(engine::escapeControls(e.what()));
        summary.failed += files.size();
        return summary;
    }
    // The input identities are kept for a second check, made at the folder that is actually
    // opened.
    platform::FileIdentitySet inputs;
    for (const fs::path& input : protectedInputs) {
        inputs.add(input);
    }
    ExtractionTargets targets;
    // One digest context serves all files; it is initialised again for each file.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(),
                                                                   EVP_MD_CTX_free);

    for (const Planned& file : files) {
        // The stop is checked before each file; files already extracted stay in place.
        if (stopRequested && stopRequested()) {
            log.add("*** Extraction stopped - user requested cancel");
            summary.stopped = true;
            return summary;
        }
        const std::string shownPath = engine::escapeControls(file.path);
        if (!file.target.refusal.empty()) {
            log.add("*** Extraction refused.\nThe content file " + shownPath +
                    " is not extracted. " + engine::escapeControls(file.target.refusal));
            ++summary.failed;
            continue;
        }
        if (!file.entry || file.entry->folder) {
            log.add("*** Extraction failure.\nThe content file " + shownPath +
                    " is listed in VEOContent.xml but not in the zip.");
            ++summary.failed;
            continue;
        }
        // Each failed path after this hands `opened` to removeMadeFolders; only success calls
        // keepMadeFolders.
        const OpenedFolders opened =
            openFolders(root, file.target.folders, [&log](const fs::path& made) {
                log.add("Creating directory : " +
                        engine::escapeControls(withTrailingSeparator(made.string())));
            });
        if (opened.kind != OpenedFolders::Ready) {
            log.add(std::string(opened.kind == OpenedFolders::Failed ? "*** Extraction failure."
                                                                     : "*** Extraction refused.") +
                    "\nThe content file " + shownPath + " is not extracted. " +
                    engine::escapeControls(opened.reason));
            removeMadeFolders(opened);
            ++summary.failed;
            continue;
        }
        const OpenFolder& folder = *opened.folder;
        for (const std::string& stale : targets.sweepOnce(folder)) {
            log.add("Removed a scratch file that an interrupted extraction left: " +
                    engine::escapeControls((folder.shownPath() / stale).string()));
        }
        // freeName and noteWritten share the state in `targets` across this loop, so later files
        // see the names written earlier in the run.
        const std::string targetName = targets.freeName(folder, file.target.name);
        const std::string shownTarget =
            engine::escapeControls((folder.shownPath() / targetName).string());
        log.add("Extracting : " + shownPath + " to " + shownTarget);
        // This check works on the identity of what is now under the chosen name in the opened
        // folder, after freeName has picked that name.
        if (const auto existing = folder.identityOf(targetName);
            existing && inputs.containsIdentity(existing->first, existing->second)) {
            log.add("Refusing to write " + shownTarget +
                    ": it is one of the command's input files.\nExtract Failed.");
            removeMadeFolders(opened);
            ++summary.failed;
            continue;
        }
        std::string scratch;
        bool ok = false;
        try {
            scratch = folder.createScratch(scratchPrefix());
            // Unless `scratch` is cleared after putInPlace, the scratch file is removed on every
            // exit from this block, including a mismatch or a throw.
            engine::ScopeExit dropScratch([&] {
                if (!scratch.empty()) {
                    folder.remove(scratch);
                }
            });
            {
                engine::OutputFile out(folder.entryPath(scratch));
                EVP_DigestInit_ex(digest.get(), hash->md(), nullptr);
                zip->read(*file.entry, [&](const char* data, std::size_t size) {
                    EVP_DigestUpdate(digest.get(), data, size);
                    out.write(data, size);
                });
                out.close();
            }
            unsigned char value[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            EVP_DigestFinal_ex(digest.get(), value, &size);
            const std::string found =
                vers::v3::encodeBase64(std::string_view(reinterpret_cast<char*>(value), size));
            // A recorded value that is not valid Base64 counts as a mismatch. `found` only serves
            // the log.
            const auto recorded = vers::v3::decodeBase64(file.hash);
            if (!recorded || *recorded != std::string_view(reinterpret_cast<char*>(value), size)) {
                log.add("*** Fixity failure.\nThe content file " + shownPath +
                        " does not match the " + std::string(hash->name) +
                        " recorded in VEOContent.xml.\nRecorded: " +
                        engine::escapeControls(file.hash) + "\nExtracted: " + found);
            } else {
                // Clearing the name keeps the ScopeExit from removing the file that now holds the
                // target name.
                folder.putInPlace(scratch, targetName);
                scratch.clear();
                ok = true;
            }
        } catch (const std::exception& e) {
            log.add(engine::escapeControls(e.what()));
        }
        if (!ok) {
            log.add("Extract Failed.");
            removeMadeFolders(opened);
            ++summary.failed;
            continue;
        }
        keepMadeFolders(opened);
        targets.noteWritten(folder, targetName);
        ++summary.extracted;
        log.add("Extract Successful.");
    }
    return summary;
}

}  // namespace vel::packaging
