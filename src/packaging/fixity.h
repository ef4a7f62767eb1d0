#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "engine/package_tags.h"
#include "engine/sha256.h"

namespace vel::packaging {

// The instruction beside "vmcompression" that records the SHA-256 of the file that went in, so
// that an archivist can prove that the file that comes out is the same. Readers that do not know
// it ignore it; it is valid wherever a processing instruction is, under either DTD.
inline constexpr std::string_view kFixityTarget = engine::tags::kFixityTarget;

using engine::Sha256;
using engine::sha256OfFile;

// The digest an entry records: its first "vmfixity" instruction, when that holds exactly
// sha256="<64 hex digits>". A malformed instruction counts as none (it proves nothing).
std::optional<std::string> recordedFixity(pugi::xml_node entry);

// Replaces the entry's fixity instruction, or puts one right after its compression instruction
// (first when there is none).
void setFixity(pugi::xml_node entry, const std::string& sha256);

// The digest in an instruction's data, as recordedFixity reads it.
std::optional<std::string> parseFixityData(std::string_view data);

}  // namespace vel::packaging
