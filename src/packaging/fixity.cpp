/*
 * Reads and writes the instruction on a package entry element that records a SHA-256 digest as
 * sha256="<64 lowercase hex digits>". parseFixityData accepts only that exact form, recordedFixity
 * applies it to an entry's first fixity instruction, and setFixity writes the same form back.
 */
#include "packaging/fixity.h"

#include <vector>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/package_tags.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

constexpr std::string_view kFixityPrefix = "sha256=\"";

// Uppercase digits are refused, so a digest must be lowercase to be read back.
bool isLowerHex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> parseFixityData(std::string_view data) {
    // The prefix is 8 characters, so valid data is exactly 8 + 64 + 1 = 73 characters; a blank or
    // any extra text makes it invalid.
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
            // Only the first matching instruction counts: if it is malformed, the result is
            // nullopt even when a later one is well formed.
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
