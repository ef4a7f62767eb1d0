// The finder's header reader and metadata scanner on arbitrary bytes: they must never crash,
// a header read with a small cap must never exceed it, and unescaping never lengthens a text.
#include <cstdint>
#include <string>
#include <string_view>

#include "finder/metadata_check.h"
#include "finder/string_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first line, when it has a "=", is a criterion; the rest is the file.
    const std::size_t eol = text.find('\n');
    std::vector<std::string> lines;
    std::string_view body = text;
    if (eol != std::string_view::npos && text.substr(0, eol).find('=') != std::string_view::npos) {
        lines.emplace_back(text.substr(0, eol));
        body = text.substr(eol + 1);
    }
    const auto criteria = vel::finder::parseCriteria(lines);
    const std::size_t cap = 1 << 14;
    const vel::finder::PackageHeader header = vel::finder::readPackageHeaderText(body, cap);
    if (header.header.size() > cap) {
        __builtin_trap();
    }
    vel::finder::headerMatches(header, criteria, false);
    vel::finder::headerMatches(header, criteria, true);
    // The scanner also on the bytes as a header, whatever the reader made of them.
    vel::finder::PackageHeader whole;
    whole.kind = vel::finder::PackageKind::Native;
    whole.header = std::string(body);
    vel::finder::headerMatches(whole, criteria, size % 2 == 0);
    // Every reference read is at least as long as the character it stands for.
    if (vel::finder::unescapeXml(body).size() > body.size()) {
        __builtin_trap();
    }
    return 0;
}
