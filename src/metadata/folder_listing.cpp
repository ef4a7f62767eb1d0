/*
 * Collects the base names of the regular files in one folder whose extension matches without
 * regard to case, and reports to the user a folder that cannot be opened.
 */
#include "metadata/folder_listing.h"

#include "engine/text_util.h"

namespace fs = std::filesystem;

namespace vel::metadata {

int ListFilesByExtension(const fs::path& folder, std::string_view extension,
                         std::vector<std::string>& names, platform::UserMessages& messages) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        messages.show(platform::MessageKind::Error, "Invalid Directory - " + folder.string(),
                      platform::MessageButtons::Ok);
        return 0;
    }
    const std::string wanted = "." + std::string(extension);
    int added = 0;
    // An error while advancing ends the listing. Names found so far stay added and are counted.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        // An error reading an entry's type makes this false, so that entry is skipped.
        if (!it->is_regular_file(ec)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        // The name must be longer than the extension, so a bare ".txt" is not listed. Only the
        // final extension is removed: "a.b.TXT" with "txt" gives "a.b".
        if (name.size() > wanted.size() &&
            engine::equalsIgnoreCase(std::string_view(name).substr(name.size() - wanted.size()),
                                     wanted)) {
            names.push_back(name.substr(0, name.size() - wanted.size()));
            ++added;
        }
    }
    return added;
}

}  // namespace vel::metadata
