/*
 * Verifies a VERS V3 object by reading each needed zip entry once and driving several checks from
 * the same bytes. verifyV3 first parses every signature file into a pending check, keyed by the
 * file it signs. It then streams VEOContent.xml to its checks and to the content parser together,
 * and VEOHistory.xml to its own checks. With the parsed listing, it hashes every other entry
 * through ContentHasher, compares the digests with the recorded values, and finally reports listed
 * paths the zip lacks. V3Verification gathers per-file, per-signature and whole-object results,
 * and ok() folds them into one verdict.
 */
#include "vers/v3_verify.h"

#include <openssl/evp.h>

#include <array>
#include <map>
#include <memory>
#include <set>

#include "engine/text_util.h"
#include "engine/threads.h"
#include "vers/v3_format.h"
#include "vers/v3_signature.h"

namespace vel::vers {

namespace {

struct PendingSignature {
    // Index of this check's entry in V3Verification::signatures, which settle fills in.
    std::size_t result = 0;
    std::unique_ptr<V3SignatureCheck> check;
};

std::string decodedHash(std::string_view base64) {
    // Bad base64 yields an empty string, which then fails the length comparison in verifyV3 rather
    // than throwing.
    return v3::decodeBase64(base64).value_or(std::string());
}

// Hashes content files: a large one is inflated on this thread while another hashes the slices
// already inflated, so that the two costs overlap instead of adding up.
class ContentHasher {
  public:
    ContentHasher() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        for (std::string& slot : ring_) {
            slot.resize(kSlotSize);
        }
    }

    std::string digest(const V3Zip& zip, const V3Entry& entry, const EVP_MD* md) {
        // Init resets the context, so one hasher serves file after file.
        if (!context_ || EVP_DigestInit_ex(context_.get(), md, nullptr) != 1) {
            throw V3Error("The hash of " + entry.name + " cannot be computed here.");
        }
        engine::PipelineStage* stage = &inline_;
        // Files up to one slot (1 MiB) are hashed inline on this thread; only larger ones use the
        // threaded stage, which is created once and reused.
        if (entry.size > kSlotSize) {
            if (!threaded_) {
                threaded_ = std::make_unique<engine::PipelineStage>(
                    [this](std::size_t n) { update(n); }, true);
            }
            stage = threaded_.get();
        }
        // Whatever stops the reading, no slice of this file is hashed after it.
        struct Drain {
            engine::PipelineStage* stage;
            ~Drain() {
                try {
                    // Waits until every slice handed to the stage is hashed, so a throw from
                    // reading never leaves update touching ring_ or context_ while they are reused
                    // or destroyed. Errors from waiting are dropped because a destructor must not
                    // throw.
                    stage->waitFor(stage->added());
                } catch (...) {
                }
            }
        } drain{stage};
        const std::unique_ptr<V3EntryStream> stream = zip.open(entry);
        for (;;) {
            const std::size_t n = stage->added();
            // Slice n reuses slot n % 4, which slice n - 4 used last. With n = 5, it waits until
            // two slices are done, so slice 1 in slot 1 is hashed.
            if (n >= kSlots) {
                stage->waitFor(n - kSlots + 1);  // the slot's earlier bytes are hashed
            }
            std::string& slot = ring_[n % kSlots];
            std::size_t filled = 0;
            // Reads may return short counts, so the slot is filled to its full 1 MiB unless the
            // entry ends; a short slice can only be the last one.
            while (filled < kSlotSize) {
                const std::size_t got = stream->read(slot.data() + filled, kSlotSize - filled);
                if (got == 0) {
                    break;
                }
                filled += got;
            }
            // An empty read ends the file without handing over an empty slice.
            if (filled == 0) {
                break;
            }
            // The size is stored before add() so that update knows how many bytes of the slot are
            // real.
            sizes_[n % kSlots] = filled;
            stage->add();
        }
        // Every slice must be hashed before the context is finalised.
        stage->waitFor(stage->added());
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(context_.get(), value, &size) != 1) {
            throw V3Error("The hash of " + entry.name + " cannot be computed here.");
        }
        return std::string(reinterpret_cast<const char*>(value), size);
    }

  private:
    static constexpr std::size_t kSlots = 4;
    // Four slots of 1 MiB bound the buffer memory to 4 MiB per hasher, whatever the file size.
    static constexpr std::size_t kSlotSize = 1 << 20;

    void update(std::size_t n) {
        EVP_DigestUpdate(context_.get(), ring_[n % kSlots].data(), sizes_[n % kSlots]);
    }

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
    std::array<std::string, kSlots> ring_;
    std::array<std::size_t, kSlots> sizes_{};
    engine::PipelineStage inline_{[this](std::size_t n) { update(n); }, false};
    // Started with the first large file: the small ones are not worth a thread's hand-over.
    std::unique_ptr<engine::PipelineStage> threaded_;
};

}  // namespace

