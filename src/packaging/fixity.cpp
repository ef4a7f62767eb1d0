#include "packaging/fixity.h"

#include <openssl/evp.h>

#include <vector>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/package_tags.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

constexpr std::string_view kFixityPrefix = "sha256=\"";

bool isLowerHex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(new State) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(state_->context);
        delete state_;
        throw engine::VelError("SHA-256 is not available.");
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
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

std::string sha256OfFile(const fs::path& path) {
    Sha256 digest;
    engine::InputFile in(path);
    std::vector<char> buffer(engine::kIoBufferSize);
    while (const std::size_t n = in.read(buffer.data(), buffer.size())) {
        digest.update(buffer.data(), n);
    }
    return digest.hex();
}

std::optional<std::string> parseFixityData(std::string_view data) {
    if (data.size() != kFixityPrefix.size() + 64 + 1 || !data.starts_with(kFixityPrefix) ||
        data.back() != '"') {
        return std::nullopt;
    }
    const std::string_view digest = data.substr(kFixityPrefix.size(), 64);
    if (!isLowerHex(digest)) {
        return std::nullopt;
    }
    return std::string(digest);
}

std::optional<std::string> recordedFixity(pugi::xml_node entry) {
    for (pugi::xml_node child : entry.children()) {
        if (child.type() == pugi::node_pi && std::string_view(child.name()) == kFixityTarget) {
            return parseFixityData(child.value());
        }
    }
    return std::nullopt;
}

void setFixity(pugi::xml_node entry, const std::string& sha256) {
    const std::string data = std::string(kFixityPrefix) + sha256 + "\"";
    pugi::xml_node compression;
    for (pugi::xml_node child : entry.children()) {
        if (child.type() != pugi::node_pi) {
            continue;
        }
        if (std::string_view(child.name()) == kFixityTarget) {
            child.set_value(data.c_str());
            return;
        }
        if (!compression && std::string_view(child.name()) == engine::tags::kCompressionTarget) {
            compression = child;
        }
    }
    pugi::xml_node added = compression ? entry.insert_child_after(pugi::node_pi, compression)
                                       : entry.prepend_child(pugi::node_pi);
    added.set_name(std::string(kFixityTarget).c_str());
    added.set_value(data.c_str());
}

}  // namespace vel::packaging
