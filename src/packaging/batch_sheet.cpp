/*
 * Matches the rows of a CSV metadata sheet to the files of a batch and merges each file's own
 * values with the metadata shared by the whole batch. matchSheet maps header columns to tag names
 * and each row to exactly one file, either by normalized absolute path or by trailing path parts.
 * It collects every problem as text instead of stopping at the first. applySheetToRows reads the
 * sheet, runs matchSheet, and turns the shared metadata lines back into pairs. It then merges and
 * checks the field rules for each file, and changes the rows only when no problem at all was
 * found.
 */
#include "packaging/batch_sheet.h"

#include <unordered_map>
#include <unordered_set>

#include "engine/errors.h"
#include "engine/text_util.h"
#include "packaging/batch_build.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

// The folders and file name of a path, "." and empty parts left out.
std::vector<std::string_view> pathParts(std::string_view path) {
    // Both '/' and '\' separate parts, so a\b/./c.wav gives {"a", "b", "c.wav"}. The extra step at
    // the end closes the final part.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/' || path[at] == '\\') {
            const std::string_view part = path.substr(start, at - start);
            if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = at + 1;
        }
    }
    return parts;
}

// Compares from the end, so {"b", "c.wav"} fits /x/b/c.wav but not /x/bb/c.wav. A tail longer than
// the path never fits.
bool endsWithParts(const std::string& path, const std::vector<std::string_view>& tail) {
    const std::vector<std::string_view> parts = pathParts(path);
    if (tail.size() > parts.size()) {
        return false;
    }
    return std::equal(tail.rbegin(), tail.rend(), parts.rbegin());
}

std::string inQuotes(std::string_view text) {
    return "\"" + engine::escapeControls(text) + "\"";
}

}  // namespace

// Trims, removes every inner blank and lowercases, so " Date Created " gives "datecreated" and
// headings compare loosely with tag names.
std::string batchTagName(std::string_view name) {
    std::string out;
    for (const char c : engine::trimView(name)) {
        if (c != ' ') {
            out += c;
        }
    }
    return engine::toLower(out);
}

// Heads are trimmed and lowercased before comparing, and the first match wins. When none matches,
// the first column is taken as the file column.
std::size_t sheetFileColumn(const metadata::CsvRow& header) {
    static const std::unordered_set<std::string> kFileHeads = {"file", "filename", "file name",
                                                               "path", "source"};
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        if (kFileHeads.contains(engine::toLower(engine::trim(header.fields[i])))) {
            return i;
        }
    }
    return 0;
}

