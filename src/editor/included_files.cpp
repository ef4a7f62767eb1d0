/*
 * Keeps the included files in list order, beside two counting indexes, one by lower-cased
 * reference and one by entry element, so that questions about a file or an element do not scan the
 * list. add and removeAt change the vector and both counts together, and clear empties all three.
 * The free functions turn a reference into its displayed form and build the name|folder reference
 * of a file that a package carries.
 */
#include "editor/included_files.h"

#include "engine/text_util.h"

namespace vel::editor {

namespace {

// Lowers the count and erases the key at zero, so a reference added twice stays known until both
// copies are removed; a key that was never counted is ignored.
template <typename Key>
void release(std::unordered_map<Key, std::size_t>& counts, const Key& key) {
    const auto found = counts.find(key);
    if (found != counts.end() && --found->second == 0) {
        counts.erase(found);
    }
}

}  // namespace

void IncludedFileList::add(std::string reference, pugi::xml_node entry) {
    // The key is lower-cased, so the lookups ignore letter case; a null entry is kept in the
    // vector but not counted.
    ++references_[engine::toLower(reference)];
    if (entry) {
        ++entries_[entry.internal_object()];
    }
    files_.push_back({std::move(reference), entry});
}

void IncludedFileList::clear() {
    files_.clear();
    references_.clear();
    entries_.clear();
}

void IncludedFileList::removeAt(std::size_t i) {
    // at() throws std::out_of_range for a bad index before any count changes.
    const IncludedFile& file = files_.at(i);
    release(references_, engine::toLower(file.reference));
    if (file.entry) {
        release(entries_, file.entry.internal_object());
    }
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(i));
}

bool IncludedFileList::IsFileIncluded(std::string_view path) const {
    // The path matches when it was stored as given or in the name|folder form that
    // carriedFileReference builds from it.
    return references_.count(engine::toLower(path)) > 0 ||
           references_.count(engine::toLower(carriedFileReference(path))) > 0;
}

bool IncludedFileList::isListedEntry(pugi::xml_node element) const {
    return element && entries_.count(element.internal_object()) > 0;
}

// For example, "a.txt|docs/" shows as "docs/a.txt"; text without '|' is returned unchanged.
std::string displayForm(std::string_view reference) {
    const std::size_t bar = reference.find('|');
    if (bar == std::string_view::npos) {
        return std::string(reference);
    }
    return std::string(reference.substr(bar + 1)) + std::string(reference.substr(0, bar));
}

std::string carriedFileReference(std::string_view identifier) {
    const std::string_view name = engine::identifierFileName(identifier);
    // The folder is everything before the file name, separator included, so the two parts joined
    // give back the identifier.
    const std::string_view folder = identifier.substr(0, identifier.size() - name.size());
    return std::string(name) + "|" + std::string(folder);
}

}  // namespace vel::editor
