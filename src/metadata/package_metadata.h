#pragma once

#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/grid_table.h"
#include "platform/user_messages.h"

namespace vel::metadata {

// The metadata grids (package and document): column 0 the meta name as shown, column 1 the
// value, row 0 a header from the tag schema.
inline constexpr int kMetadataColumns = 2;
inline constexpr int kRowHeight = 21;
inline constexpr int kMultiLineRowHeight = 30;
inline constexpr int kStartMultiLineRowHeight = 28;

inline constexpr std::string_view kNoDocumentLoaded = "There is no document loaded.";
inline constexpr std::string_view kChangesApplied =
    "The changes were applied to the <PackageMetadata> element.";
inline constexpr std::string_view kNeedSchemaName = "You must specify a name to save the schema";

// Why a name typed or loaded cannot become a file name inside its folder (a path separator,
// "..", a control character, or nothing at all), or empty when it can. `what` names it in the
// message ("schema", "field", "vocabulary").
std::string checkSafeName(std::string_view name, std::string_view what);

// The mapped name of a meta name: from the map table's data rows, the first whose both
// columns are non-empty after trimming and whose column 1 equals `name` without regard to
// case gives its column 0, trimmed and in lower case; empty without one.
std::string mapLookup(const GridTable& map, std::string_view name);

// Fills the grid's values and the custom subject from the meta elements below `container`
// (a PackageMetadata or DocumentMetadata element): a meta with a name and a content fills the
// first row whose name, as Apply writes it (lower case, no blanks), is the meta's; the subject
// meta name fills the subject. Rows that no meta matches keep their text.
void loadMetaValues(pugi::xml_node container, GridTable& grid, std::string& subject,
                    std::string_view subjectMetaName);

// The first element named `name` below `root`, in document order.
pugi::xml_node firstDescendant(pugi::xml_node root, std::string_view name);

// Writes one pair into `container`: the first meta below it whose name is `name` as written
// (any letter case, blanks aside) is updated (content in its place, or inserted before z), else a
// meta is appended. Nothing is ever removed.
void writeMetaPair(pugi::xml_node container, std::string_view name, std::string_view value,
                   std::string_view z);

// The pairs the grid and the custom subject give: rows with an empty trimmed name or value are
// left out; row names lose case and every blank, the subject meta name keeps its blanks.
struct MetaPair {
    std::string name;
    std::string value;
    std::string z;
    bool operator==(const MetaPair&) const = default;
};
std::vector<MetaPair> gridPairs(const GridTable& grid, std::string_view subject,
                                std::string_view subjectMetaName, const GridTable& map);

// Writes the grid into the first PackageMetadata of the document element, creating it as the
// first child when missing. A grid without data rows writes nothing, the subject included.
// Returns whether anything was written.
bool applyPackageMetadata(pugi::xml_node documentElement, const GridTable& grid,
                          std::string_view subject, std::string_view subjectMetaName,
                          const GridTable& map);

// The entry element's DocumentMetadata, made its first child when it has none.
pugi::xml_node ensureDocumentMetadata(pugi::xml_node entry);
// Writes the dialog's grid into the entry's DocumentMetadata; nothing when the schema name is
// empty or the grid has no data row. Returns whether anything was written.
bool saveDocumentMetadata(pugi::xml_node entry, std::string_view schemaName, const GridTable& grid,
                          std::string_view subject, std::string_view subjectMetaName,
                          const GridTable& map);

// Which editor a value cell gets.
enum class CellEditorKind { Text, DropDown, Date };
struct CellEditorChoice {
    CellEditorKind kind = CellEditorKind::Text;
    std::vector<std::string> items;  // the drop-down's entries
};
// Column 1 of a row whose name the field kind table lists as "Date" or "DropDown" (the last
// matching row with one of them decides) gets that editor; a drop-down without its lookup data
// file (or with a name that cannot be a file name) is a plain text editor.
CellEditorChoice selectCellEditor(const GridTable& fieldKinds, const GridTable& grid, int column,
                                  int row, const std::filesystem::path& dataFolder);

// Whether an edit marks the metadata as changed.
bool cellEditChangesMetadata(const GridTable& grid, int column, int row, std::string_view newText);
bool dropDownChoiceChangesMetadata(int column, std::string_view text);
bool subjectEditChangesMetadata(std::string_view newSubject);

// The data rows as (name, value), as the batch build gathers its metadata lines from them.
std::vector<std::pair<std::string, std::string>> metadataDataRows(const GridTable& grid);

// Removes the blank data rows between the header and the last row, which is always kept.
void dropBlankMetadataRows(GridTable& grid);

// The metadata grid's row commands.
void addMetadataRow(GridTable& grid, int currentRow);
// With a single data row, empties it instead of removing it.
void deleteMetadataRow(GridTable& grid, int currentRow);
void clearAllValues(GridTable& grid);

// The tag schemas and custom field schemas of the schemas folder.
class SchemaFolder {
  public:
    SchemaFolder(std::filesystem::path programFolder, platform::UserMessages& messages);

    std::filesystem::path folder() const { return programFolder_ / "schemas"; }
    std::filesystem::path dataFolder() const { return programFolder_ / "data"; }

    // The names of the tag schemas, as the folder lists them.
    std::vector<std::string> list();
    // The start-up step: lists the schemas and writes schemas.txt; "Error Saving Names" when
    // it cannot be written.
    std::vector<std::string> listAndWriteNames();

    // Empties the grid and loads the tag schema (one retry), then the field kind table.
    // False when the tag schema could not be read (the error already shown). Without a name
    // (no schema chosen) the grid keeps its rows and loses its values, silently.
    bool choose(std::string_view name, GridTable& grid, GridTable& fieldKinds, bool multiLine);
    // Loads the tag schema over the grid without emptying it (start-up, Preferences).
    bool loadOver(std::string_view name, GridTable& grid, GridTable& fieldKinds, bool multiLine);
    // Empties the field kind table and loads the schema's .sbf when there is one.
    void loadFieldKinds(std::string_view name, GridTable& fieldKinds);
    bool exists(std::string_view name) const;

    // Save Schema: drops blank rows and writes the grid; messages as the user sees them.
    bool save(std::string_view name, GridTable& grid);
    // Delete Schema: asks when the file exists; true when the schema box should be emptied.
    bool remove(std::string_view name);

  private:
    bool refuseUnsafe(std::string_view name);
    std::filesystem::path path(std::string_view name, std::string_view extension) const;

    std::filesystem::path programFolder_;
    platform::UserMessages& messages_;
};

// The values already used for a field in this session, offered as completions: the newest
// first, each once.
class UsedValues {
  public:
    void remember(const GridTable& grid);
    std::vector<std::string> forField(std::string_view name) const;

  private:
    static constexpr std::size_t kPerField = 50;
    std::vector<std::pair<std::string, std::vector<std::string>>> fields_;
};

}  // namespace vel::metadata
