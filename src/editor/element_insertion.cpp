// DTD-guided element insertion: "Insert Element" and "Add Element as Child".
#include <cctype>
#include <map>
#include <unordered_map>

#include "editor/structure_editor.h"
#include "engine/text_util.h"

namespace vel::editor {

using engine::findIgnoringCase;

namespace {

bool isGroupText(std::string_view text) {
    return text.find_first_of("|,") != std::string_view::npos;
}

// A skeleton is built whole before it is inserted; a DTD whose elements share children can
// make it grow exponentially with its depth, so it is bounded.
constexpr std::size_t kMaxSkeletonEntries = 10000;
constexpr std::size_t kMaxSkeletonPathText = 16 * 1024 * 1024;

bool balancedParentheses(std::string_view text) {
    int depth = 0;
    for (char c : text) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

std::string invalidModel(const std::string& name, const std::string& model) {
    return "The content model of " + name + " in the DTD is invalid: " + model;
}

enum class Occurrence { Once, Optional, Any, OneOrMore, Unknown, Undecided };

Occurrence occurrenceFrom(char c) {
    switch (c) {
        case '?':
            return Occurrence::Optional;
        case '*':
            return Occurrence::Any;
        case '+':
            return Occurrence::OneOrMore;
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case ')':
        case ',':
        case '|':
            return Occurrence::Once;
        default:
            return Occurrence::Undecided;
    }
}

// How often the model text T allows X, judged by the text after X's first occurrence.
Occurrence occurrenceOf(std::string_view t, std::string_view x) {
    std::size_t at = findIgnoringCase(t, x);
    const std::string after = engine::trim(t.substr(at + x.size()));
    if (after.empty()) {
        return Occurrence::Once;
    }
    const char first = after.front();
    if (std::isalnum(static_cast<unsigned char>(first)) || first == '-' || first == ':') {
        // That occurrence was part of a longer name: look on.
        while ((at = findIgnoringCase(t, x, at + 1)) != std::string_view::npos) {
            const std::size_t next = at + x.size();
            const Occurrence o = next < t.size() ? occurrenceFrom(t[next]) : Occurrence::Once;
            if (o != Occurrence::Undecided) {
                return o;
            }
        }
        return Occurrence::Undecided;
    }
    const Occurrence o = occurrenceFrom(first);
    return o == Occurrence::Undecided ? Occurrence::Unknown : o;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t bar; (bar = path.find('~', start)) != std::string::npos; start = bar + 1) {
        parts.push_back(path.substr(start, bar - start));
    }
    parts.push_back(path.substr(start));
    return parts;
}

}  // namespace

bool StructureEditor::insertElement(pugi::xml_node node) {
    if (!node) {
        return refuse("No node selected or cannot add a child to this kind of node.");
    }
    const pugi::xml_node parent = node.parent();
    return insertElementInto(parent, parent.type() == pugi::node_document ? "" : parent.name(),
                             false);
}

bool StructureEditor::addElementAsChild(pugi::xml_node node) {
    if (!canAddChild(node)) {
        return refuse("No node selected or cannot add a child to this kind of node.");
    }
    return insertElementInto(node, node.name(), true);
}

bool StructureEditor::insertElementInto(pugi::xml_node parent, const std::string& p, bool asChild) {
    const std::string prefix = asChild ? "Cannot Add Child Element: " : "Cannot Insert Element: ";
    const DtdView& dtd = session_.dtd;
    if (const std::string pModel = dtd.ContentModelOf(p); !balancedParentheses(pModel)) {
        return refuse(prefix + p + "\n" + invalidModel(p, pModel));
    }
    const GroupSplit candidates = dtd.ChildCandidates(p);
    if (candidates.count == -10) {
        return refuse((asChild ? "Cannot Add Child  for Element: " : "Cannot Insert Element: ") +
                      p + "\nElement not found in DTD.");
    }
    if (candidates.count == 0 ||
        (!asChild && candidates.count == 1 && candidates.items[0] == "#PCDATA")) {
        return refuse(
            std::string(asChild ? "Cannot Add Child Element." : "Cannot Insert Element.") + "\n" +
            p + " element does not allow child elements in DTD.");
    }
    auto picked = dialogs_.chooseElement(candidates.items, "Select Element :");
    if (!picked) {
        return false;
    }
    std::string x = *picked;
    while (isGroupText(x)) {
        GroupSplit items = ChoiceItems(x);
        if (items.count == 1) {
            items = SequenceItems(x);
        }
        if (items.count <= 0) {
            return false;
        }
        if (items.count == 1) {
            x = items.items[0];
            break;
        }
        picked = dialogs_.chooseElement(items.items, "Choose one of these sub elements to add.");
        if (!picked) {
            return false;
        }
        x = *picked;
    }

    // X's own declaration and its content model M.
    const std::string& text = dtd.text();
    const std::size_t xAt = findIgnoringCase(text, "<!ELEMENT " + x + " ");
    if (xAt == std::string::npos) {
        return refuse("Cannot Insert Element: " + x + "\nElement not found in DTD.");
    }
    const std::size_t xEnd = text.find('>', xAt);
    if (xEnd == std::string::npos) {
        return refuse(
            prefix + x +
            "\nDTD appears to be corrupt.\nMissing end of element indicator.\nPlease replace.");
    }
    if (const std::string why = checkName(x); !why.empty()) {
        return refuse(prefix + x + "\n" + why);
    }
    const std::string model = dtd.ContentModelOf(x);
    if (!balancedParentheses(model)) {
        return refuse(prefix + x + "\n" + invalidModel(x, model));
    }

    // The parent's declaration D, and whether and how often it allows X.
    const std::size_t pAt = findIgnoringCase(text, "<!ELEMENT " + p + " ");
    if (pAt == std::string::npos) {
        return refuse(prefix + x + "\nElement :" + p + "was not found in DTD.");
    }
    const std::size_t pEnd = text.find('>', pAt);
    if (pEnd == std::string::npos) {
        return refuse(
            prefix + x +
            "\nDTD appears to be corrupt.\nMissing end of element indicator for Element " + p +
            ".\nPlease replace.");
    }
    const std::string d = collapseBlanks(text.substr(pAt, pEnd - pAt + 1));
    const std::size_t open = d.find('(');
    const std::string t = open == std::string::npos ? std::string() : d.substr(open + 1);
    if (open == std::string::npos || d.find(')', open) == std::string::npos ||
        findIgnoringCase(t, x) == std::string::npos) {
        return refuse(prefix + x +
                      "\nThe DTD does not allow this element to be an immediate child of " + p +
                      ".");
    }
    const Occurrence occurrence = occurrenceOf(t, x);
    if (occurrence == Occurrence::Undecided) {
        return false;
    }
    if (occurrence == Occurrence::Unknown) {
        return refuse(prefix + x + "\nDTD Lookup Error 1001.");
    }
    bool present = false;
    for (pugi::xml_node child : parent.children()) {
        present = present ||
                  (child.type() == pugi::node_element && engine::equalsIgnoreCase(child.name(), x));
    }
    if (present && (occurrence == Occurrence::Once || occurrence == Occurrence::Optional)) {
        return refuse(prefix + x + "\nDTD does not allow this element to be repeated within " + p +
                      ".");
    }

    // The skeleton as paths below the new element, choices asked as they come.
    std::vector<std::string> paths;
    if (StripGroup(model) != model) {
        paths = SequenceItems(StripGroup(model)).items;
    }
    const int newLevel = nestingLevel(parent) + 1;
    if (newLevel > kMaxNestingDepth) {
        return refuse(prefix + x + "\nElements cannot nest more than " +
                      std::to_string(kMaxNestingDepth) + " levels deep.");
    }
    std::unordered_map<std::string, GroupSplit> candidatesOf;
    std::size_t pathText = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (;;) {
            std::vector<std::string> parts = splitPath(paths[i]);
            const std::string leaf = parts.back();
            if (!isGroupText(leaf)) {
                break;
            }
            const GroupSplit group = GroupItems(leaf);
            parts.pop_back();
            std::string prefixPath;
            for (const std::string& part : parts) {
                prefixPath += part + "~";
            }
            if (group.count <= 0) {
                paths[i] = prefixPath;
            } else if (group.count == 1) {
                if (group.items[0] == leaf) {
                    // Splitting no longer takes the group apart: it is malformed.
                    const std::string& owner = parts.empty() ? x : parts.back();
                    return refuse(prefix + x + "\n" +
                                  invalidModel(owner, dtd.ContentModelOf(owner)));
                }
                paths[i] = prefixPath + group.items[0];
            } else if (group.isChoice) {
                const auto choice =
                    dialogs_.chooseElement(group.items, "Choose one of these sub elements to add.");
                if (!choice) {
                    return false;
                }
                paths[i] = prefixPath + *choice;
            } else {
                paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));
                for (std::size_t k = 0; k < group.items.size(); ++k) {
                    paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(i + k),
                                 prefixPath + group.items[k]);
                }
            }
        }
        const std::vector<std::string> parts = splitPath(paths[i]);
        const std::string& leaf = parts.back();
        if (leaf.empty() || leaf.front() == '#') {
            continue;
        }
        if (const std::string why = checkName(leaf); !why.empty()) {
            return refuse(prefix + x + "\n" + why);
        }
        // A name already on the path would expand forever: stop there.
        bool recursive = engine::equalsIgnoreCase(leaf, x);
        for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
            recursive = recursive || engine::equalsIgnoreCase(parts[k], leaf);
        }
        if (recursive) {
            continue;
        }
        auto known = candidatesOf.find(leaf);
        if (known == candidatesOf.end()) {
            const std::string leafModel = dtd.ContentModelOf(leaf);
            if (!balancedParentheses(leafModel)) {
                return refuse(prefix + x + "\n" + invalidModel(leaf, leafModel));
            }
            known = candidatesOf.emplace(leaf, dtd.ChildCandidates(leaf)).first;
        }
        const std::vector<std::string>& children = known->second.items;
        if (children.empty()) {
            continue;
        }
        if (newLevel + static_cast<int>(parts.size()) + 1 > kMaxNestingDepth) {
            return refuse(prefix + x + "\nThe DTD would nest elements more than " +
                          std::to_string(kMaxNestingDepth) + " levels deep.");
        }
        std::size_t at = i + 1;
        for (const std::string& candidate : children) {
            const std::string c = engine::trim(candidate);
            if (!c.empty()) {
                pathText += paths[i].size() + 1 + c.size();
                paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(at++), paths[i] + "~" + c);
            }
        }
        if (paths.size() > kMaxSkeletonEntries || pathText > kMaxSkeletonPathText) {
            return refuse(prefix + x + "\nThe DTD builds more than " +
                          std::to_string(kMaxSkeletonEntries) +
                          " elements below it; nothing is inserted.");
        }
    }

    // Place the new element by the model's order, then build its skeleton.
    pugi::xml_node before;
    bool afterX = false;
    for (const std::string& candidate : candidates.items) {
        if (afterX && !before) {
            for (pugi::xml_node child : parent.children()) {
                if (child.type() == pugi::node_element && candidate == child.name()) {
                    before = child;
                    break;
                }
            }
        }
        afterX = afterX || engine::equalsIgnoreCase(candidate, x);
    }
    pugi::xml_node element =
        before ? parent.insert_child_before(x.c_str(), before) : parent.append_child(x.c_str());
    const bool native = !session_.vers();
    const auto giveMetaAttributes = [](pugi::xml_node meta) {
        meta.append_attribute("name") = " ";
        meta.append_attribute("content") = " ";
    };
    if (native && x == "meta") {
        giveMetaAttributes(element);
    }
    std::map<std::string, pugi::xml_node> created;
    pugi::xml_node lastCreated = element;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::vector<std::string> parts = splitPath(paths[i]);
        const std::string& leaf = parts.back();
        if (leaf.empty()) {
            continue;
        }
        pugi::xml_node at = element;
        std::string walked;
        for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
            walked += (k ? "~" : "") + parts[k];
            auto found = created.find(walked);
            if (found == created.end()) {
                found = created.emplace(walked, at.append_child(parts[k].c_str())).first;
            }
            at = found->second;
        }
        if (leaf.front() == '#') {
            at.append_child(pugi::node_pcdata).set_value("  ");
            continue;
        }
        pugi::xml_node child = at.append_child(leaf.c_str());
        if (native && leaf == "meta" && i != 0 && at != lastCreated) {
            giveMetaAttributes(child);
        }
        created[paths[i]] = child;
        lastCreated = child;
    }
    changed();
    return true;
}

}  // namespace vel::editor