SheetMetadata matchSheet(const metadata::CsvTable& sheet, const std::vector<fs::path>& files,
                         const SheetRules& rules) {
    SheetMetadata out;
    out.perFile.resize(files.size());
    out.rowLine.assign(files.size(), 0);
    // A line of 0 marks a problem of the whole sheet and is printed without the Line prefix.
    const auto problem = [&out](std::size_t line, const std::string& text) {
        out.problems.push_back((line ? "Line " + std::to_string(line) + ": " : std::string()) +
                               text);
    };

    // The columns: which names the file, and the tag each other one fills ("" for none).
    const std::vector<std::string>& heads = sheet.header.fields;
    const std::size_t fileColumn = sheetFileColumn(sheet.header);
    std::unordered_set<std::string> known;
    for (const std::string& tag : rules.knownTags) {
        known.insert(batchTagName(tag));
    }
    // The subject column is accepted under either the heading "subject" or the grid's own subject
    // name; both map to that name's tag form.
    const std::string subjectTag = batchTagName(rules.subjectMetaName);
    known.insert(subjectTag);
    std::vector<std::string> tags(heads.size());
    std::unordered_map<std::string, std::size_t> seenTags;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        if (i == fileColumn) {
            continue;
        }
        std::string tag = batchTagName(heads[i]);
        if (tag.empty()) {
            continue;  // checked row by row: an unnamed column must stay empty
        }
        if (tag == "subject") {
            tag = subjectTag;
        }
        // Unknown columns are reported only when the schema lists tags and unknown columns are not
        // allowed. The column stays mapped either way.
        if (!rules.knownTags.empty() && !known.contains(tag) && !rules.allowUnknownColumns) {
            problem(sheet.header.line, "column " + std::to_string(i + 1) + " " +
                                           inQuotes(heads[i]) + " is no tag of the schema.");
        }
        // Two columns that fill one tag are reported, for example "Date Created" and
        // "datecreated"; both stay mapped.
        if (const auto [first, fresh] = seenTags.emplace(tag, i); !fresh) {
            problem(sheet.header.line, "column " + std::to_string(i + 1) + " " +
                                           inQuotes(heads[i]) + " fills the same tag as column " +
                                           std::to_string(first->second + 1) + ".");
        }
        // The subject goes under the name the grid gives it, as it stands.
        tags[i] = tag == subjectTag ? engine::trim(rules.subjectMetaName) : std::move(tag);
    }

    // byName lists every file under its file name, since several folders may hold the same name.
    // byPath keeps the first file of each normalized path.
    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    std::unordered_map<std::string, std::size_t> byPath;
    for (std::size_t i = 0; i < files.size(); ++i) {
        byName[files[i].filename().string()].push_back(i);
        byPath.emplace(files[i].lexically_normal().string(), i);
    }

    for (const metadata::CsvRow& row : sheet.rows) {
        const std::string named =
            fileColumn < row.fields.size() ? engine::trim(row.fields[fileColumn]) : std::string();
        if (named.empty()) {
            problem(row.line, "the row names no file (column " + std::to_string(fileColumn + 1) +
                                  " is empty).");
            continue;
        }
        std::vector<std::size_t> matches;
        // An absolute entry must equal a batch path after lexical normalization. A relative one is
        // looked up by its last part and must also match the folders it gives, so "b/c.wav" can
        // pick one file where "c.wav" fits several.
        if (fs::path(named).is_absolute()) {
            if (const auto it = byPath.find(fs::path(named).lexically_normal().string());
                it != byPath.end()) {
                matches.push_back(it->second);
            }
        } else {
            const std::vector<std::string_view> parts = pathParts(named);
            if (!parts.empty()) {
                if (const auto it = byName.find(std::string(parts.back())); it != byName.end()) {
                    for (const std::size_t i : it->second) {
                        if (endsWithParts(files[i].string(), parts)) {
                            matches.push_back(i);
                        }
                    }
                }
            }
        }
        if (matches.empty()) {
            problem(row.line, inQuotes(named) + " names no file of the batch.");
            continue;
        }
        // An ambiguous row names only the first two candidates in its message.
        if (matches.size() > 1) {
            problem(row.line, inQuotes(named) + " fits " + std::to_string(matches.size()) +
                                  " files of the batch (" + files[matches[0]].string() + ", " +
                                  files[matches[1]].string() + "); give more of the path.");
            continue;
        }
        const std::size_t file = matches[0];
        // A rowLine of 0 means the file has no row yet. A later row for the same file is reported,
        // and its values are ignored.
        if (out.rowLine[file] != 0) {
            problem(row.line, "a second row for " + files[file].string() +
                                  " (the first is on line " + std::to_string(out.rowLine[file]) +
                                  ").");
            continue;
        }
        out.rowLine[file] = row.line;
        MetaPairs pairs;
        for (std::size_t i = 0; i < row.fields.size(); ++i) {
            const std::string& value = row.fields[i];
            // Empty cells add nothing, so a blank cell lets the shared value stand after merging.
            if (i == fileColumn || value.empty()) {
                continue;
            }
            if (i >= tags.size() || tags[i].empty()) {
                problem(row.line, "column " + std::to_string(i + 1) + " holds " + inQuotes(value) +
                                      " but has no name in the header.");
                continue;
            }
            try {
                // makeMetadataLine is called only to validate the pair. The line it builds is
                // dropped, and a VelError becomes a problem for that cell.
                makeMetadataLine(tags[i], value);
            } catch (const engine::VelError& e) {
                problem(row.line,
                        "column " + std::to_string(i + 1) + " (" + tags[i] + "): " + e.what());
                continue;
            }
            pairs.emplace_back(tags[i], value);
        }
        out.perFile[file] = std::move(pairs);
    }
    // Files without a row are reported only when missing rows are not allowed; otherwise
    // applySheetToRows leaves them as they are.
    if (!rules.allowMissingRows) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (out.rowLine[i] == 0) {
                problem(0, files[i].string() + " has no row in the sheet.");
            }
        }
    }
    return out;
}

