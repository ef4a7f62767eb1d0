/*
 * Computes SHA-256 through OpenSSL's EVP digest interface. A Sha256 owns one EVP context behind a
 * private State; update() feeds it bytes in any pieces, and hex() finalises it once.
 * sha256OfFile() feeds a whole file through a kIoBufferSize buffer.
 */
#include "engine/sha256.h"

#include <openssl/evp.h>

#include <vector>

#include "engine/errors.h"
#include "engine/file_io.h"

namespace fs = std::filesystem;

namespace vel::engine {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(new State) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
        // No destructor runs after a throwing constructor, so the context and the State are freed
        // here; EVP_MD_CTX_free accepts the null context left by a failed allocation.
        EVP_MD_CTX_free(state_->context);
        delete state_;
        throw VelError("SHA-256 is not available.");
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(state_->context);
    delete state_;
}

void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(state_->context, data, size);
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble comes first: byte 0xA7 becomes "a7", so a 32-byte digest gives 64
        // characters.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

std::string sha256OfFile(const fs::path& path) {
    Sha256 digest;
    InputFile in(path);
    std::vector<char> buffer(kIoBufferSize);
    while (const std::size_t n = in.read(buffer.data(), buffer.size())) {
        digest.update(buffer.data(), n);
    }
    return digest.hex();
}

}  // namespace vel::engine
