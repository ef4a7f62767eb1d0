#pragma once
// The signature files of a VERS V3 object (VEOContentSignatureN.xml, VEOHistorySignatureN.xml):
// read, and checked over the exact bytes of the file each signs.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vel::vers {

struct V3SignatureBlock {
    std::string version;
    std::string algorithm;  // as written, trimmed: "SHA512withRSA"
    std::string dateTime;
    std::string signer;                     // vers:Signer, trimmed
    std::string signatureText;              // Base64 without white space
    std::vector<std::string> certificates;  // Base64 without white space, signer's first
};

// The largest signature file read: a certificate chain is a few kilobytes.
inline constexpr std::size_t kMaxV3SignatureFile = 1 << 20;

// Throws V3Error for a file that is not well-formed or whose root is no vers:SignatureBlock.
V3SignatureBlock parseV3Signature(std::string_view xml);

// Checks one signature as the bytes it signs stream past. Never throws for a signature that
// does not hold: `finish` says why.
class V3SignatureCheck {
  public:
    explicit V3SignatureCheck(const V3SignatureBlock& block);
    ~V3SignatureCheck();
    V3SignatureCheck(const V3SignatureCheck&) = delete;
    V3SignatureCheck& operator=(const V3SignatureCheck&) = delete;

    void update(const char* data, std::size_t size);

    struct Outcome {
        bool valid = false;
        std::string algorithm;  // "RSA with SHA-512", or as written when unknown
        std::string subject;    // the signing certificate's subject, else the vers:Signer text
        std::string problem;
    };
    Outcome finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vel::vers
