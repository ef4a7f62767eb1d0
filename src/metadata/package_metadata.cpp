/*
 * Moves metadata between two-column metadata grids and the meta elements of a pugixml document,
 * and manages the schema files behind those grids. Reading goes through loadMetaValues. Writing
 * goes through gridPairs, which turns data rows and the subject into name/value/z triples, then
 * writeMetaPair, which updates or appends one meta for each. applyPackageMetadata and
 * saveDocumentMetadata pick the container for those writes. Names are compared in their written
 * form (trimmed, lower case, no blanks), so a grid row and the meta written from it match.
 * SchemaFolder checks every schema name with checkSafeName before building a path and reports
 * failures through the messages object; UsedValues keeps recent values per field.
 */
#include "metadata/package_metadata.h"

#include <algorithm>
#include <cstring>

#include "editor/xml_document.h"
#include "engine/text_util.h"
#include "metadata/folder_listing.h"
#include "metadata/grid_file.h"
#include "metadata/line_list.h"

namespace fs = std::filesystem;

namespace vel::metadata {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageKind;

namespace {

// Every read of a meta's name or content passes through engine::unescapeXmlText here.
std::string attributeText(pugi::xml_attribute attribute) {
    return engine::unescapeXmlText(attribute.value());
}

// A missing attribute and an empty one both count as absent; loadMetaValues skips such metas, and
// writeMetaPair uses this to decide whether a z is there.
bool hasTextAttribute(pugi::xml_node element, const char* name) {
    const pugi::xml_attribute attribute = element.attribute(name);
    return attribute && attribute.value()[0] != '\0';
}

// Every element named `name` below `root`, in document order, without recursion (documents
// nest up to the editor's limit).
template <class Visit>
void forEachDescendant(pugi::xml_node root, std::string_view name, Visit visit) {
    // Pre-order walk without a stack; root itself is never visited.
    pugi::xml_node node = root.first_child();
    while (node && node != root) {
        // Only element nodes whose name matches exactly, with case, are passed to visit, and a
        // false return ends the whole walk.
        if (node.type() == pugi::node_element && name == node.name()) {
            if (!visit(node)) {
                return;
            }
        }
        // Descend first: children are seen before the next sibling.
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climb until some ancestor below root has a next sibling; reaching root means every
        // descendant has been seen, which also ends the outer loop.
        while (node != root && !node.next_sibling()) {
            node = node.parent();
        }
        if (node != root) {
            node = node.next_sibling();
        }
    }
}

// Only the space character is dropped; tabs and other whitespace stay.
std::string withoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

// A name as Apply writes it: lower case, without blanks. A row and a meta are the same tag when
// these agree, so a value written under "datecreated" comes back to the row "Date Created".
std::string writtenName(std::string_view name) {
    return withoutBlanks(engine::toLower(engine::trim(name)));
}

}  // namespace

std::string checkSafeName(std::string_view name, std::string_view what) {
    // Any ".." anywhere counts, not only as a whole path part, so "a..b" is refused as well.
    bool unsafe = name.empty() || name == "." || name.find("..") != std::string_view::npos;
    // Bytes are read as unsigned, so bytes from 0x80 up pass; only the two separators, C0 controls
    // and DEL are refused.
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) {
            unsafe = true;
        }
    }
    if (!unsafe) {
        return {};
    }
    return "The " + std::string(what) + " name \"" + engine::escapeControls(name) +
           "\" cannot be used: a name may not be empty or hold \"/\", \"\\\", \"..\" or a "
           "control character.";
}

std::string mapLookup(const GridTable& map, std::string_view name) {
    // `name` is only lowered, while each tag cell is trimmed and lowered before comparing. The
    // search starts after the header row, and the first qualifying row wins.
    const std::string wanted = engine::toLower(name);
    for (int row = 1; row < map.rows(); ++row) {
        const std::string mapped = engine::trim(map.cell(0, row));
        const std::string tag = engine::trim(map.cell(1, row));
        if (!mapped.empty() && !tag.empty() && engine::toLower(tag) == wanted) {
            return engine::toLower(mapped);
        }
    }
    return {};
}

pugi::xml_node firstDescendant(pugi::xml_node root, std::string_view name) {
    pugi::xml_node found;
    // The visitor keeps the first match and returns false to stop the walk; without a match the
    // default null node is returned.
    forEachDescendant(root, name, [&](pugi::xml_node node) {
        found = node;
        return false;
    });
    return found;
}

