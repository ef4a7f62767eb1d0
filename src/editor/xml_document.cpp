/*
 * Reads XML bytes in UTF-8, UTF-16 or a declared single-byte encoding into a pugixml tree, writes
 * that tree back as text, and offers helpers that check, walk and edit it. loadText converts the
 * input to UTF-8 and parses it with flags that keep references as written. It notes text outside
 * the markup and refuses trees nested too deep. Writer walks the tree with its own stack and
 * escapes text and values so that they read back unchanged. XmlDocument keeps a set of node
 * addresses marking explicit end tags: the Writer reads it, while copyTo, clear and
 * setExplicitEndTag maintain it. The check functions test text typed for a node before it enters
 * the tree.
 */
#include "editor/xml_document.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "engine/file_io.h"
#include "engine/text_encoding.h"
#include "engine/text_util.h"

namespace vel::editor {

namespace {

using engine::appendUtf8;

// The encoding named by an XML declaration at the start of 8-bit text, lower-cased.
std::string declaredEncoding(std::string_view bytes) {
    // "<?xml" must be followed by white space: "<?xml-stylesheet" and the like are other
    // instructions, whose data declares nothing.
    if (!engine::startsWith(bytes, "<?xml") || bytes.size() < 6 || !engine::isBlankChar(bytes[5])) {
        // An empty result means no encoding is declared, which toUtf8 takes as text to keep as it
        // is.
        return {};
    }
    // The pseudo-attributes one by one, as the parser reads them: "encoding" inside another
    // name or value declares nothing.
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    const auto skipBlanks = [&](std::size_t at) {
        while (at < declaration.size() && engine::isBlankChar(declaration[at])) {
            ++at;
        }
        return at;
    };
    // Example: for `<?xml version="1.0" encoding="ISO-8859-1"?>` the first pass reads "version"
    // and skips "1.0", and the second returns "iso-8859-1".
    for (std::size_t at = skipBlanks(5);; at = skipBlanks(at)) {
        const std::size_t nameStart = at;
        while (at < declaration.size() && !engine::isBlankChar(declaration[at]) &&
               declaration[at] != '=') {
            ++at;
        }
        const std::string_view name = declaration.substr(nameStart, at - nameStart);
        at = skipBlanks(at);
        // An empty name means the pseudo-attributes have run out or something else stands there,
        // so nothing is declared.
        if (name.empty() || at >= declaration.size() || declaration[at] != '=') {
            return {};
        }
        at = skipBlanks(at + 1);
        if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
            return {};
        }
        // A value ends only at the quote it opened with, so 'a"b' runs to the second single quote.
        const std::size_t end = declaration.find(declaration[at], at + 1);
        if (end == std::string_view::npos) {
            return {};
        }
        if (name == "encoding") {
            return engine::toLower(declaration.substr(at + 1, end - at - 1));
        }
        at = end + 1;
    }
}

// UTF-16 text (with a BOM, or starting with "<" and a zero byte) as UTF-8, decoded as the
// engine's readers decode it.
bool utf16ToUtf8(std::string_view bytes, std::string& out) {
    // bomSize is skipped so the BOM itself is not decoded as a character.
    const engine::DetectedEncoding detected = engine::detectTextEncoding(bytes);
    if (detected.encoding == engine::TextEncoding::Utf8) {
        return false;
    }
    engine::Utf16Decoder decoder(detected.encoding == engine::TextEncoding::Utf16Le);
    decoder.decode(bytes.substr(detected.bomSize), out);
    decoder.finish(out);
    return true;
}

// Any accepted input as UTF-8 text.
std::string toUtf8(std::string_view bytes) {
    std::string out;
    if (utf16ToUtf8(bytes, out)) {
        return out;
    }
    // A UTF-8 BOM decides the encoding, whatever the declaration names.
    if (engine::startsWith(bytes, "\xEF\xBB\xBF")) {
        return std::string(bytes.substr(3));
    }
    const std::string encoding = declaredEncoding(bytes);
    // Latin-1 bytes are their own code points; windows-1252 bytes go through windows1252CodePoint.
    const bool latin1 = encoding == "iso-8859-1" || encoding == "latin1" || encoding == "latin-1";
    const bool cp1252 = encoding == "windows-1252" || encoding == "cp1252";
    if (!latin1 && !cp1252) {
        return std::string(bytes);
    }
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char c : bytes) {
        // Example for Latin-1: byte 0xE9 becomes U+00E9, written as the two bytes C3 A9, which is
        // why the reserve leaves room to grow.
        appendUtf8(out, cp1252 ? engine::windows1252CodePoint(c) : c);
    }
    return out;
}

