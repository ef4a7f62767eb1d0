/*
 * Holds the DTD the editor checks documents against: either the built-in native DTD or, for VERS
 * documents, a local DTD file. Loading normalises the spacing of every ELEMENT and ATTLIST
 * declaration, then setText indexes each element declaration's offset by its lower-cased name. The
 * other methods read that text to give the root element, an element's content model, its child
 * candidates and whether it needs an explicit end tag. The splitting helpers cut content-model
 * text into items at top-level separators for the insertion commands.
 */
#include "editor/dtd_model.h"

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/text_util.h"

namespace vel::editor {

using engine::findIgnoringCase;
using engine::trim;
using engine::trimView;

namespace {

// Both markers are searched for without regard to case, so "<!element" is found as well.
constexpr std::string_view kElementDecl = "<!ELEMENT";
constexpr std::string_view kAttlistDecl = "<!ATTLIST";

// nativeDtdText joins these lines with CRLF, and its first element declaration makes
// velmoraPackage the root for native documents.
constexpr const char* kNativeDtd[] = {
    "<!ELEMENT velmoraPackage (PackageMetadata, DocumentEncoding*)>",
    "<!ELEMENT PackageMetadata (meta+)>",
    "<!ELEMENT DocumentMetadata (meta+)>",
    "<!ELEMENT DocumentEncoding (DocumentMetadata?, EncodingMetadata, DocumentData)>",
    "<!ELEMENT meta EMPTY>",
    "<!ATTLIST meta name CDATA #REQUIRED>",
    "<!ATTLIST meta content CDATA #REQUIRED>",
    "<!ATTLIST meta z CDATA #IMPLIED>",
    "<!ELEMENT EncodingMetadata (FileIdentifier, FileEncoding?, FileRendering?)>",
    "<!ELEMENT FileIdentifier (#PCDATA)>",
    "<!ELEMENT FileEncoding (#PCDATA)>",
    "<!ELEMENT FileRendering (RenderingText, RenderingKeywords?)>",
    "<!ELEMENT RenderingText (#PCDATA)>",
    "<!ELEMENT RenderingKeywords (#PCDATA)>",
    "<!ELEMENT DocumentData (#PCDATA)>",
};

// Only these four characters count as blanks in declarations; any other control character stays
// part of a name.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view dropLeadingSpace(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

// Drops every occurrence sign wherever it appears, so "meta+" becomes "meta" and "(a|b)*" becomes
// "(a|b)".
std::string deleteOccurrenceSigns(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '*' && c != '+' && c != '?') {
            out += c;
        }
    }
    return out;
}

// Items of a group text split at `separator` ('\0': whichever of "," and "|" comes first),
// skipping from a "(" to the first ")" after it (nesting is not tracked).
struct RawSplit {
    std::vector<std::string> items;
    // With '\0' passed in, this becomes the first separator met and stays fixed for the rest of
    // the split; it stays '\0' when there is none.
    char separator = '\0';
    bool unclosed = false;  // the last item starts at a "(" that no ")" closes
};

// For "a, (b|c)*, d" with ',' the items are "a", "(b|c)*" and "d", because the comma inside the
// group is skipped. With '\0', "a|b,c" gives "a" and "b,c", since only the first separator found
// is split on after that.
RawSplit rawSplit(std::string rest, char separator) {
    RawSplit split;
    split.separator = separator;
    std::size_t pos = 0;
    for (;;) {
        const std::string stops =
            split.separator ? std::string("(") + split.separator : std::string("(,|");
        const std::size_t at = rest.find_first_of(stops, pos);
        if (at == std::string::npos) {
            split.items.push_back(trim(rest));
            return split;
        }
        if (rest[at] == '(') {
            const std::size_t close = rest.find(')', at + 1);
            if (close == std::string::npos) {
                // The untrimmed remainder, from the last separator on, becomes the final item.
                split.items.push_back(rest);
                split.unclosed = true;
                return split;
            }
            pos = close + 1;
            continue;
        }
        split.separator = rest[at];
        split.items.push_back(trim(std::string_view(rest).substr(0, at)));
        rest = rest.substr(at + 1);
        // The search restarts at zero because rest now begins just after the separator that was
        // cut.
        pos = 0;
    }
}

// Post-processes items from the last to the first, dropping the empty ones.
template <typename Clean>
std::vector<std::string> cleanItems(std::vector<std::string> items, Clean clean) {
    // Walking backwards keeps the indices still to be visited valid while empty items are erased.
    for (std::size_t i = items.size(); i-- > 0;) {
        std::string item = trim(items[i]);
        if (item.empty()) {
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            items[i] = clean(std::move(item));
        }
    }
    return items;
}

