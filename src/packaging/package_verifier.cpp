/*
 * Checks that a package's entries decode to what they record, taking entries either from the open
 * document or streamed from the package file. Each entry goes to verifyEntry, which decodes its
 * data block into a SHA-256 and compares that with the recorded fixity. Plain blocks are
 * base64-decoded; other blocks are decoded, then unzipped with the password. Each outcome goes
 * through `report`, and a package-wide problem is reported as an extra line named "-" that counts
 * as one failure.
 */
#include "packaging/package_verifier.h"

#include <vector>

#include "engine/base64_block.h"
#include "engine/file_io.h"
#include "engine/zip_step.h"
#include "packaging/fixity.h"
#include "packaging/package_entries.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

// Decodes an encoded-block file straight into a SHA-256 digest.
std::string sha256OfDecodedBlock(const fs::path& block) {
    Sha256 digest;
    engine::InputFile in(block);
    std::vector<char> text(engine::kIoBufferSize);
    // Four base64 characters decode to three bytes, so a full read of kIoBufferSize characters
    // yields at most kIoBufferSize/4*3 bytes (4096 characters give at most 3072); kDecodeSlack and
    // 4 more bytes are added as headroom.
    std::vector<unsigned char> bytes(engine::kIoBufferSize / 4 * 3 + engine::kDecodeSlack + 4);
    engine::Base64BlockReader reader;
    while (const std::size_t n = in.read(text.data(), text.size())) {
        digest.update(bytes.data(), reader.feed(text.data(), n, bytes.data()));
    }
    // finish() hands over the bytes left after the last feed; without it the digest would miss the
    // block's tail.
    digest.update(bytes.data(), reader.finish(bytes.data()));
    return digest.hex();
}

// A decompression sink that hashes the bytes instead of storing them; hex() stays empty until
// commit() runs.
class DigestOutput : public engine::PlainOutput {
  public:
    void write(const char* data, std::size_t size) override { digest_.update(data, size); }
    void commit() override { hex_ = digest_.hex(); }
    const std::string& hex() const { return hex_; }

  private:
    Sha256 digest_;
    std::string hex_;
};

std::string sha256OfCompressedBlock(const fs::path& block, const std::string& password) {
    engine::AnonymousFile archive;
    // The base64 text is first decoded into a scratch archive, since DecompressFile works on a
    // file path; the unzipped content only reaches the digest.
    engine::decodeBlockToScratch(block, archive.path());
    DigestOutput digest;
    const engine::StepResult unzipped = engine::DecompressFile(archive.path(), digest, password);
    // A failed unzip becomes a VelError, which verifyEntry turns into the entry's problem.
    if (!unzipped.ok) {
        throw engine::VelError("Decoding failed (code " + std::to_string(unzipped.code) +
                               "): " + unzipped.message);
    }
    return digest.hex();
}

// One entry's check; `packageDamaged` when the package as a whole cannot be trusted.
VerifiedFile verifyEntry(const PackageEntry& entry, bool packageDamaged,
                         const std::string& password) {
    VerifiedFile result;
    result.identifier = entry.identifier;
    std::error_code ec;
    try {
        if (!entry.problem.empty()) {
            throw engine::VelError(entry.problem);
        }
        // Extraction trusts no entry of such a package, and neither does verify.
        if (packageDamaged) {
            throw engine::VelError("Not checked: the package as a whole is damaged.");
        }
        if (!fs::is_regular_file(entry.dataFile, ec)) {
            throw engine::VelError("The package holds no data for this file.");
        }
        // Only kStoredPlain is hashed straight from the decoded block; any other mark, protected
        // or not, is unzipped with the password first.
        const std::string actual = entry.mark == kStoredPlain
                                       ? sha256OfDecodedBlock(entry.dataFile)
                                       : sha256OfCompressedBlock(entry.dataFile, password);
        // Without a recorded fixity, decoding alone makes the entry ok and fixityChecked stays
        // false.
        if (entry.fixity) {
            result.fixityChecked = true;
            if (actual != *entry.fixity) {
                throw engine::VelError("SHA-256 mismatch: recorded " + *entry.fixity +
                                       ", decoded " + actual);
            }
        }
        result.ok = true;
    } catch (const engine::Base64Error& e) {
        result.problem = std::string("Decoding failed: ") + e.what();
    } catch (const std::exception& e) {
        result.problem = e.what();
    }
    return result;
}

}  // namespace

std::size_t verifyOpenPackage(const editor::DocumentSession& session, const std::string& password,
                              const std::function<void(const VerifiedFile&)>& report,
                              const std::function<bool()>& stopRequested) {
    const PackageReading reading = readPackageEntries(session);
    std::size_t failed = 0;
    if (!reading.problem.empty()) {
        // The package-wide problem is reported once before the entries; each entry is still
        // reported, as "Not checked".
        report({"-", false, false, reading.problem});
        ++failed;
    }
    for (const PackageEntry& entry : reading.entries) {
        // The stop is tested before each entry, so the count covers only entries already reported.
        if (stopRequested && stopRequested()) {
            break;
        }
        const VerifiedFile result = verifyEntry(entry, !reading.problem.empty(), password);
        if (!result.ok) {
            ++failed;
        }
        report(result);
    }
    return failed;
}

std::optional<std::size_t> verifyPackageFile(const fs::path& package,
                                             const PackageStreamOptions& options,
                                             const std::string& password,
                                             const std::function<void(const VerifiedFile&)>& report,
                                             const std::function<bool()>& stopRequested) {
    // The package's own fault is told first, and is known only at its end: a first reading
    // without data finds it. It asks for a stop at each entry, as opening the package does; a
    // stop there is left to the opener to report.
    const PackageStreamResult survey = streamPackageEntries(
        package, options, false,
        [&stopRequested](const PackageEntry&) { return !(stopRequested && stopRequested()); });
    // No result means the caller must open the package instead, or the user stopped during the
    // survey.
    if (!survey.streamed || survey.stopped) {
        return std::nullopt;
    }
    std::size_t failed = 0;
    if (!survey.problem.empty()) {
        report({"-", false, false, survey.problem});
        ++failed;
    }
    // Counts entries verified in the second pass, to compare with the survey's count.
    std::size_t seen = 0;
    PackageStreamResult read;
    try {
        read = streamPackageEntries(package, options, true, [&](const PackageEntry& entry) {
            if (stopRequested && stopRequested()) {
                return false;
            }
            ++seen;
            const VerifiedFile result = verifyEntry(entry, !survey.problem.empty(), password);
            if (!result.ok) {
                ++failed;
            }
            report(result);
            return true;
        });
    } catch (const std::exception& e) {
        // A failure of the streaming itself ends the check; entries reported before it keep their
        // counts, and the fault adds one.
        report({"-", false, false, e.what()});
        return failed + 1;
    }
    // The second pass must match the survey. For example, a survey of 5 entries followed by an
    // unstopped pass that sees 4 means the file changed. A stopped pass saw fewer entries on
    // purpose and is not compared.
    if (!read.stopped &&
        (!read.streamed || read.problem != survey.problem || seen != survey.entries)) {
        report({"-", false, false, "The package changed while it was read."});
        ++failed;
    }
    return failed;
}

}  // namespace vel::packaging
