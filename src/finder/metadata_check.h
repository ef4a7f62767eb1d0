#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "finder/package_header.h"

namespace vel::finder {

struct Criterion {
    std::string name;
    std::string value;
};

// "name=value" lines split at their first "="; lines whose name or value is empty are dropped.
std::vector<Criterion> parseCriteria(const std::vector<std::string>& lines);

// A criteria line per row from row 1 down whose trimmed name and trimmed value are both not
// empty, from a profile grid's two first columns given as (name, value) pairs.
std::vector<std::string> criteriaLines(
    const std::vector<std::pair<std::string, std::string>>& rows);

// The metadata block's text as the scan reads it: no CR, LF and TAB as blanks, and each pair of
// blanks made one in a single pass.
std::string normaliseBlock(std::string_view block);

// Whether the header of a package satisfies every criterion. An empty list matches every
// package whose kind is known and whose header is either empty or holds a metadata block, and
// every native package without file entries. Names and contents are compared unescaped.
bool headerMatches(const PackageHeader& header, std::vector<Criterion> criteria, bool exact);

enum class CheckResult { Match, NoMatch, NotPackage, Unreadable };

// Reads the head of one found file and checks it against the criteria. Without `followLinks`,
// a symbolic link put at the path is not opened.
CheckResult CheckPackageMetadata(const std::filesystem::path& path,
                                 const std::vector<Criterion>& criteria, bool exact,
                                 bool followLinks = true);

// The extensions the finder looks for, compared in upper case: ".xmlp", and ".veo.zip" for a
// VERS V3 object, which matches by the values of its metadata packages (dcterms:title as
// "Title", and so on).
bool hasPackageExtension(const std::filesystem::path& path);

}  // namespace vel::finder
