#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"

namespace vel::vers {

// A VERS V2 object that cannot be read: cut off, not well-formed where the reader looks, or
// beyond the reader's bounds.
class VersError : public engine::VelError {
  public:
    using engine::VelError::VelError;
};

// One vers:DocumentData of the object. A pointer entry carries no data of its own: it stands
// for the DocumentData of an earlier revision named by `pointsTo`.
struct V2Document {
    std::string name;              // last component of vers:SourceFileIdentifier
    std::string sourceIdentifier;  // vers:SourceFileIdentifier as written, trimmed
    std::string id;                // vers:id of the DocumentData
    std::string pointsTo;          // vers:forContentsSeeElement, empty for a data entry
    std::uint64_t size = 0;        // decoded bytes (the target's for a pointer entry)
    int revision = 1;              // 1 is the original, each vers:ModifiedVEO adds one
    bool resolved = true;          // false for a pointer entry whose target is missing
    bool nestedObject = false;     // the DocumentData holds a whole VEO rather than Base64
    std::size_t target = 0;        // index of the entry a resolved pointer stands for
    std::string problem;           // damage in its data (with its line in the file); empty if sound
};

enum class SignatureKind { Signature, Lock };

struct SignatureCheck {
    std::string label;  // vers:id of the block, or "signature N" in file order
    SignatureKind kind = SignatureKind::Signature;
    int revision = 1;
    std::string algorithm;  // "RSA with SHA-512", or the identifier as written when unknown
    std::string subject;    // the signer's certificate subject (vers:Signer without one)
    bool valid = false;
    std::string problem;  // why it is not valid
};

struct V2Object {
    std::string objectType;  // vers:ObjectType of the outermost signed object ("Record", "File")
    std::string version;     // vers:Version of the outermost object
    int revisions = 1;
    std::vector<V2Document> documents;
    std::vector<SignatureCheck> signatures;  // filled when asked to verify
};

// Receives each data entry's decoded bytes, in file order.
class DocumentSink {
  public:
    virtual ~DocumentSink() = default;
    virtual void begin(std::size_t index, const V2Document& document) = 0;
    virtual void write(const unsigned char* data, std::size_t size) = 0;
    virtual void end(std::size_t index) = 0;
};

// Fills `data` with up to `size` bytes; 0 only at the end.
using ByteSource = std::function<std::size_t(char* data, std::size_t size)>;

struct ReadOptions {
    bool verifySignatures = false;
    DocumentSink* sink = nullptr;  // decode the documents into it (else they are only measured)
};

V2Object readV2(const ByteSource& source, const ReadOptions& options = {});
V2Object readV2File(const std::filesystem::path& path, const ReadOptions& options = {});

// True for an object made by other tools to V2: version "2.x", or vers:id attributes on its
// encoding elements. Our own VEO records (version 1.2, bare tags) are not. Reads only the head.
bool isVersV2(const ByteSource& source);
bool isVersV2File(const std::filesystem::path& path);

// The file name in a source identifier: its last component, "\" and "/" both separators.
std::string lastPathComponent(std::string_view identifier);

}  // namespace vel::vers