// Decodes one UTF-8 sequence at `at` (a byte that starts none counts as itself).
unsigned nextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The lead byte gives the length: C3 gives 2, E2 gives 3, F0 gives 4. A continuation byte
    // (80–BF) or a byte of F8 and up gives 0.
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 0;
    // ASCII, an invalid lead, or a sequence cut off by the end of the text all advance one byte
    // and return that byte.
    if (length <= 1 || at + length > text.size()) {
        ++at;
        return lead;
    }
    // Example: for C3 A9 the mask 0x7F >> 2 = 0x1F keeps 0x03, and (0x03 << 6) | 0x29 gives 0xE9.
    unsigned code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        // If a byte that should continue the sequence does not, only the lead is consumed, and the
        // following bytes are read again on their own.
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return lead;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return code;
}

// Characters of an entity name the writer keeps as a reference: ASCII only, since the
// writer turns other characters into character references, which would split the name.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

// Whether a reference ("&name;", "&#N;", "&#xH;") starts at `at`.
bool startsReference(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    // "&#65;" and "&#x41;" count, while "&#;" does not. Only a lowercase "x" marks hex, so
    // "&#X41;" does not count.
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && text[i] == 'x';
        i += hex ? 1 : 0;
        const std::size_t digits = i;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) ||
                                   (hex && std::isxdigit(static_cast<unsigned char>(text[i]))))) {
            ++i;
        }
        return i > digits && i < text.size() && text[i] == ';';
    }
    const std::size_t name = i;
    while (i < text.size() && isNameChar(text[i])) {
        ++i;
    }
    // "&amp;" counts. "& b" and "&a b;" do not, because the name must run straight to ";".
    return i > name && i < text.size() && text[i] == ';';
}