void loadMetaValues(pugi::xml_node container, GridTable& grid, std::string& subject,
                    std::string_view subjectMetaName) {
    forEachDescendant(container, "meta", [&](pugi::xml_node meta) {
        if (!hasTextAttribute(meta, "name") || !hasTextAttribute(meta, "content")) {
            return true;
        }
        const std::string name = attributeText(meta.attribute("name"));
        const std::string content = attributeText(meta.attribute("content"));
        const std::string key = writtenName(name);
        // The search starts at row 0, the header, and stops at the first row whose written name
        // matches, so later rows with the same name keep their text.
        for (int row = 0; row < grid.rows(); ++row) {
            if (writtenName(grid.cell(0, row)) == key) {
                // A later meta with the same written name overwrites this value, so the last one
                // in document order wins.
                grid.setCell(1, row, content);
                break;
            }
        }
        // This is checked separately from the row match. The raw name is compared with
        // subjectMetaName ignoring case only, so blanks count. With several such metas, the last
        // one sets the subject.
        if (engine::equalsIgnoreCase(name, subjectMetaName)) {
            subject = content;
        }
        return true;
    });
}

void writeMetaPair(pugi::xml_node container, std::string_view name, std::string_view value,
                   std::string_view z) {
    // The value is escaped once up front; name and z are escaped only where a new attribute is
    // written, so a matched meta keeps its own name text.
    const std::string storedValue = editor::escapeModelAttribute(value);
    const std::string key = writtenName(name);
    pugi::xml_node meta;
    forEachDescendant(container, "meta", [&](pugi::xml_node node) {
        const pugi::xml_attribute attribute = node.attribute("name");
        // Neither letter case nor blanks are part of a tag's name: "Title" is updated, not
        // joined by "title".
        if (attribute && writtenName(attributeText(attribute)) == key) {
            meta = node;
            return false;
        }
        return true;
    });
    // Without a match, a new meta is appended as the container's last child, carrying name,
    // content and, only when z is non-empty, z, in that order.
    if (!meta) {
        meta = container.append_child("meta");
        meta.append_attribute("name").set_value(editor::escapeModelAttribute(name).c_str());
        meta.append_attribute("content").set_value(storedValue.c_str());
        if (!z.empty()) {
            meta.append_attribute("z").set_value(editor::escapeModelAttribute(z).c_str());
        }
        return;
    }
    pugi::xml_attribute content = meta.attribute("content");
    if (content) {
        // An empty content is set where it stands: a second content would not be well-formed.
        content.set_value(storedValue.c_str());
    } else if (hasTextAttribute(meta, "z")) {
        // A z with text anchors the new content just before it, keeping the name, content, z
        // order; otherwise content goes last.
        meta.insert_attribute_before("content", meta.attribute("z")).set_value(storedValue.c_str());
    } else {
        meta.append_attribute("content").set_value(storedValue.c_str());
    }
    // An empty z leaves any existing z attribute untouched; a non-empty one overwrites its value
    // or is appended.
    if (!z.empty()) {
        pugi::xml_attribute zAttribute = meta.attribute("z");
        if (!zAttribute) {
            zAttribute = meta.append_attribute("z");
        }
        zAttribute.set_value(editor::escapeModelAttribute(z).c_str());
    }
}

std::vector<MetaPair> gridPairs(const GridTable& grid, std::string_view subject,
                                std::string_view subjectMetaName, const GridTable& map) {
    std::vector<MetaPair> pairs;
    // Row 0, the header, is skipped. Example: a row "Date Created" with value " x " gives name
    // "datecreated" and value "x". Its z comes from mapLookup(map, "date created"), because the
    // lookup uses the lowered name before the blanks are removed.
    for (int row = 1; row < grid.rows(); ++row) {
        const std::string name = engine::toLower(engine::trim(grid.cell(0, row)));
        const std::string value = engine::trim(grid.cell(1, row));
        if (name.empty() || value.empty()) {
            continue;
        }
        std::string z = mapLookup(map, name);
        pairs.push_back({withoutBlanks(name), value, std::move(z)});
    }
    // The subject pair goes last, so writeMetaPair applies it after the rows, and a row written
    // under the same meta name is overwritten by it. Its name is lowered but neither trimmed nor
    // stripped of blanks.
    const std::string subjectValue = engine::trim(subject);
    if (!subjectValue.empty()) {
        const std::string name = engine::toLower(subjectMetaName);
        pairs.push_back({name, subjectValue, mapLookup(map, name)});
    }
    return pairs;
}

