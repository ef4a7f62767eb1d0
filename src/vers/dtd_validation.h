#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vel::vers {

struct ValidationError {
    long line = 0;
    int column = 0;  // 0 when the validator does not know it
    std::string message;
};

struct ValidationResult {
    bool valid = false;
    std::vector<ValidationError> errors;  // the first ones, up to the limit asked for
    std::size_t errorCount = 0;
};

// Validates `file` as it streams. With `dtd`, the document is checked against that DTD whatever
// its DOCTYPE names (one is assumed before the root when it has none); without, against the DTD
// its own DOCTYPE gives, loading local files only. Nothing is fetched from the network.
ValidationResult validateWithDtd(const std::filesystem::path& file,
                                 const std::optional<std::filesystem::path>& dtd,
                                 std::size_t maxErrors = 100);

// Which DTD a document is checked against: a V2 object made by other tools against the published
// V2 DTD, one of our VEO records against vers.dtd (both in the program folder), a native package
// or template against the built-in native DTD, anything else against its own DOCTYPE.
struct DtdChoice {
    enum Kind { File, Native, OwnDoctype } kind = OwnDoctype;
    std::filesystem::path file;  // for File
    std::string describe() const;
};
DtdChoice chooseDtd(const std::filesystem::path& document,
                    const std::filesystem::path& programFolder);

// The same against a DTD given as text (the built-in native DTD).
ValidationResult validateWithDtdText(const std::filesystem::path& file, const std::string& dtd,
                                     std::size_t maxErrors = 100);

}  // namespace vel::vers
