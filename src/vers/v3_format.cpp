/*
 * Provides the algorithm tables and Base64 helpers that VERS V3 readers and writers share. Each
 * algorithm lookup scans a fixed table of four entries and compares names exactly, including case.
 * Signature file names must pass a strict prefix, digits and suffix test. Base64 encoding goes
 * through OpenSSL, while decoding is done by hand so that white space is skipped and any malformed
 * input gives nullopt.
 */
#include "vers/v3_format.h"

#include <array>
#include <cstdint>

namespace vel::vers::v3 {

namespace {

constexpr std::array<HashAlgorithm, 4> kHashes{{
    {"SHA-1", EVP_sha1},
    {"SHA-256", EVP_sha256},
    {"SHA-384", EVP_sha384},
    {"SHA-512", EVP_sha512},
}};

constexpr std::array<SignatureAlgorithm, 4> kSignatures{{
    {"SHA1withRSA", "RSA with SHA-1", EVP_sha1},
    {"SHA256withRSA", "RSA with SHA-256", EVP_sha256},
    {"SHA384withRSA", "RSA with SHA-384", EVP_sha384},
    {"SHA512withRSA", "RSA with SHA-512", EVP_sha512},
}};

// True only for the prefix, then a number of one to nine digits with no leading zero, then ".xml".
// So "VEOContentSignature12.xml" passes, while "VEOContentSignature01.xml" and
// "VEOContentSignature.xml" fail; the size test is what forces the number to have at least one
// character.
bool numbered(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() + kSignatureSuffix.size() ||
        name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - kSignatureSuffix.size()) != kSignatureSuffix) {
        return false;
    }
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - kSignatureSuffix.size());
    if (digits.empty() || digits.size() > 9 || digits.front() == '0') {
        return false;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
    // Four characters are reserved for every started group of three bytes, so 5 bytes take 4 * (7
    // / 3) = 8; the resize keeps only the count OpenSSL reports written.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    int padding = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else if (c == '=') {
            ++padding;
            continue;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        } else {
            return std::nullopt;
        }
        if (padding > 0) {
            return std::nullopt;  // text after the padding
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<char>((bits >> 16) & 0xff));
            out.push_back(static_cast<char>((bits >> 8) & 0xff));
            out.push_back(static_cast<char>(bits & 0xff));
            bits = 0;
            count = 0;
        }
    }
    // A single leftover character carries only six bits and cannot make a byte. Padding must
    // complete a group, so "TWE=" (three characters, one pad) passes and "AAAA==" fails. Unpadded
    // final groups of two or three characters are accepted.
    if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4)) {
        return std::nullopt;
    }
    if (count == 2) {
        out.push_back(static_cast<char>((bits >> 4) & 0xff));
    } else if (count == 3) {
        out.push_back(static_cast<char>((bits >> 10) & 0xff));
        out.push_back(static_cast<char>((bits >> 2) & 0xff));
    }
    return out;
}

std::optional<HashAlgorithm> hashAlgorithmNamed(std::string_view name) {
    for (const HashAlgorithm& h : kHashes) {
        if (h.name == name) {
            return h;
        }
    }
    return std::nullopt;
}

std::optional<SignatureAlgorithm> signatureAlgorithmNamed(std::string_view name) {
    for (const SignatureAlgorithm& s : kSignatures) {
        if (s.name == name) {
            return s;
        }
    }
    return std::nullopt;
}

std::string_view signedFileOf(std::string_view name) {
    if (numbered(name, kContentSignaturePrefix)) {
        return kContentFile;
    }
    if (numbered(name, kHistorySignaturePrefix)) {
        return kHistoryFile;
    }
    return {};
}

}  // namespace vel::vers::v3