bool applyPackageMetadata(pugi::xml_node documentElement, const GridTable& grid,
                          std::string_view subject, std::string_view subjectMetaName,
                          const GridTable& map) {
    if (!documentElement || grid.rows() < 2) {
        return false;
    }
    // The first PackageMetadata at any depth below the document element is used, not only a direct
    // child; a new one is prepended so it becomes the first child.
    pugi::xml_node container = firstDescendant(documentElement, "PackageMetadata");
    if (!container) {
        container = documentElement.prepend_child("PackageMetadata");
    }
    for (const MetaPair& pair : gridPairs(grid, subject, subjectMetaName, map)) {
        writeMetaPair(container, pair.name, pair.value, pair.z);
    }
    return true;
}

pugi::xml_node ensureDocumentMetadata(pugi::xml_node entry) {
    // The search reaches any depth below entry, so a DocumentMetadata nested deeper is reused
    // rather than a second one created.
    pugi::xml_node container = firstDescendant(entry, "DocumentMetadata");
    if (!container) {
        container = entry.prepend_child("DocumentMetadata");
    }
    return container;
}

bool saveDocumentMetadata(pugi::xml_node entry, std::string_view schemaName, const GridTable& grid,
                          std::string_view subject, std::string_view subjectMetaName,
                          const GridTable& map) {
    // Any of the three failing returns false before a DocumentMetadata can be created.
    if (schemaName.empty() || grid.rows() < 2 || !entry) {
        return false;
    }
    const pugi::xml_node container = ensureDocumentMetadata(entry);
    for (const MetaPair& pair : gridPairs(grid, subject, subjectMetaName, map)) {
        writeMetaPair(container, pair.name, pair.value, pair.z);
    }
    return true;
}

CellEditorChoice selectCellEditor(const GridTable& fieldKinds, const GridTable& grid, int column,
                                  int row, const fs::path& dataFolder) {
    CellEditorChoice choice;
    // Only value cells (column 1) of existing rows can get a special editor; everything else stays
    // Text with no items.
    if (column != 1 || row < 0 || row >= grid.rows()) {
        return choice;
    }
    const std::string& name = grid.cell(0, row);
    const std::string wanted = engine::toLower(name);
    // Every field kind row is examined. A kind row's name is trimmed and lowered, but the grid
    // name is only lowered, so a grid name with surrounding blanks matches nothing. The kind text
    // is lowered but not trimmed, and a matching row of another kind leaves the earlier choice.
    for (int kindRow = 1; kindRow < fieldKinds.rows(); ++kindRow) {
        if (engine::toLower(engine::trim(fieldKinds.cell(0, kindRow))) != wanted) {
            continue;
        }
        const std::string kind = engine::toLower(fieldKinds.cell(1, kindRow));
        if (kind == "date") {
            choice.kind = CellEditorKind::Date;
        } else if (kind == "dropdown") {
            choice.kind = CellEditorKind::DropDown;
        }
    }
    // A drop-down needs "<name>.dat" in the data folder, built from the untrimmed grid name. A
    // name that checkSafeName refuses falls back to Text before the file is looked at.
    if (choice.kind == CellEditorKind::DropDown) {
        std::error_code ec;
        const fs::path file = dataFolder / (name + ".dat");
        if (!checkSafeName(name, "field").empty() || !fs::is_regular_file(file, ec)) {
            choice.kind = CellEditorKind::Text;
            return choice;
        }
        try {
            // If reading fails, loadLines throws before the assignment, so items stays empty along
            // with the fall back to Text.
            choice.items = loadLines(file);
        } catch (const std::exception&) {
            choice.kind = CellEditorKind::Text;
        }
    }
    return choice;
}

bool cellEditChangesMetadata(const GridTable& grid, int column, int row, std::string_view newText) {
    // Editing a name counts only when the row already has a value. Editing a value counts only
    // when the new, untrimmed text is non-empty, so clearing a value is not a change.
    if (column == 0) {
        return row >= 0 && row < grid.rows() && !grid.cell(1, row).empty();
    }
    return column == 1 && !newText.empty();
}

bool dropDownChoiceChangesMetadata(int column, std::string_view text) {
    // Unlike a typed value, a drop-down choice is trimmed first, so an all-blank choice is no
    // change.
    return column == 1 && !engine::trimView(text).empty();
}

bool subjectEditChangesMetadata(std::string_view newSubject) {
    return !newSubject.empty();
}

std::vector<std::pair<std::string, std::string>> metadataDataRows(const GridTable& grid) {
    std::vector<std::pair<std::string, std::string>> rows;
    // Every data row is returned as stored, untrimmed, blank rows included; only the header is
    // left out.
    for (int row = 1; row < grid.rows(); ++row) {
        rows.emplace_back(grid.cell(0, row), grid.cell(1, row));
    }
    return rows;
}

