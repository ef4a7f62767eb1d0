#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vel::engine {

// The AES protection of a zip entry as the zip AES format defines it: keys from the password by
// PBKDF2-HMAC-SHA1 (1000 rounds), AES in counter mode with a little-endian counter starting at
// 1, and the first 10 bytes of an HMAC-SHA1 of the encrypted data as the authentication code.
// The stored data are salt, 2-byte password verifier, encrypted data, authentication code.
// Whole runs of data are processed at once: the keystream for many blocks comes from one call
// into the crypto library.
class ZipAesCipher {
  public:
    // Strength 1, 2 or 3 (AES-128, -192, -256).
    static std::size_t saltSize(int strength) { return 4 + 4 * static_cast<std::size_t>(strength); }
    static constexpr std::size_t kVerifierSize = 2;
    static constexpr std::size_t kAuthCodeSize = 10;

    // Derives the keys; throws std::runtime_error when the crypto library fails.
    ZipAesCipher(std::string_view password, const unsigned char* salt, int strength);
    ~ZipAesCipher();
    ZipAesCipher(const ZipAesCipher&) = delete;
    ZipAesCipher& operator=(const ZipAesCipher&) = delete;

    // A fresh random salt for `strength`.
    static std::vector<unsigned char> randomSalt(int strength);

    const std::array<unsigned char, kVerifierSize>& verifier() const { return verifier_; }

    // Encrypts in place and adds the result to the authentication code.
    void encrypt(unsigned char* data, std::size_t size);
    // Adds the data to the authentication code and decrypts them in place.
    void decrypt(unsigned char* data, std::size_t size);

    // The two halves on their own, for a reader that runs them on pieces of its own choosing:
    // they share no state, so one thread may run each at the same time. Both take the encrypted
    // data in order. `crypt` writes to `out`, which may be `in`.
    void crypt(const unsigned char* in, unsigned char* out, std::size_t size);
    void authenticate(const unsigned char* encrypted, std::size_t size);

    // The authentication code of everything authenticated so far; ends the cipher.
    std::array<unsigned char, kAuthCodeSize> authCode();

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::array<unsigned char, kVerifierSize> verifier_{};
};

}  // namespace vel::engine