// Trimmed empty input returns the default GroupSplit untouched. Each item loses one enclosing
// group and its occurrence signs, so "(a|b)*" passed as a single item becomes "a|b".
GroupSplit splitGroup(std::string_view input, char separator, bool stripUnclosed) {
    GroupSplit result;
    const std::string text = trim(input);
    if (text.empty()) {
        return result;
    }
    RawSplit raw = rawSplit(text, separator);
    if (raw.unclosed && stripUnclosed) {
        raw.items.back() = StripGroup(raw.items.back());
    }
    // Without any separator a single item reads as a sequence, not a choice.
    result.isChoice = raw.separator == '|';
    result.items = cleanItems(std::move(raw.items), [](std::string item) {
        return trim(deleteOccurrenceSigns(trim(StripGroup(item))));
    });
    result.count = static_cast<int>(result.items.size());
    return result;
}

// Rewrites every declaration that starts with `marker` through `rewrite` (the text between
// the marker and its ">"), raising `missingEnd` when a declaration has no ">".
template <typename Rewrite>
std::string rewriteDeclarations(std::string text, std::string_view marker,
                                const std::string& missingEnd, Rewrite rewrite) {
    std::size_t at = findIgnoringCase(text, marker);
    while (at != std::string::npos) {
        const std::size_t start = at + marker.size();
        const std::size_t end = text.find('>', start);
        if (end == std::string::npos) {
            throw engine::VelError(missingEnd);
        }
        const std::string replacement = rewrite(std::string_view(text).substr(start, end - start));
        text.replace(start, end - start, replacement);
        // Searching resumes after the rewritten text and its ">", so a replaced declaration is not
        // visited again.
        at = findIgnoringCase(text, marker, start + replacement.size() + 1);
    }
    return text;
}

}  // namespace

// For example "a\t\n b" first becomes "a   b", and the loop then erases one blank of each pair
// until it reads "a b".
std::string collapseBlanks(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    for (std::size_t twice; (twice = text.find("  ")) != std::string::npos;) {
        text.erase(twice, 1);
    }
    return text;
}