void dropBlankMetadataRows(GridTable& grid) {
    // The same scan as MapMaker::dropBlankRows. Example: 4 rows with only row 2 blank. Row 1 is
    // kept and row moves to 2; row 2 is removed. Three rows remain, and the old row 3 is now last
    // and was never tested.
    const int examined = grid.rows() - 2;
    int row = 1;
    for (int i = 0; i < examined; ++i) {
        if (grid.rowIsBlank(row)) {
            grid.removeRow(row);
        } else {
            ++row;
        }
    }
}

void addMetadataRow(GridTable& grid, int currentRow) {
    // Clamped to 1..max(1, rows()), so nothing is inserted above the header: a current row of 0 or
    // less inserts right below it, and one past the end appends.
    grid.insertRow(std::clamp(currentRow, 1, std::max(1, grid.rows())));
}

void deleteMetadataRow(GridTable& grid, int currentRow) {
    // Two rows means a single data row; row 1 is emptied in every column whatever currentRow is,
    // so rows() stays 2.
    if (grid.rows() == 2) {
        for (int column = 0; column < grid.columns(); ++column) {
            grid.setCell(column, 1, {});
        }
        return;
    }
    // Otherwise the header (row 0) and out-of-range rows are never removed.
    if (currentRow >= 1 && currentRow < grid.rows()) {
        grid.removeRow(currentRow);
    }
}

void clearAllValues(GridTable& grid) {
    // Only column 1 of the data rows is emptied; names and the header row stay.
    for (int row = 1; row < grid.rows(); ++row) {
        grid.setCell(1, row, {});
    }
}

// The messages object is held by reference and must outlive the SchemaFolder.
SchemaFolder::SchemaFolder(fs::path programFolder, platform::UserMessages& messages)
    : programFolder_(std::move(programFolder)), messages_(messages) {}

fs::path SchemaFolder::path(std::string_view name, std::string_view extension) const {
    // Joins name and extension with a dot under folder(): "news" with "tgs" gives
    // schemas/news.tgs. The name is not checked here.
    return folder() / (std::string(name) + "." + std::string(extension));
}

bool SchemaFolder::refuseUnsafe(std::string_view name) {
    // Returns true, after showing checkSafeName's message as an error, when the name must not be
    // used; an empty name is refused too.
    const std::string why = checkSafeName(name, "schema");
    if (why.empty()) {
        return false;
    }
    messages_.show(MessageKind::Error, why, MessageButtons::Ok);
    return true;
}

std::vector<std::string> SchemaFolder::list() {
    std::vector<std::string> names;
    ListFilesByExtension(folder(), "tgs", names, messages_);
    return names;
}

std::vector<std::string> SchemaFolder::listAndWriteNames() {
    std::vector<std::string> names = list();
    try {
        // The names are returned even when schemas.txt cannot be written; only the message is
        // shown.
        saveLines(names, folder() / "schemas.txt");
    } catch (const std::exception&) {
        messages_.show(MessageKind::Error, "Error Saving Names", MessageButtons::Ok);
    }
    return names;
}

bool SchemaFolder::exists(std::string_view name) const {
    std::error_code ec;
    // An unsafe name counts as not existing, silently, and a filesystem error reported through ec
    // also gives false.
    return checkSafeName(name, "schema").empty() && fs::is_regular_file(path(name, "tgs"), ec);
}

void SchemaFolder::loadFieldKinds(std::string_view name, GridTable& fieldKinds) {
    // Emptied first so that the early return for an unsafe name or a missing .sbf leaves an empty
    // table.
    fieldKinds = GridTable();
    std::error_code ec;
    if (!checkSafeName(name, "schema").empty() || !fs::is_regular_file(path(name, "sbf"), ec)) {
        return;
    }
    // Two attempts, each starting from a fresh table so that a failed read leaves nothing behind.
    // Only GridFileError is caught here, and after both attempts fail the table is emptied once
    // more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            fieldKinds = GridTable();
            loadGrid(fieldKinds, path(name, "sbf"), GridFlavor::Velpack, false);
            return;
        } catch (const GridFileError&) {
        }
    }
    fieldKinds = GridTable();
}