// The output is ASCII: each byte above "~" is decoded as UTF-8 and written as a decimal reference.
std::string escape(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '<') {
            out += "&lt;";
        } else if (c == '&') {
            // References kept by the parser come back unchanged this way, and every other "&"
            // becomes "&amp;".
            out += startsReference(text, i) ? "&" : "&amp;";
        } else if (c == '"' && attribute) {
            // Values are always written in double quotes, so a single quote needs no reference.
            out += "&#34;";
        } else if (c == '\r' || (attribute && (c == '\n' || c == '\t'))) {
            // A parser would fold these (line ends, attribute white space): keep them as
            // references so that the text reads back as it was.
            out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        } else if (c == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']') {
            // Only a ">" right after "]]" is escaped; every other ">" is written plainly.
            out += "&gt;";  // "]]>" may not stand in text
        } else if (static_cast<unsigned char>(c) > '~') {
            // 0x7F also lands here, as "&#127;", and "é" (C3 A9) becomes "&#233;". nextCodePoint
            // has already moved `i` past the sequence, hence the continue.
            const unsigned code = nextCodePoint(text, i);
            out += "&#" + std::to_string(code) + ";";
            continue;
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

// Indentation stops growing here: deeper levels would make the written text grow with the
// square of the depth, and no real package comes near it.
constexpr int kMaxIndentLevels = 64;

// Writes nodes without recursion: a document may nest as deep as kMaxNestingDepth, and the
// models made by editing are walked the same way.
class Writer {
  public:
    // The document is held only to ask for end tag marks. write moves out_ away, so each Writer
    // writes once.
    Writer(const XmlDocument& document, bool formatted)
        : document_(document), formatted_(formatted) {}

    std::string write(pugi::xml_node first, pugi::xml_node stop) {
        bool firstNode = true;
        // Top-level nodes are separated by a bare line break with no indentation. A null `stop`
        // runs to the last sibling.
        for (pugi::xml_node node = first; node && node != stop; node = node.next_sibling()) {
            if (!firstNode && formatted_) {
                out_ += "\r\n";
            }
            firstNode = false;
            writeTree(node, 0);
        }
        return std::move(out_);
    }

  private:
    // One open element on the stack. `next` walks its children one per loop turn, and
    // `textWritten` turns true with its first text or CDATA child.
    struct Open {
        pugi::xml_node element;
        pugi::xml_node next;  // the next child to write
        int depth;
        bool textWritten;
    };

    // Two blanks per level, capped: level 100 is indented 128 blanks, like level 64. Unformatted
    // output gets no break at all.
    void newLine(int depth) {
        if (formatted_) {
            out_ += "\r\n";
            out_.append(static_cast<std::size_t>(std::min(depth, kMaxIndentLevels)) * 2, ' ');
        }
    }

    // A non-element is written whole. For an element, each loop turn takes the innermost open
    // element and writes either its next child or, when none is left, its end tag.
    void writeTree(pugi::xml_node top, int depth) {
        if (top.type() != pugi::node_element) {
            writeLeaf(top);
            return;
        }
        startElement(top, depth);
        while (!open_.empty()) {
            Open& current = open_.back();
            if (!current.next) {
                // Once an element holds text, no break is added inside it, since a break would
                // become part of the text when read again: "<a>x<b/></a>" stays on one line.
                if (!current.textWritten) {
                    newLine(current.depth);
                }
                out_ += "</";
                out_ += current.element.name();
                out_ += ">";
                open_.pop_back();
                continue;
            }
            const pugi::xml_node child = current.next;
            current.next = child.next_sibling();
            const bool isText =
                child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata;
            // Text and CDATA follow what precedes them directly; any other child starts on a new
            // line one level deeper.
            if (!isText && !current.textWritten) {
                newLine(current.depth + 1);
            }
            current.textWritten = current.textWritten || isText;
            const int childDepth = current.depth + 1;
            if (child.type() == pugi::node_element) {
                startElement(child, childDepth);  // may grow open_: `current` is not used again
            } else {
                writeLeaf(child);
            }
        }
    }

    // The start tag; an element with children stays open until its children are written.
    void startElement(pugi::xml_node element, int depth) {
        out_ += "<";
        out_ += element.name();
        for (pugi::xml_attribute a : element.attributes()) {
            out_ += " ";
            out_ += a.name();
            out_ += "=\"" + escape(a.value(), true) + "\"";
        }
        // A childless element closes at once, as "<a></a>" when marked, else "<a/>", and never
        // goes on the stack.
        if (!element.first_child()) {
            if (document_.hasExplicitEndTag(element)) {
                out_ += "></" + std::string(element.name()) + ">";
            } else {
                out_ += "/>";
            }
            return;
        }
        out_ += ">";
        // The depth is kept so that the end tag can be indented to match.
        open_.push_back({element, element.first_child(), depth, false});
    }

    void writeLeaf(pugi::xml_node node) {
        switch (node.type()) {
            case pugi::node_pcdata:
                out_ += escape(node.value(), false);
                break;
            case pugi::node_cdata:
                out_ += "<![CDATA[";
                out_ += node.value();
                out_ += "]]>";
                break;
            case pugi::node_comment:
                out_ += "<!--";
                out_ += node.value();
                out_ += "-->";
                break;
            // Target and data are joined by one blank; like comments and CDATA, the data is
            // written unescaped.
            case pugi::node_pi:
                out_ += "<?";
                out_ += node.name();
                out_ += " ";
                out_ += node.value();
                out_ += "?>";
                break;
            case pugi::node_declaration:
                writeDeclaration(node);
                break;
            case pugi::node_doctype:
                out_ += "<!DOCTYPE ";
                out_ += node.value();
                out_ += ">";
                break;
            // Document and null nodes write nothing.
            default:
                break;
        }
    }

    void writeDeclaration(pugi::xml_node node) {
        out_ += "<?xml";
        for (pugi::xml_attribute a : node.attributes()) {
            std::string value = a.value();
            // Names, comments, instructions and CDATA are written in UTF-8, whatever encoding
            // the file was read in: declaring another would misread them.
            if (std::strcmp(a.name(), "encoding") == 0 && engine::toLower(value) != "utf-8") {
                value = "UTF-8";
            }
            // A ">" in a value could close the declaration early when it is read again.
            std::string escaped;
            // The quote is already "&#34;" from escape(); only ">" needs this extra pass.
            for (char c : escape(value, true)) {
                escaped += c == '>' ? std::string("&gt;") : std::string(1, c);
            }
            out_ += " ";
            out_ += a.name();
            out_ += "=\"" + escaped + "\"";
        }
        out_ += "?>";
    }

    const XmlDocument& document_;
    bool formatted_;
    std::string out_;
    std::vector<Open> open_;
};

// Decodes one UTF-8 sequence strictly: kNotUtf8 for a byte that starts none.
constexpr unsigned kNotUtf8 = 0xFFFFFFFF;
// Example: a lone E9 byte comes back as itself after one byte, so the result is kNotUtf8. "a" and
// a full C3 A9 pass.
unsigned strictCodePoint(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    const unsigned code = nextCodePoint(text, at);
    if (code >= 0x80 && at == start + 1) {
        return kNotUtf8;
    }
    return code;
}

// The code point ranges that may start an XML name. kNotUtf8 lies in none of them, so invalid
// bytes fail here and in isNamePart.
bool isNameStart(unsigned c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, "-", "." and combining marks may follow the first character but not start a name.
bool isNamePart(unsigned c) {
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Visits every node below `root` in document order with its level below `root` (children
// of `root` are at level 1), without recursion.
template <typename Visit>
void walkWithLevels(pugi::xml_node root, Visit visit) {
    // The walk goes down to a first child and raises the level, else climbs to an ancestor with a
    // next sibling and lowers it on each step; reaching `root` ends it. For <r><a><b/></a><c/></r>
    // from r, the levels are a 1, b 2, c 1.
    int level = 1;
    for (pugi::xml_node node = root.first_child(); node;) {
        visit(node, level);
        if (node.first_child()) {
            node = node.first_child();
            ++level;
            continue;
        }
        while (node && node != root && !node.next_sibling()) {
            node = node.parent();
            --level;
        }
        if (!node || node == root) {
            break;
        }
        node = node.next_sibling();
    }
}

}  // namespace

void XmlDocument::loadText(std::string_view bytes) {
    // Cleared first, so that after any throw below the document is empty, with no marks left from
    // the old tree.
    clear();
    const std::string text = toUtf8(bytes);
    // parse_escapes is not among these flags, so references stay in text and values as written.
    // parse_wconv_attribute turns tabs and line ends in values into blanks, and parse_eol turns CR
    // LF into LF, which is why escape() writes those characters as references.
    unsigned flags = pugi::parse_declaration | pugi::parse_doctype | pugi::parse_pi |
                     pugi::parse_comments | pugi::parse_cdata | pugi::parse_eol |
                     pugi::parse_wconv_attribute;
    // With normalize off, text nodes holding only white space are kept.
    if (!options_.normalize) {
        flags |= pugi::parse_ws_pcdata;
    }
    // The parser passes over text outside the document element without a word; a package that
    // holds some is not one well-formed document, which its readers must be able to tell.
    constexpr std::string_view kBlank = " \t\r\n";
    // A leading UTF-8 BOM is skipped. "x<a/>" and "<a/>x" count as stray text, but "  <a/>\r\n"
    // does not.
    const std::size_t first =
        text.find_first_not_of(kBlank, text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    const std::size_t last = text.find_last_not_of(kBlank);
    strayText_ = (first != std::string::npos && text[first] != '<') ||
                 (last != std::string::npos && text[last] != '>');
    const pugi::xml_parse_result result =
        dom_.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
    if (!result) {
        ParseErrorInfo info;
        info.text = text;
        info.offset = result.offset;
        info.message = result.description();
        info.line = 1;
        info.column = 1;
        for (long long i = 0; i < result.offset && i < static_cast<long long>(text.size()); ++i) {
            if (text[static_cast<std::size_t>(i)] == '\n') {
                ++info.line;
                info.column = 1;
            } else {
                ++info.column;
            }
        }
        // info holds its own copy of the text, so clearing the tree loses nothing the error needs.
        clear();
        throw XmlParseError(std::move(info));
    }
    // A parse that leaves no element is refused with position 1:1 and offset 0.
    if (!dom_.document_element()) {
        ParseErrorInfo info{text, 1, 1, 0, "No document element found"};
        clear();
        throw XmlParseError(std::move(info));
    }
    int deepest = 0;
    walkWithLevels(dom_, [&](pugi::xml_node node, int level) {
        if (node.type() == pugi::node_element) {
            deepest = std::max(deepest, level);
        }
    });
    // Depth kMaxNestingDepth itself is accepted; one level more is refused once the tree is built.
    if (deepest > kMaxNestingDepth) {
        clear();
        throw DocumentTooDeep();
    }
}

void XmlDocument::loadFile(const std::filesystem::path& path) {
    loadText(engine::readWholeFile(path));
}

// Marks are node addresses, so they are dropped together with the tree they point into.
void XmlDocument::clear() {
    dom_.reset();
    strayText_ = false;
    explicitEndTags_.clear();
}

// The empty `stop` makes the writer run through every top-level node.
std::string XmlDocument::serialize() const {
    return serializeNodes(dom_.first_child(), {});
}

std::string XmlDocument::serializeNodes(pugi::xml_node first, pugi::xml_node stop) const {
    return Writer(*this, options_.formatted).write(first, stop);
}

// Options go over first; clear() then drops the target's old marks before its tree is replaced.
void XmlDocument::copyTo(XmlDocument& target) const {
    target.options_ = options_;
    target.clear();
    target.dom_.reset(dom_);
    if (explicitEndTags_.empty()) {
        return;
    }
    // The copy has the same shape: walk both in step to carry the marks over.
    const std::vector<pugi::xml_node> from = descendants(dom_);
    const std::vector<pugi::xml_node> to = descendants(target.dom_);
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
        if (hasExplicitEndTag(from[i])) {
            target.explicitEndTags_.insert(to[i].internal_object());
        }
    }
}

DocumentTooDeep::DocumentTooDeep()
    : VelError("The document nests elements more than " + std::to_string(kMaxNestingDepth) +
               " levels deep and cannot be opened.") {}

void XmlDocument::setExplicitEndTag(pugi::xml_node element, bool marked) {
    if (marked) {
        explicitEndTags_.insert(element.internal_object());
    } else {
        explicitEndTags_.erase(element.internal_object());
    }
}

bool XmlDocument::hasExplicitEndTag(pugi::xml_node element) const {
    return explicitEndTags_.count(element.internal_object()) > 0;
}

// `root` itself is not listed, so a root without children gives an empty list.
std::vector<pugi::xml_node> descendants(pugi::xml_node root) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node node = root.first_child(); node;) {
        out.push_back(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != root && !node.next_sibling()) {
            node = node.parent();
        }
        if (!node || node == root) {
            break;
        }
        node = node.next_sibling();
    }
    return out;
}

std::size_t removeElementsNamed(pugi::xml_node root, std::string_view name) {
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node node = root.first_child(); node;) {
        // Only elements match; a comment or instruction with that name is kept.
        const bool match = node.type() == pugi::node_element && name == node.name();
        if (match) {
            found.push_back(node);  // its subtree goes with it: no need to look inside
        } else if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != root && !node.next_sibling()) {
            node = node.parent();
        }
        if (!node || node == root) {
            break;
        }
        node = node.next_sibling();
    }
    // Removal waits until the walk ends, because the walk steps from each match on to its next
    // sibling.
    for (pugi::xml_node node : found) {
        node.parent().remove_child(node);
    }
    return found.size();
}

