/*
 * Zip-style AES encryption with authentication, built on OpenSSL. The constructor derives an AES
 * key, an HMAC key and a password verifier from the password and salt using PBKDF2-HMAC-SHA1.
 * crypt runs AES in counter mode by encrypting little-endian counter blocks with ECB, carrying
 * unused keystream across calls. The HMAC-SHA1 always covers the ciphertext, whichever direction
 * runs. One object serves one stream: call encrypt or decrypt on successive chunks, then authCode
 * once at the end.
 */
#include "engine/zip_aes.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace vel::engine {

namespace {

constexpr int kKeyRounds = 1000;
constexpr std::size_t kBlock = 16;
// Keystream made per call into the library: large enough that the call costs nothing.
constexpr std::size_t kKeystreamBlocks = 512;

// Every failed library call in this file ends here, with the step's name in the message.
[[noreturn]] void cryptoFailure(const char* what) {
    throw std::runtime_error(std::string("The crypto library failed: ") + what);
}

}  // namespace

struct ZipAesCipher::State {
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* macContext = nullptr;
    // The counter is pre-incremented, so the first block uses 1.
    std::uint64_t counter = 0;  // the last counter value used
    alignas(16) unsigned char counters[kKeystreamBlocks * kBlock]{};
    alignas(16) unsigned char keystream[kKeystreamBlocks * kBlock]{};
    // Starting full makes the first crypt call generate keystream.
    std::size_t keystreamUsed = sizeof keystream;  // nothing left over

    // The OpenSSL free functions accept null, so a partly built State can be destroyed. Because
    // state_ is built first, a throw from the constructor still frees it.
    ~State() {
        EVP_MAC_CTX_free(macContext);
        EVP_MAC_free(mac);
        EVP_CIPHER_CTX_free(cipher);
    }
};

ZipAesCipher::ZipAesCipher(std::string_view password, const unsigned char* salt, int strength)
    : state_(std::make_unique<State>()) {
    if (strength < 1 || strength > 3) {
        throw std::invalid_argument("AES strength must be 1, 2 or 3");
    }
    // Strengths 1, 2 and 3 give keys of 16, 24 and 32 bytes, matching the AES variants chosen
    // below.
    const std::size_t keySize = 8 + 8 * static_cast<std::size_t>(strength);
    // The array is sized for the largest strength; only derivedSize bytes of it are filled.
    unsigned char derived[2 * 32 + kVerifierSize];
    const std::size_t derivedSize = 2 * keySize + kVerifierSize;
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                          static_cast<int>(saltSize(strength)), kKeyRounds, EVP_sha1(),
                          static_cast<int>(derivedSize), derived) != 1) {
        cryptoFailure("key derivation");
    }
    // The derived bytes are laid out as the AES key, then the HMAC key, then the verifier.
    std::memcpy(verifier_.data(), derived + 2 * keySize, kVerifierSize);

    const EVP_CIPHER* ecb = strength == 1   ? EVP_aes_128_ecb()
                            : strength == 2 ? EVP_aes_192_ecb()
                                            : EVP_aes_256_ecb();
    state_->cipher = EVP_CIPHER_CTX_new();
    if (state_->cipher == nullptr ||
        EVP_EncryptInit_ex(state_->cipher, ecb, nullptr, derived, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(state_->cipher, 0) != 1) {
        cryptoFailure("cipher set-up");
    }
    state_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    state_->macContext = state_->mac != nullptr ? EVP_MAC_CTX_new(state_->mac) : nullptr;
    // A writable array, because OSSL_PARAM_construct_utf8_string takes a non-const char pointer.
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_END};
    if (state_->macContext == nullptr ||
        EVP_MAC_init(state_->macContext, derived + keySize, keySize, params) != 1) {
        cryptoFailure("authentication set-up");
    }
    // The key material is wiped from the stack once both contexts hold their own copies.
    OPENSSL_cleanse(derived, sizeof derived);
}

