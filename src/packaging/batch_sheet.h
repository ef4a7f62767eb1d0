#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/csv_table.h"
#include "metadata/field_rules.h"
#include "packaging/batch_build.h"

namespace vel::packaging {

using MetaPairs = std::vector<std::pair<std::string, std::string>>;

// What a sheet may hold besides one row for each listed file.
struct SheetRules {
    bool allowMissingRows = false;
    bool allowUnknownColumns = false;
    // The tags a column may name (a schema's names, compared as the grid compares them); empty:
    // any name.
    std::vector<std::string> knownTags{};
    // The tag that a "subject" column fills.
    std::string subjectMetaName = "subject";
};

// The column of a sheet that names the files: the first one headed "file", "filename",
// "file name", "path" or "source" (in any case), else the first column.
std::size_t sheetFileColumn(const metadata::CsvRow& header);

// A metadata name as the batch writes it: without blanks, in lower case.
std::string batchTagName(std::string_view name);

// The sheet's metadata of each listed file (index as in `files`): tag names as batchTagName
// makes them (the subject's as the rules name it) and values, in column order; an empty cell gives
// nothing, so the shared value of that tag stays. Every fault of the sheet is in `problems`, each
// naming its line: a row that names no listed file or more than one, a second row for a file, a
// listed file without a row (unless allowed), an unknown or repeated column (unless allowed), a
// field beyond the header, and a value a package cannot carry (with its column).
struct SheetMetadata {
    std::vector<MetaPairs> perFile;
    std::vector<std::size_t> rowLine;  // the line of each file's row, 0 for none
    std::vector<std::string> problems;
};

// A row names a file by its path as listed (absolute, or relative to the current folder) or by
// the end of it: its file name, or its last folders and file name, when that fits one listed
// file only. "\" and "/" both separate folders.
SheetMetadata matchSheet(const metadata::CsvTable& sheet,
                         const std::vector<std::filesystem::path>& files, const SheetRules& rules);

// The metadata of one package: the shared pairs in their order, each with the file's own
// value where it has one for the same tag, then the file's other pairs.
MetaPairs mergeMetadata(const MetaPairs& shared, const MetaPairs& own);
// The same as metadata lines. Throws engine::VelError for a value a package cannot carry.
std::vector<std::string> mergeMetadataLines(const MetaPairs& shared, const MetaPairs& own);

// The names and values of metadata lines as makeMetadataLine writes them.
MetaPairs metadataLinePairs(const std::vector<std::string>& lines);

// The batch window's sheet: every fault of the sheet for these rows (each naming its line),
// and the required tags or controlled values each package would lack (each naming its file);
// when there is none, each row with a row of the sheet gets its own metadata lines over the
// shared ones. Nothing changes when there is a fault.
std::vector<std::string> applySheetToRows(std::vector<BatchFile>& rows,
                                          const std::filesystem::path& sheet,
                                          const std::vector<std::string>& sharedLines,
                                          const SheetRules& rules,
                                          const std::vector<metadata::FieldRule>& fieldRules);

}  // namespace vel::packaging