// Parents are counted up to and including the document node: the document element gets 1.
int nestingLevel(pugi::xml_node node) {
    int level = 0;
    for (pugi::xml_node up = node.parent(); up; up = up.parent()) {
        ++level;
    }
    return level;
}

int subtreeHeight(pugi::xml_node node) {
    int height = 0;
    // A node without children visits nothing and gets 1; one with a child that has its own child
    // gets 3.
    walkWithLevels(node, [&](pugi::xml_node, int level) { height = std::max(height, level); });
    return height + 1;
}

std::string whyUnreadable(std::string_view text) {
    XmlDocument probe;
    try {
        probe.loadText(text);
    } catch (const XmlParseError& e) {
        const ParseErrorInfo& info = e.info();
        return info.message + " (line " + std::to_string(info.line) + ", column " +
               std::to_string(info.column) + ")";
    } catch (const engine::VelError& e) {
        return e.what();
    }
    return {};
}

std::string checkName(std::string_view name) {
    bool valid = !name.empty();
    // The first code point must start a name and each later one must continue it: "a-1" passes,
    // while "1a" and "-a" fail.
    for (std::size_t at = 0; valid && at < name.size();) {
        const bool first = at == 0;
        const unsigned c = strictCodePoint(name, at);
        valid = first ? isNameStart(c) : isNamePart(c);
    }
    if (valid) {
        return {};
    }
    return "\"" + std::string(name) +
           "\" is not a valid name. A name starts with a letter, \"_\" or \":\" and holds "
           "only letters, digits and the signs \".\", \"-\", \"_\" and \":\".";
}

