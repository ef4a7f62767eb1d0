// The root-element search on arbitrary bytes, block by block, against the same search made on
// the whole text at once: block boundaries must never change the root found, and the root tag
// is never kept beyond its bound.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/package_sniffer.h"
#include "engine/text_encoding.h"
#include "engine/text_util.h"

namespace {

using vel::engine::kMaxRootTagSize;

std::string nameOf(std::string_view tag) {
    tag = vel::engine::trimView(tag);
    if (tag.empty()) {
        return "<>";
    }
    std::size_t end = 0;
    while (end < tag.size() && !vel::engine::isBlankChar(tag[end])) {
        ++end;
    }
    return std::string(tag.substr(0, end));
}

// The root name as the search defines it, on text held whole.
std::string rootOf(const std::string& text) {
    constexpr auto npos = std::string::npos;
    for (std::size_t pos = 0;;) {
        const std::size_t lt = text.find('<', pos);
        if (lt == npos || lt + 1 == text.size()) {
            return "";
        }
        const char next = text[lt + 1];
        if (next == '!' || next == '?') {
            const std::size_t gt = text.find('>', lt + 2);
            if (gt == npos) {
                return "";
            }
            pos = gt + 1;
            continue;
        }
        if (next == '/') {
            return "";
        }
        const std::size_t gt = text.find('>', lt + 1);
        const std::size_t tagEnd = gt == npos ? text.size() : gt;
        const std::string tag = text.substr(lt + 1, tagEnd - lt - 1);
        if (tag.size() > kMaxRootTagSize) {
            return nameOf(std::string_view(tag).substr(0, kMaxRootTagSize));
        }
        return gt == npos ? "" : nameOf(tag);
    }
}

std::string textOf(std::string_view bytes) {
    const auto detected = vel::engine::detectTextEncoding(bytes);
    bytes.remove_prefix(std::min(detected.bomSize, bytes.size()));
    if (detected.encoding == vel::engine::TextEncoding::Utf8) {
        return std::string(bytes);
    }
    std::string text;
    vel::engine::Utf16Decoder decoder(detected.encoding == vel::engine::TextEncoding::Utf16Le);
    decoder.decode(bytes, text);
    decoder.finish(text);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vel-fuzz-root-" + std::to_string(getpid()));
    if (size == 0) {
        return 0;
    }
    // The first byte picks the block size (odd sizes split UTF-16 code units); the rest is the
    // file. Inputs may repeat their tail to reach past the bound on the root tag.
    const std::size_t blockSize = 1 + data[0] % 97;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (bytes.size() > 2 && bytes.back() == '*') {
        const std::string tail = bytes.substr(bytes.size() / 2);
        while (bytes.size() <= 2 * kMaxRootTagSize) {
            bytes += tail;
        }
    }
    vel::engine::writeWholeFile(path, bytes);
    vel::engine::SniffResult result;
    try {
        result = vel::engine::SniffPackageFile(path, blockSize);
    } catch (const vel::engine::VelError&) {
        return 0;
    }
    if (result.rootName.size() > kMaxRootTagSize || result.rootName != rootOf(textOf(bytes))) {
        __builtin_trap();
    }
    return 0;
}
