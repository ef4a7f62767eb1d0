#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel::vers {

enum class V3HashAlgorithm { Sha256, Sha512 };

// A signer's RSA key and certificate chain, read from a PKCS#12 file. The key stays in OpenSSL's
// memory only as long as the object lives.
class V3SigningKey {
  public:
    // Throws VelError when the file cannot be read, the password does not open it, or the key
    // is not RSA. The password is the caller's to wipe.
    static V3SigningKey load(const std::filesystem::path& file, const std::string& password);
    ~V3SigningKey();
    V3SigningKey(V3SigningKey&&) noexcept;
    V3SigningKey& operator=(V3SigningKey&&) noexcept;

    // The certificate's subject, as the object's Signer element names it.
    const std::string& signer() const;
    // The RSA signature (PKCS#1 v1.5) of `data` with the given digest.
    std::string sign(const std::string& data, V3HashAlgorithm hash) const;
    // Base64 DER certificates, the signer's first, then the rest of the chain the file holds.
    const std::vector<std::string>& certificates() const;

  private:
    struct State;
    explicit V3SigningKey(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Where a piece's bytes go: written in order, hashed and stored as they pass.
class V3ContentSink {
  public:
    virtual ~V3ContentSink() = default;
    virtual void write(const char* data, std::size_t size) = 0;
};

// One content file of the object: its label, its path name inside the object's folder, the
// most it can hold when that is known, and what writes its bytes (in one call, which throws
// VelError on failure). `prepare`, when set, runs just before the piece is written and gives
// the size hint in place of `sizeHint`.
struct V3PieceToWrite {
    std::string label;
    std::string pathName;
    std::optional<std::uint64_t> sizeHint;
    std::function<std::optional<std::uint64_t>()> prepare;
    std::function<void(V3ContentSink&)> produce;
};

struct V3ObjectSpec {
    // Name/value pairs in order: the AGLS names map to their terms, others keep their names
    // under the object's own terms.
    std::vector<std::pair<std::string, std::string>> metadata;
    std::vector<V3PieceToWrite> pieces;
    V3HashAlgorithm hash = V3HashAlgorithm::Sha512;
    std::string eventDescription;
    std::string initiator;
    const std::vector<V3SigningKey>* keys = nullptr;
    // Told of each piece whose file is of no long-term format the record office accepts.
    std::function<void(const std::string&)> notice;
};

// Whether a content file's extension is one of the record office's long-term formats.
bool hasLongTermFormat(std::string_view pathName);

// The folder every entry of an object written to `target` sits in: its file name less ".zip".
std::string v3FolderName(const std::filesystem::path& target);

// The names of the metadata that every object must have (Title, Creator, Date) that `metadata`
// lacks or leaves empty; the identifier is made up when missing.
std::vector<std::string> missingV3Metadata(
    const std::vector<std::pair<std::string, std::string>>& metadata);

// The text of VEOContent.xml (tested on its own, and written by writeV3Object) for pieces whose
// Base64 hash values are given in order.
std::string v3ContentXml(const V3ObjectSpec& spec, const std::vector<std::string>& hashes);
std::string v3HistoryXml(const V3ObjectSpec& spec, const std::string& dateTime);

// Writes the object: content files first, each streamed once through its hash, then
// VEOContent.xml, VEOHistory.xml, the readme and one content and one history signature per key.
// The zip is written under a scratch name beside `target` and renamed over it only when whole;
// on any failure or a stop nothing is left at `target` that was not there. Throws VelError;
// SilentStop-derived StopRequested when `stopRequested` says so between or inside pieces.
void writeV3Object(const std::filesystem::path& target, const V3ObjectSpec& spec,
                   const std::function<bool()>& stopRequested = {});

// The readme every object carries, as the record office publishes it.
std::string v3Readme();

}  // namespace vel::vers
