#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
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
    // False when the document could not be checked at all (unreadable, not a regular file, out
    // of memory, an external entity or an entity expansion refused): then `reason` says why and
    // the document is neither valid nor invalid.
    bool checked = true;
    std::string reason;
    std::vector<ValidationError> errors;  // the first ones, up to the limit asked for
    std::size_t errorCount = 0;
};

// Validates `file` as it streams: memory stays flat whatever the size of its text. With `dtd`,
// the document is checked against that DTD whatever its DOCTYPE names (one is assumed before
// the root when it has none); without, against the local DTD its own DOCTYPE gives. Only that
// one DTD is read: external entities, network addresses and anything but a regular file are
// refused, and entity expansion is bounded.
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

// Why `file` cannot be read as a document or DTD (the system's error text, or that it is not a
// regular file), or nothing when it can. Opens without blocking, so a pipe or device is named,
// never waited on.
std::optional<std::string> unreadableReason(const std::filesystem::path& file);

// The whole text of a DTD file, read the same careful way. Throws DtdFileError with the reason.
struct DtdFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
std::string readDtdFile(const std::filesystem::path& file);

// The native DTD as validation needs it: the editor's, whose "one or more meta" guides insertion,
// with empty PackageMetadata and DocumentMetadata allowed, as our build and batch write them.
std::string nativeValidationDtd(std::string editorDtd);

}  // namespace vel::vers
