/*
 * Builds validation rules from a field-kind grid and checks tag and value pairs against them.
 * loadFieldRules reads each row after the header and keeps only rows that are required or name a
 * list. It fills each list's allowed values from a lookup data file or from the subject paths of a
 * tree file. checkFieldRules then matches values to rules by a key that ignores spaces and case.
 * It reports one problem per value outside its list and one per required tag with no value.
 */
#include "metadata/field_rules.h"

#include <utility>

#include "engine/errors.h"
#include "engine/text_util.h"
#include "metadata/line_list.h"
#include "metadata/package_metadata.h"
#include "metadata/subject_tree.h"

namespace fs = std::filesystem;

namespace vel::metadata {

namespace {

// Drops every space, not only those at the ends, then folds case: "Date Taken" and "datetaken"
// give the same key.
std::string tagKey(std::string_view name) {
    std::string out;
    for (const char c : engine::trimView(name)) {
        if (c != ' ') {
            out += c;
        }
    }
    return engine::toLower(out);
}

// Every subject path of a tree ("Top:Middle:Leaf"), walked with a stack of its own.
void addSubjectPaths(const std::vector<SubjectItem>& items, std::unordered_set<std::string>& out) {
    // An explicit stack instead of recursion. Items are pushed in reverse so they pop in document
    // order, and each entry carries its full path.
    std::vector<std::pair<const SubjectItem*, std::string>> pending;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        pending.emplace_back(&*it, it->text);
    }
    while (!pending.empty()) {
        auto [item, path] = std::move(pending.back());
        pending.pop_back();
        for (auto it = item->children.rbegin(); it != item->children.rend(); ++it) {
            // Every level is inserted, not just the leaves: Top, Middle and Leaf give "Top",
            // "Top:Middle" and "Top:Middle:Leaf".
            pending.emplace_back(&*it, path + ":" + it->text);
        }
        out.insert(std::move(path));
    }
}

}  // namespace

std::vector<FieldRule> loadFieldRules(const GridTable& fieldKinds, const fs::path& programFolder) {
    std::vector<FieldRule> rules;
    const auto cell = [&](int column, int row) {
        // Columns beyond the grid's width read as empty, so a three-column schema asks neither a
        // required value nor a list.
        return column < fieldKinds.columns() ? engine::trim(fieldKinds.cell(column, row))
                                             : std::string();
    };
    for (int row = 1; row < fieldKinds.rows(); ++row) {
        FieldRule rule;
        rule.tag = cell(0, row);
        const std::string required = engine::toLower(cell(kRequiredColumn, row));
        rule.required = required == "required" || required == "yes";
        rule.listName = cell(kValuesColumn, row);
        rule.controlled = !rule.listName.empty();
        // A row with no tag, or one that asks nothing, gives no rule.
        if (rule.tag.empty() || (!rule.required && !rule.controlled)) {
            continue;
        }
        if (rule.controlled) {
            const bool tree = rule.listName.starts_with("tree:");
            // Five is the length of "tree:".
            const std::string name = tree ? rule.listName.substr(5) : rule.listName;
            try {
                if (!checkSafeName(name, "list").empty()) {
                    // An unsafe name takes the same path as an unreadable list, so its rule allows
                    // nothing.
                    throw engine::IoError("unsafe list name");
                }
                if (tree) {
                    addSubjectPaths(
                        loadSubjectTree(programFolder / "lists" / (name + ".wstf")).items,
                        rule.allowed);
                } else {
                    for (std::string& value : loadLines(programFolder / "data" / (name + ".dat"))) {
                        rule.allowed.insert(std::move(value));
                    }
                }
            } catch (const std::exception&) {
                // A controlled rule with an empty set rejects every non-blank value.
                rule.allowed.clear();  // a list that cannot be read allows nothing
            }
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

std::vector<std::string> checkFieldRules(
    const std::vector<FieldRule>& rules,
    const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<std::string> problems;
    for (const FieldRule& rule : rules) {
        const std::string key = tagKey(rule.tag);
        bool present = false;
        for (const auto& [name, value] : values) {
            // Blank values count as absent. The list lookup below uses the value untrimmed, so "
            // a" does not match "a".
            if (tagKey(name) != key || engine::trimView(value).empty()) {
                continue;
            }
            present = true;
            // Every matching pair is checked, so a tag given twice can produce two problems.
            if (rule.controlled && !rule.allowed.contains(value)) {
                problems.push_back("\"" + engine::escapeControls(value) + "\" is not in the list " +
                                   rule.listName + " of " + rule.tag + ".");
            }
        }
        if (rule.required && !present) {
            problems.push_back(rule.tag + " is required.");
        }
    }
    return problems;
}

}  // namespace vel::metadata