ZipAesCipher::~ZipAesCipher() = default;

std::vector<unsigned char> ZipAesCipher::randomSalt(int strength) {
    std::vector<unsigned char> salt(saltSize(strength));
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        cryptoFailure("random salt");
    }
    return salt;
}

void ZipAesCipher::crypt(const unsigned char* in, unsigned char* out, std::size_t size) {
    State& s = *state_;
    while (size > 0) {
        if (s.keystreamUsed == sizeof s.keystream) {
            // Counter blocks: a 64-bit little-endian count in the first 8 bytes, zeros after.
            for (std::size_t i = 0; i < kKeystreamBlocks; ++i) {
                std::uint64_t c = ++s.counter;
                if constexpr (std::endian::native == std::endian::little) {
                    std::memcpy(&s.counters[i * kBlock], &c, 8);
                } else {
                    for (std::size_t b = 0; b < 8; ++b, c >>= 8) {
                        s.counters[i * kBlock + b] = static_cast<unsigned char>(c);
                    }
                }
            }
            int produced = 0;
            if (EVP_EncryptUpdate(s.cipher, s.keystream, &produced, s.counters,
                                  static_cast<int>(sizeof s.counters)) != 1 ||
                produced != static_cast<int>(sizeof s.keystream)) {
                cryptoFailure("encryption");
            }
            s.keystreamUsed = 0;
        }
        // Keystream left over from one call is used by the next, so any split of the data into
        // chunks gives the same bytes. Each refill makes 512 × 16 = 8192 bytes.
        const std::size_t n = std::min(size, sizeof s.keystream - s.keystreamUsed);
        const unsigned char* k = s.keystream + s.keystreamUsed;
        std::size_t i = 0;
        // A word at a time: the byte loop costs more than making the keystream.
        for (; i + 8 <= n; i += 8) {
            std::uint64_t word = 0;
            std::uint64_t key = 0;
            // memcpy keeps the word loads and stores free of alignment requirements on in and out.
            std::memcpy(&word, in + i, 8);
            std::memcpy(&key, k + i, 8);
            word ^= key;
            std::memcpy(out + i, &word, 8);
        }
        for (; i < n; ++i) {
            out[i] = static_cast<unsigned char>(in[i] ^ k[i]);
        }
        in += n;
        out += n;
        size -= n;
        s.keystreamUsed += n;
    }
}

void ZipAesCipher::authenticate(const unsigned char* encrypted, std::size_t size) {
    if (EVP_MAC_update(state_->macContext, encrypted, size) != 1) {
        cryptoFailure("authentication");
    }
}

void ZipAesCipher::encrypt(unsigned char* data, std::size_t size) {
    crypt(data, data, size);
    // The MAC is taken over the ciphertext just produced.
    authenticate(data, size);
}

void ZipAesCipher::decrypt(unsigned char* data, std::size_t size) {
    // Slices small enough that the decryption finds them still in the nearest cache.
    constexpr std::size_t kSlice = 32 * 1024;
    for (std::size_t at = 0; at < size; at += kSlice) {
        const std::size_t n = std::min(kSlice, size - at);
        // The MAC is taken before the in-place decryption overwrites the ciphertext.
        authenticate(data + at, n);
        crypt(data + at, data + at, n);
    }
}

std::array<unsigned char, ZipAesCipher::kAuthCodeSize> ZipAesCipher::authCode() {
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    if (EVP_MAC_final(state_->macContext, mac, &length, sizeof mac) != 1 ||
        length < kAuthCodeSize) {
        // The full HMAC-SHA1 is truncated to its first kAuthCodeSize bytes.
        cryptoFailure("authentication");
    }
    std::array<unsigned char, kAuthCodeSize> code{};
    std::memcpy(code.data(), mac, kAuthCodeSize);
    return code;
}

}  // namespace vel::engine