std::string checkText(std::string_view text) {
    for (char c : text) {
        // Bytes of 0x80 and up and 0x7F pass, because only the range below 0x20 is tested.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') {
            return "The text holds a control character, which a document cannot hold.";
        }
    }
    return {};
}

std::string checkComment(std::string_view text) {
    // A trailing "-" would meet the closing "-->" and form "--", so "a-" is refused.
    if (text.find("--") != std::string_view::npos || (!text.empty() && text.back() == '-')) {
        return "A comment cannot hold \"--\" or end with \"-\".";
    }
    return checkText(text);
}

std::string checkCData(std::string_view text) {
    if (text.find("]]>") != std::string_view::npos) {
        return "A CDATA section cannot hold \"]]>\".";
    }
    return checkText(text);
}

std::string checkInstructionTarget(std::string_view target) {
    // "xml", "XML" and "Xml" are all refused, while "xml-stylesheet" goes on to the name check.
    if (engine::equalsIgnoreCase(target, "xml")) {
        return "\"" + std::string(target) +
               "\" is reserved for the XML declaration and cannot name a processing instruction.";
    }
    return checkName(target);
}

std::string checkInstructionData(std::string_view data) {
    if (data.find("?>") != std::string_view::npos) {
        return "Processing instruction data cannot hold \"?>\".";
    }
    return checkText(data);
}