std::string nativeDtdText() {
    std::string text;
    for (const char* line : kNativeDtd) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Removes one pair of parentheses only when it encloses the whole text, dropping one trailing
// occurrence sign with it. "(a|b)*" gives "a|b", while "(a)|(b)" is returned as is because its
// depth reaches zero before the end.
std::string StripGroup(std::string_view input) {
    const std::string text = trim(input);
    if (text.empty() || text.front() != '(') {
        return text;
    }
    std::string_view considered = text;
    if (text.back() == ')') {
        // the whole text
    } else if (text.size() >= 2 &&
               (text.back() == '*' || text.back() == '+' || text.back() == '?') &&
               text[text.size() - 2] == ')') {
        considered = considered.substr(0, considered.size() - 1);
    } else {
        return text;
    }
    int depth = 1;
    for (std::size_t i = 1; i + 1 < considered.size(); ++i) {
        if (considered[i] == '(') {
            ++depth;
        } else if (considered[i] == ')' && --depth == 0) {
            return text;
        }
    }
    if (considered.size() < 2) {
        return text;
    }
    return std::string(considered.substr(1, considered.size() - 2));
}

// Sequence splits only at commas, Choice only at "|", and GroupItems at whichever comes first,
// also stripping a group left unclosed at the end.
GroupSplit SequenceItems(std::string_view text) {
    return splitGroup(text, ',', false);
}
GroupSplit ChoiceItems(std::string_view text) {
    return splitGroup(text, '|', false);
}
GroupSplit GroupItems(std::string_view text) {
    return splitGroup(text, '\0', true);
}

DtdView::DtdView() {
    // Every native declaration ends in ">", so this normalise never throws and the empty path
    // never appears in a message.
    setText(normalise(nativeDtdText(), ""));
}

void DtdView::setText(std::string text) {
    text_ = std::move(text);
    declarations_.clear();
    // Every "<!ELEMENT " and the name after it up to the next blank, first place kept: the same
    // answers as searching for "<!ELEMENT name " without regard to case.
    const std::string key = std::string(kElementDecl) + " ";
    // try_emplace keeps the first declaration of a name. The key includes a blank, which normalise
    // guarantees follows every element keyword.
    for (std::size_t at = engine::findIgnoringCase(text_, key); at != std::string::npos;
         at = engine::findIgnoringCase(text_, key, at + 1)) {
        const std::size_t nameEnd = text_.find(' ', at + key.size());
        if (nameEnd == std::string::npos) {
            break;
        }
        declarations_.try_emplace(engine::toLower(std::string_view(text_).substr(
                                      at + key.size(), nameEnd - at - key.size())),
                                  at);
    }
}

// Declarations like "<!ELEMENT  meta   EMPTY>" become "<!ELEMENT meta EMPTY>", and "<!ELEMENT
// a(b)>" becomes "<!ELEMENT a (b)>". ATTLIST declarations only get a single blank after the
// keyword. Element declarations are rewritten before attribute lists.
std::string DtdView::normalise(std::string text, const std::string& path) {
    text = rewriteDeclarations(
        std::move(text), kElementDecl,
        "Local DTD file " + path + " is invalid. Missing end of element declaration.",
        [](std::string_view inside) {
            inside = dropLeadingSpace(inside);
            std::size_t end = 0;
            while (end < inside.size() && !isSpace(inside[end]) && inside[end] != '(') {
                ++end;
            }
            return " " + std::string(inside.substr(0, end)) + " " +
                   std::string(dropLeadingSpace(inside.substr(end)));
        });
    return rewriteDeclarations(
        std::move(text), kAttlistDecl,
        "Local DTD file " + path + " is invalid. Missing end of ATTLIST declaration.",
        [](std::string_view inside) { return " " + std::string(dropLeadingSpace(inside)); });
}

void DtdView::load(bool vers, const std::filesystem::path& localDtd) {
    // The text and index are cleared first, so a throw below leaves an empty DTD rather than the
    // previous one.
    setText({});
    std::string text;
    if (vers) {
        std::error_code ec;
        if (!std::filesystem::exists(localDtd, ec)) {
            throw engine::VelError("Local DTD file cannot be loaded. File " + localDtd.string() +
                                   " does not exist.");
        }
        text = engine::decodeFileText(engine::readWholeFile(localDtd));
    } else {
        text = nativeDtdText();
    }
    setText(normalise(std::move(text), localDtd.string()));
}

// Gives the name of the first element declaration in the text, up to its first blank. It returns
// nullopt when there is no declaration, no ">" or an empty name.
std::optional<std::string> DtdView::RootElementName() const {
    const std::size_t at = findIgnoringCase(text_, kElementDecl);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t end = text_.find('>', at);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view inside = dropLeadingSpace(
        std::string_view(text_).substr(at + kElementDecl.size(), end - at - kElementDecl.size()));
    std::size_t nameEnd = 0;
    while (nameEnd < inside.size() && !isSpace(inside[nameEnd])) {
        ++nameEnd;
    }
    if (nameEnd == 0) {
        return std::nullopt;
    }
    return std::string(inside.substr(0, nameEnd));
}

// A name without a blank is looked up in the index, case-insensitively. A name containing a blank
// falls back to a text search. "FileRendering" gives "(RenderingText, RenderingKeywords?)", and an
// undeclared name or a missing ">" gives an empty string.
std::string DtdView::ContentModelOf(std::string_view name) const {
    const std::string key = std::string(kElementDecl) + " " + std::string(name) + " ";
    std::size_t at = std::string::npos;
    if (name.find(' ') == std::string_view::npos) {
        const auto found = declarations_.find(engine::toLower(name));
        at = found != declarations_.end() ? found->second : std::string::npos;
    } else {
        at = findIgnoringCase(text_, key);
    }
    if (at == std::string::npos) {
        return {};
    }
    // Starts at the blank after the name, which the trim then drops.
    const std::size_t start = at + key.size() - 1;
    const std::size_t end = text_.find('>', start);
    if (end == std::string::npos) {
        return {};
    }
    return trim(collapseBlanks(trim(std::string_view(text_).substr(start, end - start))));
}

GroupSplit DtdView::ChildCandidates(std::string_view name) const {
    GroupSplit result;
    // The data element, with or without its vers prefix, never offers children.
    if (name == "DocumentData" || name == "vers:DocumentData") {
        result.count = 0;
        return result;
    }
    std::string model = trim(ContentModelOf(name));
    if (model.empty()) {
        return result;  // -10: not declared
    }
    // Models such as EMPTY, which do not start with "(", offer no children.
    if (model.front() != '(') {
        result.count = 0;
        return result;
    }
    model.erase(0, 1);
    if (model.size() >= 2 && (model.back() == '*' || model.back() == '+' || model.back() == '?') &&
        model[model.size() - 2] == ')') {
        model.resize(model.size() - 2);
    } else if (!model.empty() && model.back() == ')') {
        model.pop_back();
    }
    model = trim(model);
    // Top-level commas only; a group item keeps its inner text for the insertion commands.
    result.items = cleanItems(rawSplit(model, ',').items, [](std::string item) {
        if (item.front() == '(' && item.back() == ')' && item.find('(', 1) == std::string::npos) {
            item = item.substr(1, item.size() - 2);
        }
        return trim(deleteOccurrenceSigns(item));
    });
    result.count = static_cast<int>(result.items.size());
    return result;
}

// "EMPTY" and group models ending ")*" never need one. For example meta gives false and "(meta+)"
// gives true. Only the document element still needs one when undeclared, or when its model is
// shorter than three characters.
bool DtdView::needsExplicitEndTag(std::string_view name, bool isDocumentElement) const {
    const std::string model = ContentModelOf(name);
    const bool repeatedGroup = model.size() >= 2 && model.compare(model.size() - 2, 2, ")*") == 0;
    if (isDocumentElement) {
        return model != "EMPTY" && !repeatedGroup;
    }
    return !model.empty() && model != "EMPTY" && model.size() >= 3 && !repeatedGroup;
}

}  // namespace vel::editor
