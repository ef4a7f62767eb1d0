#include "editor/included_files.h"

#include "engine/text_util.h"

namespace vel::editor {

bool IncludedFileList::IsFileIncluded(std::string_view path) const {
    const std::string carried = carriedFileReference(path);
    for (const IncludedFile& file : files_) {
        if (engine::equalsIgnoreCase(file.reference, path) ||
            engine::equalsIgnoreCase(file.reference, carried)) {
            return true;
        }
    }
    return false;
}

std::string displayForm(std::string_view reference) {
    const std::size_t bar = reference.find('|');
    if (bar == std::string_view::npos) {
        return std::string(reference);
    }
    return std::string(reference.substr(bar + 1)) + std::string(reference.substr(0, bar));
}

std::string carriedFileReference(std::string_view identifier) {
    const std::string_view name = engine::identifierFileName(identifier);
    const std::string_view folder = identifier.substr(0, identifier.size() - name.size());
    return std::string(name) + "|" + std::string(folder);
}

}  // namespace vel::editor
