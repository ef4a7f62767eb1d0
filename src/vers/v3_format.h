#pragma once
// What a VERS V3 object is made of, shared by its reader and its writer: the fixed file names
// inside the object's folder, the namespace, and the algorithm names as the format writes them.

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <string_view>

namespace vel::vers::v3 {

inline constexpr std::string_view kNamespace = "http://www.prov.vic.gov.au/VERS";
inline constexpr std::string_view kFolderSuffix = ".veo";
inline constexpr std::string_view kZipSuffix = ".veo.zip";
inline constexpr std::string_view kContentFile = "VEOContent.xml";
inline constexpr std::string_view kHistoryFile = "VEOHistory.xml";
inline constexpr std::string_view kReadmeFile = "VEOReadme.txt";
inline constexpr std::string_view kContentSignaturePrefix = "VEOContentSignature";
inline constexpr std::string_view kHistorySignaturePrefix = "VEOHistorySignature";
inline constexpr std::string_view kSignatureSuffix = ".xml";
inline constexpr std::string_view kVersion = "3.0";

// A hash algorithm as VEOContent.xml names it ("SHA-256"), with its digest.
struct HashAlgorithm {
    std::string_view name;
    const EVP_MD* (*md)();
};
std::optional<HashAlgorithm> hashAlgorithmNamed(std::string_view name);

// A signature algorithm as a signature file names it ("SHA256withRSA"): RSA with the digest.
struct SignatureAlgorithm {
    std::string_view name;
    std::string_view shown;  // "RSA with SHA-256"
    const EVP_MD* (*md)();
};
std::optional<SignatureAlgorithm> signatureAlgorithmNamed(std::string_view name);

// The file a signature file signs ("VEOContent.xml" for "VEOContentSignature2.xml"), or empty
// when `name` is no signature file's name (the number is one or more digits, no leading zero).
std::string_view signedFileOf(std::string_view name);

// Base64 as the format writes hash values and signatures: one line, padded. Decoding skips
// white space and gives nullopt for anything else that is no Base64.
std::string encodeBase64(std::string_view bytes);
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace vel::vers::v3
