/*
 * Extracts the documents of a VERS V2 object into a folder by reading the object twice. The first
 * reading checks signatures and lists the documents, so damage, unusable names and duplicates are
 * settled before anything is written; the second streams each needed data entry through
 * ScratchSink into a scratch file. Planned pairs each chosen document with the entry whose data it
 * gets (its own, or a pointer's target), so data shared by several documents is decoded once. The
 * scratch files are then renamed into place, copied first where data is shared, and ScratchFiles
 * deletes whatever was not placed on every way out.
 */
#include "packaging/v2_extraction.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/text_util.h"
#include "packaging/safe_extraction.h"
#include "platform/file_identity.h"
#include "vers/v2_reader.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

// Stopped derives from engine::SilentStop. Thrown from the sink, it unwinds out of readV2File and
// is caught on its own, so a stop is reported as a stop and not as a failure.
struct Stopped : engine::SilentStop {};

struct Planned {
    std::size_t document = 0;  // index in the listing
    std::size_t source = 0;    // the entry whose data it gets
    std::string name;
    fs::path scratch;
};

// Removes the scratch files that were not put in place, on every path out.
struct ScratchFiles {
    std::vector<fs::path> paths;
    // A path is cleared, not erased, once its file is in place, and empty paths are skipped here.
    ~ScratchFiles() {
        for (const fs::path& p : paths) {
            if (!p.empty()) {
                engine::removeFileQuietly(p);
            }
        }
    }
};

// Decodes each needed data entry into its scratch file as the object streams past.
class ScratchSink : public vers::DocumentSink {
  public:
    // The sink holds references to the map and the function, so both must outlive it, as they do
    // in extractV2Object.
    ScratchSink(const std::map<std::size_t, fs::path>& targets,
                const std::function<bool()>& stopRequested)
        : targets_(targets), stopRequested_(stopRequested) {}
    void begin(std::size_t index, const vers::V2Document&) override {
        const auto it = targets_.find(index);
        if (it == targets_.end()) {
            return;
        }
        // A stop is noticed only at the start of a needed entry, never in the middle of one.
        if (stopRequested_ && stopRequested_()) {
            throw Stopped{};
        }
        file_.emplace(it->second);
    }
    void write(const unsigned char* data, std::size_t size) override {
        // Data of entries not in the map arrives with no open file and is dropped.
        if (file_) {
            file_->write(reinterpret_cast<const char*>(data), size);
        }
    }
    void end(std::size_t) override {
        if (file_) {
            file_->close();
            file_.reset();
        }
    }

  private:
    const std::map<std::size_t, fs::path>& targets_;
    const std::function<bool()>& stopRequested_;
    std::optional<engine::OutputFile> file_;
};

std::string revisionName(const std::string& name, int revision) {
    // "notes.txt" with revision 3 becomes "notes-revision3.txt".
    const fs::path path(name);
    return path.stem().string() + "-revision" + std::to_string(revision) +
           path.extension().string();
}

}  // namespace