// Keeps the order and names of shared, and uses a file's own value in place of the shared value
// with the same tag form. It then appends the own pairs left over, and each own pair replaces at
// most one shared pair. For example, shared {Artist=A, Year=1} with own {year=2, Genre=G} gives
// {Artist=A, Year=2, Genre=G}.
MetaPairs mergeMetadata(const MetaPairs& shared, const MetaPairs& own) {
    MetaPairs merged;
    merged.reserve(shared.size() + own.size());
    std::vector<bool> used(own.size(), false);
    for (const auto& [name, value] : shared) {
        const std::string tag = batchTagName(name);
        const std::string* chosen = &value;
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (!used[i] && batchTagName(own[i].first) == tag) {
                chosen = &own[i].second;
                used[i] = true;
                break;
            }
        }
        merged.emplace_back(name, *chosen);
    }
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (!used[i]) {
            merged.push_back(own[i]);
        }
    }
    return merged;
}

std::vector<std::string> mergeMetadataLines(const MetaPairs& shared, const MetaPairs& own) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : mergeMetadata(shared, own)) {
        lines.push_back(makeMetadataLine(name, value));
    }
    return lines;
}

MetaPairs metadataLinePairs(const std::vector<std::string>& lines) {
    // Takes the text after the first occurrence of name up to the next quote, or to the line's
    // end. It then decodes the listed entities in one pass, so "&amp;lt;" gives "&lt;" because a
    // decoded "&" is not looked at again. A missing attribute gives "".
    const auto attribute = [](std::string_view line, std::string_view name) {
        const std::size_t start = line.find(name);
        if (start == std::string_view::npos) {
            return std::string();
        }
        const std::size_t from = start + name.size();
        const std::size_t end = line.find('"', from);
        std::string text(line.substr(from, end == std::string_view::npos ? end : end - from));
        static const std::pair<std::string_view, char> kEntities[] = {
            {"&#10;", '\n'}, {"&#13;", '\r'}, {"&#9;", '\t'}, {"&quot;", '"'},
            {"&lt;", '<'},   {"&gt;", '>'},   {"&amp;", '&'}};
        std::string out;
        for (std::size_t at = 0; at < text.size();) {
            bool replaced = false;
            for (const auto& [entity, c] : kEntities) {
                if (std::string_view(text).substr(at).starts_with(entity)) {
                    out += c;
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                out += text[at++];
            }
        }
        return out;
    };
    MetaPairs pairs;
    for (const std::string& line : lines) {
        pairs.emplace_back(attribute(line, "name=\""), attribute(line, "content=\""));
    }
    return pairs;
}

// Returns the problems found, or the CSV read error alone. Rows change only when that list is
// empty, so a sheet with any problem leaves every row as it was.
std::vector<std::string> applySheetToRows(std::vector<BatchFile>& rows, const fs::path& sheet,
                                          const std::vector<std::string>& sharedLines,
                                          const SheetRules& rules,
                                          const std::vector<metadata::FieldRule>& fieldRules) {
    std::vector<fs::path> files;
    for (const BatchFile& row : rows) {
        files.push_back(row.path);
    }
    SheetMetadata matched;
    try {
        matched = matchSheet(metadata::readCsvFile(sheet), files, rules);
    } catch (const engine::VelError& e) {
        return {e.what()};
    }
    const MetaPairs shared = metadataLinePairs(sharedLines);
    std::vector<std::vector<std::string>> own(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Field rules are checked on each file's merged metadata, including files without a row,
        // which carry only the shared values.
        const MetaPairs merged = mergeMetadata(shared, matched.perFile[i]);
        for (const std::string& problem : metadata::checkFieldRules(fieldRules, merged)) {
            matched.problems.push_back(files[i].string() + ": " + problem);
        }
        // Own lines are built only for files with a row, and stop being built once any problem is
        // on the list, since the rows will then not be touched.
        if (matched.rowLine[i] != 0 && matched.problems.empty()) {
            own[i] = mergeMetadataLines(shared, matched.perFile[i]);
        }
    }
    if (!matched.problems.empty()) {
        return matched.problems;
    }
    // Only files with a row get new lines; the others keep their metadataLines.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (matched.rowLine[i] != 0) {
            rows[i].metadataLines = std::move(own[i]);
        }
    }
    return {};
}

}  // namespace vel::packaging
