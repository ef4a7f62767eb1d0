#include "packaging/safe_extraction.h"

#include <system_error>

#include "engine/errors.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

std::size_t lastSeparator(std::string_view text) {
    return text.find_last_of("\\/");
}

// The length of the identifier's root: a drive ("C:" and its separator), a share
// ("\\server\share\") or leading separators.
std::size_t rootLength(std::string_view id) {
    if (id.size() >= 2 && isSeparator(id[0]) && isSeparator(id[1])) {
        std::size_t at = 2;
        for (int part = 0; part < 2; ++part) {
            while (at < id.size() && !isSeparator(id[at])) {
                ++at;
            }
            if (at < id.size()) {
                ++at;
            }
        }
        return at;
    }
    std::size_t at = 0;
    if (id.size() >= 2 && id[1] == ':' &&
        ((id[0] >= 'A' && id[0] <= 'Z') || (id[0] >= 'a' && id[0] <= 'z'))) {
        at = 2;
    }
    while (at < id.size() && isSeparator(id[at])) {
        ++at;
    }
    return at;
}

}  // namespace

std::string withTrailingSeparator(std::string folder) {
    if (folder.empty() || folder.back() != fs::path::preferred_separator) {
        folder += static_cast<char>(fs::path::preferred_separator);
    }
    return folder;
}

std::string identifierFileName(std::string_view identifier) {
    const std::size_t at = lastSeparator(identifier);
    return std::string(at == std::string_view::npos ? identifier : identifier.substr(at + 1));
}

std::string identifierFolder(std::string_view identifier) {
    const std::size_t at = lastSeparator(identifier);
    return at == std::string_view::npos ? std::string() : std::string(identifier.substr(0, at + 1));
}

std::string folderBelowRoot(std::string_view identifier) {
    const std::string folder = identifierFolder(identifier);
    return folder.substr(std::min(rootLength(folder), folder.size()));
}

std::string plainNameProblem(std::string_view name) {
    if (name.empty()) {
        return "has no file name";
    }
    if (name == "." || name == "..") {
        return "names \"" + std::string(name) + "\", which is not a plain file name";
    }
    if (name.find('\0') != std::string_view::npos) {
        return "holds a NUL character, which no file name may hold";
    }
    if (name.size() > 255) {
        return "has a name part longer than 255 bytes";
    }
    return {};
}

ExtractTarget extractTargetFor(std::string_view identifier, bool keepFolders) {
    ExtractTarget target;
    target.name = identifierFileName(identifier);
    if (const std::string why = plainNameProblem(target.name); !why.empty()) {
        target.refusal = "The identifier " + why + ".";
        return target;
    }
    if (!keepFolders) {
        return target;
    }
    const std::string below = folderBelowRoot(identifier);
    std::size_t start = 0;
    while (start < below.size()) {
        std::size_t end = start;
        while (end < below.size() && !isSeparator(below[end])) {
            ++end;
        }
        const std::string_view part = std::string_view(below).substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            target.refusal =
                "The identifier's folder names hold \"..\", which would place the file outside "
                "the destination.";
            return target;
        }
        if (const std::string why = plainNameProblem(part); !why.empty()) {
            target.refusal = "A folder name of the identifier " + why + ".";
            return target;
        }
        target.folders.emplace_back(part);
    }
    return target;
}

FolderOutcome prepareFolders(const fs::path& destination, const std::vector<std::string>& folders,
                             const std::function<void(const fs::path&)>& creating) {
    FolderOutcome outcome;
    fs::path at = destination;
    for (const std::string& part : folders) {
        at /= part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(at, ec);
        if (fs::is_symlink(status)) {
            return {
                FolderOutcome::Refused, at,
                "A symbolic link stands at " + at.string() + "; nothing is extracted through it."};
        }
        if (fs::exists(status)) {
            if (!fs::is_directory(status)) {
                return {FolderOutcome::Refused, at, at.string() + " is not a folder."};
            }
            continue;
        }
        creating(at);
        if (!fs::create_directory(at, ec) && !fs::is_directory(fs::symlink_status(at, ec))) {
            return {FolderOutcome::Failed, at, {}};
        }
    }
    outcome.folder = at;
    return outcome;
}

void putInPlace(const fs::path& scratch, const fs::path& target) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    if (fs::is_directory(status)) {
        throw engine::IoError(target.string() + " is a folder; the file was not put in its place.");
    }
    if (fs::is_regular_file(status)) {
        fs::permissions(scratch, status.permissions(), ec);
    }
    fs::rename(scratch, target, ec);
    if (ec) {
        throw engine::IoError("Cannot put the file in place at " + target.string() + ": " +
                              ec.message());
    }
}

}  // namespace vel::packaging