V2ExtractSummary extractV2Object(const fs::path& object, const fs::path& destination,
                                 const std::vector<std::string>& wanted, engine::LogSink& log,
                                 const std::function<bool()>& stopRequested,
                                 bool refuseOnBadSignature) {
    V2ExtractSummary summary;
    log.add("Extracting Files from VERS V2 object: " + object.string());
    log.add("Destination Directory: " + withTrailingSeparator(destination.string()));
    log.add(std::string(45, '-'));
    vers::V2Object listing;
    try {
        vers::ReadOptions check;
        check.verifySignatures = true;
        // A throw in this first reading fails the whole object and counts a single failure.
        listing = vers::readV2File(object, check);
    } catch (const std::exception& e) {
        log.add(std::string("*** Extraction failure.\n") + e.what());
        ++summary.failed;
        return summary;
    }
    for (const vers::SignatureCheck& signature : listing.signatures) {
        if (!signature.valid) {
            summary.signaturesFailed = true;
            log.add("*** WARNING: the signature " + engine::escapeControls(signature.label) +
                    " (revision " + std::to_string(signature.revision) +
                    ") does not match: " + engine::escapeControls(signature.problem));
        }
    }
    // Bad signatures are always logged. Only refuseOnBadSignature stops the extraction.
    if (summary.signaturesFailed && refuseOnBadSignature) {
        log.add("*** Extraction refused: the object is not as its signer signed it.");
        ++summary.failed;
        return summary;
    }
    // `missing` starts with every wanted name, and names are erased as documents match. Whatever
    // remains is reported as not found.
    std::set<std::string> missing(wanted.begin(), wanted.end());
    std::set<std::string> used;
    std::vector<Planned> planned;
    for (std::size_t i = 0; i < listing.documents.size(); ++i) {
        const vers::V2Document& d = listing.documents[i];
        if (d.nestedObject) {
            continue;
        }
        // The std::find also admits a later document of a name already erased, such as an older
        // revision. An empty `wanted` admits every document.
        if (!wanted.empty() && missing.erase(d.name) == 0 &&
            std::find(wanted.begin(), wanted.end(), d.name) == wanted.end()) {
            continue;
        }
        // A resolved pointer takes its target's damage; any other document takes its own.
        const std::string& damage =
            d.pointsTo.empty() || !d.resolved ? d.problem : listing.documents[d.target].problem;
        if (!damage.empty()) {
            log.add("*** Extraction failure.\nThe document " + engine::escapeControls(d.name) +
                    " is not extracted. " + engine::escapeControls(damage));
            ++summary.failed;
            continue;
        }
        if (!d.pointsTo.empty() && !d.resolved) {
            log.add("*** Extraction failure.\nThe document " + d.name + " points at " + d.pointsTo +
                    ", which the object does not hold.");
            ++summary.failed;
            continue;
        }
        // The name is joined directly to the destination, so it must be a plain name.
        if (const std::string why = plainNameProblem(d.name); !why.empty()) {
            log.add("*** Extraction refused.\nThe source file identifier " + d.sourceIdentifier +
                    " " + why + ".");
            ++summary.failed;
            continue;
        }
        // Documents come newest first: the newest keeps the plain name.
        std::string name = d.name;
        // The newest "a.txt" (revision 3) keeps "a.txt", and revision 2 becomes "a-revision2.txt".
        // If that name is also taken or not plain, the document is refused.
        if (!used.insert(name).second) {
            name = revisionName(d.name, d.revision);
            if (plainNameProblem(name).size() || !used.insert(name).second) {
                log.add("*** Extraction refused.\nA second document named " + d.name +
                        " in revision " + std::to_string(d.revision) + ".");
                ++summary.failed;
                continue;
            }
        }
        planned.push_back({i, d.pointsTo.empty() ? i : d.target, name, {}});
    }
    for (const std::string& name : missing) {
        log.add("*** No document named " + name + " in the object.");
        ++summary.failed;
    }
    // With nothing planned the destination is never touched, not even created.
    if (planned.empty()) {
        return summary;
    }
    std::error_code ec;
    // The destination is created with its parents. If that fails, every planned document counts as
    // failed.
    if (!fs::is_directory(destination, ec)) {
        fs::create_directories(destination, ec);
        if (!fs::is_directory(destination, ec)) {
            log.add("***Extraction directory failure.");
            log.add("The directory : " + withTrailingSeparator(destination.string()) +
                    " does not exist and could not be created.");
            summary.failed += planned.size();
            return summary;
        }
    }

    // The object itself is never written over, under whatever name.
    for (const Planned& p : planned) {
        // sameFile compares file identity, so a target that reaches the object by another path
        // also stops the whole run before anything is written. This sets `refused` and counts no
        // failure.
        if (platform::sameFile(destination / p.name, object)) {
            summary.refused = true;
            summary.refusal = "Refusing to write " + (destination / p.name).string() +
                              ": it is the input file " + object.string() + ".";
            log.add(summary.refusal);
            return summary;
        }
    }
    try {
        for (const std::string& stale : OpenFolder::open(destination)->removeStaleScratch()) {
            log.add("Removed a scratch file that an interrupted extraction left: " +
                    engine::escapeControls((destination / stale).string()));
        }
    } catch (const std::exception&) {
        // The folder's own failures come with the first file.
    }

    ScratchFiles scratch;
    std::map<std::size_t, fs::path> sources;
    vers::V2Object decoded;
    try {
        for (const Planned& p : planned) {
            // Each distinct source gets one scratch file. Its path goes into scratch.paths at
            // once, so it is removed on any exit.
            if (!sources.count(p.source)) {
                scratch.paths.push_back(
                    engine::createUniqueFile(destination / (scratchPrefix() + "0.~part")));
                sources[p.source] = scratch.paths.back();
            }
        }
        ScratchSink sink(sources, stopRequested);
        vers::ReadOptions options;
        options.sink = &sink;
        // The second reading fills the scratch files through the sink. `decoded` then holds the
        // documents with any problems found while decoding.
        decoded = vers::readV2File(object, options);
    } catch (const Stopped&) {
        log.add("*** Extraction stopped - user requested cancel");
        summary.stopped = true;
        return summary;
    } catch (const std::exception& e) {
        log.add(std::string("*** Extraction failure.\n") + e.what());
        // Any other error in the second reading counts every planned document as failed.
        summary.failed += planned.size();
        return summary;
    }

    // Each source's scratch file goes in place for its own document; every other document
    // taking the same data (a pointer entry) gets a copy.
    std::set<std::size_t> placedSource;
    for (const Planned& p : planned) {
        // A stop is checked between documents, and files already placed stay where they are.
        if (stopRequested && stopRequested()) {
            log.add("*** Extraction stopped - user requested cancel");
            summary.stopped = true;
            return summary;
        }
        const fs::path target = destination / p.name;
        log.add("Extracting : " + p.name + " to " + target.string());
        // Damage the decoding met that the first reading could not see.
        if (p.source < decoded.documents.size() && !decoded.documents[p.source].problem.empty()) {
            log.add("*** Extraction failure.\nThe document " + engine::escapeControls(p.name) +
                    " is not extracted. " +
                    engine::escapeControls(decoded.documents[p.source].problem));
            log.add("Extract Failed.");
            ++summary.failed;
            continue;
        }
        try {
            fs::path& source = sources[p.source];
            fs::path ready;
            // Order is taken from element addresses within `planned`. The last document that
            // shares a source receives the source file by rename; earlier ones get copies, since
            // after the rename the source is gone. If documents 0 and 4 both take source 2,
            // document 0 gets a copy and document 4 the source.
            const bool last = std::none_of(
                planned.begin(), planned.end(),
                [&](const Planned& other) { return &other > &p && other.source == p.source; });
            if (last) {
                ready = source;
            } else {
                scratch.paths.push_back(
                    engine::createUniqueFile(destination / (scratchPrefix() + "0.~part")));
                ready = scratch.paths.back();
                engine::InputFile in(source);
                engine::OutputFile out(ready);
                out.copyFrom(in);
                out.close();
            }
            putInPlace(ready, target);
            // The placed path is cleared so that ScratchFiles no longer removes anything under
            // that name.
            for (fs::path& s : scratch.paths) {
                if (s == ready) {
                    s.clear();
                }
            }
            log.add("Extract Successful.");
            ++summary.extracted;
        } catch (const std::exception& e) {
            log.add(std::string("*** Extraction failure.\n") + e.what());
            log.add("Extract Failed.");
            ++summary.failed;
        }
    }
    return summary;
}

}  // namespace vel::packaging