bool SchemaFolder::choose(std::string_view name, GridTable& grid, GridTable& fieldKinds,
                          bool multiLine) {
    if (name.empty()) {
        // No schema chosen: the rows stay as they are, without the last document's values.
        clearAllValues(grid);
        fieldKinds = GridTable();
        return true;
    }
    if (refuseUnsafe(name)) {
        return false;
    }
    std::string error;
    // Up to two attempts, each after emptying the cells, because loadGrid keeps cells the file
    // does not mention; only the last failure's text is kept.
    for (int attempt = 0; attempt < 2; ++attempt) {
        grid.clearCells();
        try {
            loadGrid(grid, path(name, "tgs"), GridFlavor::Velpack, multiLine);
            error.clear();
            break;
        } catch (const GridFileError& e) {
            error = e.what();
        }
    }
    // The field kind table is loaded even when the tag schema failed, before the error is shown.
    loadFieldKinds(name, fieldKinds);
    if (!error.empty()) {
        messages_.show(MessageKind::Error, error, MessageButtons::Ok);
        return false;
    }
    return true;
}

bool SchemaFolder::loadOver(std::string_view name, GridTable& grid, GridTable& fieldKinds,
                            bool multiLine) {
    // Unlike choose, an empty name is refused here with a message, the grid is not emptied and
    // there is no retry. On failure the field kind table is left as it was.
    if (refuseUnsafe(name)) {
        return false;
    }
    try {
        loadGrid(grid, path(name, "tgs"), GridFlavor::Velpack, multiLine);
    } catch (const GridFileError& e) {
        messages_.show(MessageKind::Error, e.what(), MessageButtons::Ok);
        return false;
    }
    loadFieldKinds(name, fieldKinds);
    return true;
}

bool SchemaFolder::save(std::string_view name, GridTable& grid) {
    if (name.empty()) {
        // An empty name gets this informational message first; checkSafeName would otherwise
        // refuse it as an error.
        messages_.show(MessageKind::Information, kNeedSchemaName, MessageButtons::Ok);
        return false;
    }
    if (refuseUnsafe(name)) {
        return false;
    }
    // Blank rows are dropped from the caller's grid itself, so the grid shown changes even when
    // the write then fails.
    dropBlankMetadataRows(grid);
    try {
        saveGrid(grid, path(name, "tgs"), GridFlavor::Velpack);
    } catch (const GridFileError& e) {
        messages_.show(MessageKind::Error, e.what(), MessageButtons::Ok);
        return false;
    }
    messages_.show(MessageKind::Information, "Schema: " + std::string(name) + " saved successfully",
                   MessageButtons::Ok);
    return true;
}

bool SchemaFolder::remove(std::string_view name) {
    if (refuseUnsafe(name)) {
        return false;
    }
    const fs::path file = path(name, "tgs");
    std::error_code ec;
    // The question is asked only when the file exists; a missing file gives true without asking.
    if (fs::exists(file, ec)) {
        const std::string question = "Do you really want to delete the schema: " +
                                     fs::path(std::string(name)).filename().string() +
                                     " \r\rThis cannot be undone!   Continue?";
        if (messages_.show(MessageKind::Confirmation, question, MessageButtons::YesNo) !=
            MessageAnswer::Yes) {
            return false;
        }
    }
    // Errors from fs::remove land in ec, which is not read, so once past the question the result
    // is true.
    fs::remove(file, ec);
    return true;
}

void UsedValues::remember(const GridTable& grid) {
    // Each data row with a trimmed, lowered name and a trimmed value moves that value to the front
    // of its field's list. Example: the list [b, a] followed by remembering a gives [a, b].
    for (int row = 1; row < grid.rows(); ++row) {
        const std::string name = engine::toLower(engine::trim(grid.cell(0, row)));
        const std::string value = engine::trim(grid.cell(1, row));
        if (name.empty() || value.empty()) {
            continue;
        }
        // Fields are kept in first-seen order and found by linear search on the stored name.
        auto field = std::find_if(fields_.begin(), fields_.end(),
                                  [&](const auto& entry) { return entry.first == name; });
        if (field == fields_.end()) {
            fields_.emplace_back(name, std::vector<std::string>{});
            field = std::prev(fields_.end());
        }
        std::vector<std::string>& values = field->second;
        values.erase(std::remove(values.begin(), values.end(), value), values.end());
        values.insert(values.begin(), value);
        // A row adds at most one value, so a single pop_back keeps each list at kPerField (50)
        // entries.
        if (values.size() > kPerField) {
            values.pop_back();
        }
    }
}

std::vector<std::string> UsedValues::forField(std::string_view name) const {
    // The lookup name is trimmed and lowered like the stored names, so " Title" finds the values
    // kept under "title"; an unknown field gives an empty list.
    const std::string wanted = engine::toLower(engine::trim(name));
    for (const auto& [field, values] : fields_) {
        if (field == wanted) {
            return values;
        }
    }
    return {};
}

}  // namespace vel::metadata