pugi::xml_node shallowCopy(pugi::xml_node element, pugi::xml_node parent, pugi::xml_node before) {
    // append_copy keeps the attributes in their order. No end tag mark is set on the new element
    // here.
    pugi::xml_node copy = before ? parent.insert_child_before(pugi::node_element, before)
                                 : parent.append_child(pugi::node_element);
    copy.set_name(element.name());
    for (pugi::xml_attribute a : element.attributes()) {
        copy.append_copy(a);
    }
    return copy;
}

bool renameAttribute(pugi::xml_node element, const char* from, const char* to) {
    pugi::xml_attribute attribute = element.attribute(from);
    // Returns false when the element has no attribute `from` or the rename fails. Only the first
    // attribute named `from` is renamed.
    return attribute && attribute.set_name(to);
}

std::string escapeModelText(std::string_view text) {
    return escape(text, false);
}
std::string escapeModelAttribute(std::string_view value) {
    return escape(value, true);
}

// `veo` picks the name set: "vers:"-prefixed names or the unprefixed ones.
bool IsPackageMachineryNode(pugi::xml_node node, bool veo) {
    const auto named = [](pugi::xml_node n, const char* name) {
        return n && std::strcmp(n.name(), name) == 0;
    };
    switch (node.type()) {
        case pugi::node_element:
            return veo ? named(node, "vers:DocumentData")
                       : named(node, "DocumentData") || named(node, "FileIdentifier");
        case pugi::node_pi:
            return named(node, "vmcompression") || named(node, "vmfixity");
        // Text, CDATA, comments and the like count when they sit directly in a machinery element.
        // In the vers: form this also covers content of vers:Text inside vers:FileIdentifier
        // inside vers:EncodingMetadata.
        default: {
            const pugi::xml_node parent = node.parent();
            if (!veo) {
                return named(parent, "DocumentData") || named(parent, "FileIdentifier");
            }
            return named(parent, "vers:DocumentData") ||
                   (named(parent, "vers:Text") && named(parent.parent(), "vers:FileIdentifier") &&
                    named(parent.parent().parent(), "vers:EncodingMetadata"));
        }
    }
}

}  // namespace vel::editor
