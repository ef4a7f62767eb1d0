#include "editor/included_files.h"

#include "engine/text_util.h"

namespace vel::editor {

bool IncludedFileList::IsFileIncluded(std::string_view reference) const {
    for (const IncludedFile& file : files_) {
        if (engine::equalsIgnoreCase(file.reference, reference)) {
            return true;
        }
    }
    return false;
}

std::string carriedFileReference(std::string_view identifier) {
    const std::string_view name = engine::identifierFileName(identifier);
    const std::string_view folder = identifier.substr(0, identifier.size() - name.size());
    return std::string(name) + "|" + std::string(folder);
}

}  // namespace vel::editor
