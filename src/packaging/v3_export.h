#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor/document_session.h"
#include "vers/v3_writer.h"

namespace vel::packaging {

struct V3ExportOptions {
    // Name/value pairs that come after the package's own metadata and replace a value of the
    // same name (names compared without regard to case and blanks).
    std::vector<std::pair<std::string, std::string>> metadata;
    vers::V3HashAlgorithm hash = vers::V3HashAlgorithm::Sha512;
    std::string eventDescription;  // empty: says where the object was made from
    const std::vector<vers::V3SigningKey>* keys = nullptr;
    std::function<void(const std::string&)> notice;  // see V3ObjectSpec
};

// The package metadata of the open document: the meta elements of its PackageMetadata, in order,
// those without a value left out.
std::vector<std::pair<std::string, std::string>> packageMetadata(
    const editor::DocumentSession& session);

// Writes the open package as a V3 object: one information piece per included file, decoded
// (unzipped, with `password` for a protected one) as it is written. A package that is damaged, a
// protected file without a password or one that the password does not open fail before the
// object is in place. Throws VelError; SilentStop on a stop.
void exportPackageAsV3(const editor::DocumentSession& session, const std::string& password,
                       const std::filesystem::path& target, const V3ExportOptions& options,
                       const std::function<bool()>& stopRequested = {});

// Whether the open package holds a protected file (which needs a password to export).
bool packageHasProtectedFiles(const editor::DocumentSession& session);

struct FolderFile {
    std::filesystem::path path;
    std::string relative;  // with '/' between its parts
    std::uint64_t size = 0;
};

// The regular files below `folder`, in name order. A link or a special file below it is an
// error: nothing is followed or left out unasked. Throws VelError.
std::vector<FolderFile> listFolderForV3(const std::filesystem::path& folder);

// Writes the files of a folder (as listFolderForV3 gives them) as a V3 object, one information
// piece each, at their relative paths.
void exportFolderAsV3(const std::filesystem::path& folder, const std::vector<FolderFile>& files,
                      const std::filesystem::path& target, const V3ExportOptions& options,
                      const std::function<bool()>& stopRequested = {});

// What the export dialog asks for and gives back: the object's file, each key with its
// password, the hash, the history text, the package password for protected files and values
// for the required metadata the package lacks.
struct V3KeyChoice {
    std::filesystem::path file;
    std::string password;
};
struct V3ExportChoices {
    std::filesystem::path target;
    std::vector<V3KeyChoice> keys;
    vers::V3HashAlgorithm hash = vers::V3HashAlgorithm::Sha512;
    std::string eventDescription;
    std::string packagePassword;
    std::vector<std::pair<std::string, std::string>> metadata;
};

// What the dialog is told of the open package: a name for the object, whether a password is
// needed, and which required metadata must be typed in.
struct V3ExportRequest {
    std::filesystem::path suggestedTarget;
    bool needsPassword = false;
    std::vector<std::string> missingMetadata;
};
V3ExportRequest v3ExportRequest(const editor::DocumentSession& session);

// Loads the keys and writes the open package as the choices say, refusing a target that is the
// package or a key file. Every password in `choices` is wiped on every path out. Returns the
// object's path (".veo.zip" added when the name lacks it). Throws VelError.
std::filesystem::path exportPackageWithChoices(const editor::DocumentSession& session,
                                               V3ExportChoices& choices,
                                               const std::function<bool()>& stopRequested = {});

}  // namespace vel::packaging