// An object with no signature files is never ok, even when nothing else failed; a stopped run is
// never ok either.
bool V3Verification::ok() const {
    if (stopped || !problems.empty() || signatures.empty()) {
        return false;
    }
    for (const V3FileResult& f : files) {
        if (!f.ok) {
            return false;
        }
    }
    for (const V3SignatureResult& s : signatures) {
        if (!s.valid) {
            return false;
        }
    }
    return true;
}

bool isV3StandardFile(std::string_view name) {
    // A name counts as a signature file whenever signedFileOf maps it to a file it signs.
    return name == v3::kContentFile || name == v3::kHistoryFile || name == v3::kReadmeFile ||
           !v3::signedFileOf(name).empty();
}

V3Content readV3Content(const V3Zip& zip, const V3ContentLimits& limits) {
    const V3Entry* entry = zip.find(v3::kContentFile);
    if (!entry || entry->folder) {
        throw V3Error(zip.path().string() + " holds no " + zip.topFolder() + "/" +
                      std::string(v3::kContentFile) + ".");
    }
    V3ContentReader reader(limits);
    // The entry is fed in chunks, so it is never held in memory whole.
    zip.read(*entry, [&reader](const char* data, std::size_t size) { reader.feed(data, size); });
    return reader.finish();
}

V3Verification verifyV3(const V3Zip& zip, const std::function<bool()>& stopRequested) {
    V3Verification result;
    const V3Entry* contentEntry = zip.find(v3::kContentFile);
    // Without VEOContent.xml nothing can be checked, so this is the one case that throws.
    if (!contentEntry || contentEntry->folder) {
        throw V3Error(zip.path().string() + " holds no " + zip.topFolder() + "/" +
                      std::string(v3::kContentFile) + ".");
    }

    // The signature files, each waiting for the bytes of the file it signs.
    std::map<std::string, std::vector<PendingSignature>, std::less<>> pending;
    for (const V3Entry& e : zip.entries()) {
        const std::string_view signs = v3::signedFileOf(e.name);
        if (e.folder || signs.empty()) {
            continue;
        }
        V3SignatureResult r;
        r.file = e.name;
        r.signs = std::string(signs);
        // A signature file that cannot be read or parsed is still listed, with its problem and
        // valid left false, but it gets no pending check.
        try {
            const V3SignatureBlock block = parseV3Signature(zip.readSmall(e, kMaxV3SignatureFile));
            r.subject = block.signer;
            r.algorithm = block.algorithm;
            pending[r.signs].push_back(
                {result.signatures.size(), std::make_unique<V3SignatureCheck>(block)});
        } catch (const V3Error& error) {
            r.problem = error.what();
        }
        result.signatures.push_back(std::move(r));
    }
    const auto feedSigned = [&](std::string_view file, const V3ByteSink& also) {
        // operator[] gives an empty list when no signature signs the file, so the bytes are then
        // read only for also.
        auto& checks = pending[std::string(file)];
        const V3Entry* entry = zip.find(file);
        if (!entry || entry->folder) {
            // The missing file is reported on each of its signatures, and the checks are dropped
            // so that settle leaves those results as they are.
            for (PendingSignature& p : checks) {
                result.signatures[p.result].problem = std::string(file) + " is missing";
                p.check.reset();
            }
            return false;
        }
        zip.read(*entry, [&](const char* data, std::size_t size) {
            for (PendingSignature& p : checks) {
                p.check->update(data, size);
            }
            if (also) {
                also(data, size);
            }
        });
        return true;
    };
    const auto settle = [&](std::string_view file) {
        // Each remaining check is finished once, and its outcome replaces the signer and algorithm
        // taken from the parsed block.
        for (PendingSignature& p : pending[std::string(file)]) {
            if (!p.check) {
                continue;
            }
            const V3SignatureCheck::Outcome o = p.check->finish();
            V3SignatureResult& r = result.signatures[p.result];
            r.valid = o.valid;
            r.algorithm = o.algorithm;
            r.subject = o.subject;
            r.problem = o.problem;
        }
    };

    // VEOContent.xml is read once: parsed, and fed to its signatures.
    V3ContentReader reader;
    std::string contentProblem;
    V3Content content;
    feedSigned(v3::kContentFile, [&](const char* data, std::size_t size) {
        // After the first parse error the parser is fed no more, but the signature checks still
        // receive every byte.
        if (contentProblem.empty()) {
            try {
                reader.feed(data, size);
            } catch (const V3Error& e) {
                contentProblem = e.what();
            }
        }
    });
    // Signature results do not depend on whether the listing parses.
    settle(v3::kContentFile);
    if (contentProblem.empty()) {
        try {
            content = reader.finish();
        } catch (const V3Error& e) {
            contentProblem = e.what();
        }
    }
    if (!feedSigned(v3::kHistoryFile, {})) {
        result.problems.push_back(std::string(v3::kHistoryFile) + " is missing.");
    }
    settle(v3::kHistoryFile);
    bool contentSigned = false;
    bool historySigned = false;
    // Counted over all signature files, parsed or not, since signs is set before parsing.
    for (const V3SignatureResult& s : result.signatures) {
        contentSigned = contentSigned || s.signs == v3::kContentFile;
        historySigned = historySigned || s.signs == v3::kHistoryFile;
    }
    if (!contentSigned) {
        result.problems.push_back("The object has no VEOContentSignature file.");
    }
    if (!historySigned) {
        result.problems.push_back("The object has no VEOHistorySignature file.");
    }
    // Without a listing no content file can be matched, so the file results stay empty.
    if (!contentProblem.empty()) {
        result.problems.push_back(contentProblem + " Its content files are not checked.");
        return result;
    }

    result.hashAlgorithm = content.hashAlgorithm;
    const auto hash = v3::hashAlgorithmNamed(content.hashAlgorithm);
    // An unknown algorithm is one problem for the whole object; the listed files below are still
    // reported, each as not checked.
    if (!hash) {
        result.problems.push_back("VEOContent.xml names the hash algorithm \"" +
                                  engine::escapeControls(content.hashAlgorithm) +
                                  "\", which is not one of SHA-1, SHA-256, SHA-384, SHA-512.");
    }
    // What each listed path must hash to; a path listed twice must match both.
    // The listing is not needed past this: its strings move here, so a large object is held
    // once.
    std::map<std::string, std::vector<std::string>, std::less<>> expected;
    for (V3InformationObject& o : content.objects) {
        for (V3Piece& p : o.pieces) {
            for (V3ContentFile& f : p.files) {
                // Moving empties the listing's strings; content is reset next to free what
                // remains.
                expected[std::move(f.path)].push_back(std::move(f.hash));
            }
        }
    }
    content = V3Content();
    const std::size_t digestSize = hash ? static_cast<std::size_t>(EVP_MD_get_size(hash->md())) : 0;
    ContentHasher hasher;
    // Views into expected's keys, which std::map never moves, so they stay valid while expected
    // lives.
    std::set<std::string_view> seen;
    for (const V3Entry& e : zip.entries()) {
        if (e.folder || isV3StandardFile(e.name)) {
            continue;
        }
        // Asked before each content file. The results gathered so far are kept, and
        // listed-but-missing paths are not reported for a stopped run.
        if (stopRequested && stopRequested()) {
            result.stopped = true;
            return result;
        }
        V3FileResult r;
        r.path = e.name;
        const auto it = expected.find(e.name);
        if (it == expected.end()) {
            r.problem = "in the zip but not listed in VEOContent.xml";
            result.files.push_back(std::move(r));
            continue;
        }
        seen.insert(it->first);
        if (!hash) {
            r.problem = "not checked: the hash algorithm is unknown";
            result.files.push_back(std::move(r));
            continue;
        }
        try {
            const std::string digest = hasher.digest(zip, e, hash->md());
            r.ok = true;
            for (const std::string& recorded : it->second) {
                const std::string bytes = decodedHash(recorded);
                // SHA-256 gives 32 bytes, so a recorded value must decode to 32 bytes. With
                // several recorded values, the problem of the last failing one is kept.
                if (bytes.size() != digestSize) {
                    r.problem = "the recorded hash value is " + std::to_string(bytes.size()) +
                                " bytes long; " + std::string(hash->name) + " gives " +
                                std::to_string(digestSize);
                    r.ok = false;
                } else if (bytes != digest) {
                    r.problem = "its " + std::string(hash->name) +
                                " does not match VEOContent.xml (recorded " +
                                engine::escapeControls(recorded) + ", found " +
                                v3::encodeBase64(digest) + ")";
                    r.ok = false;
                }
            }
        } catch (const V3Error& error) {
            // A read or hash failure marks only this file.
            r.ok = false;
            r.problem = error.what();
        }
        result.files.push_back(std::move(r));
    }
    for (const auto& [path, hashes] : expected) {
        if (seen.count(path) == 0) {
            V3FileResult r;
            r.path = path;
            // A non-empty reason explains why no zip entry could carry that path name.
            const std::string why = v3EntryNameProblem(path);
            r.problem = why.empty() ? "listed in VEOContent.xml but not in the zip"
                                    : "listed in VEOContent.xml, but its path name " + why;
            result.files.push_back(std::move(r));
        }
    }
    return result;
}

}  // namespace vel::vers
