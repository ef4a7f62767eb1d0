#include "editor/xml_document.h"

#include <cctype>
#include <cstring>

#include "engine/file_io.h"
#include "engine/text_util.h"

namespace vel::editor {

namespace {

using engine::appendUtf8;

// The encoding named by an XML declaration at the start of 8-bit text, lower-cased.
std::string declaredEncoding(std::string_view bytes) {
    if (!engine::startsWith(bytes, "<?xml")) {
        return {};
    }
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t quote = declaration.find_first_of("\"'", at);
    if (quote == std::string_view::npos) {
        return {};
    }
    const std::size_t end = declaration.find(declaration[quote], quote + 1);
    return engine::toLower(declaration.substr(quote + 1, end - quote - 1));
}

// UTF-16 text (with a BOM, or starting with "<" and a zero byte) as UTF-8.
bool utf16ToUtf8(std::string_view bytes, std::string& out) {
    bool little = false;
    std::size_t start = 0;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        little = true;
        start = 2;
    } else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        start = 2;
    } else if (bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == '\0') {
        little = true;
    } else if (!(bytes.size() >= 2 && bytes[0] == '\0' && bytes[1] == '<')) {
        return false;
    }
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return little ? static_cast<unsigned>(a | (b << 8)) : static_cast<unsigned>((a << 8) | b);
    };
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        unsigned code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            const unsigned low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, code);
    }
    return true;
}

// Any accepted input as UTF-8 text.
std::string toUtf8(std::string_view bytes) {
    std::string out;
    if (utf16ToUtf8(bytes, out)) {
        return out;
    }
    if (engine::startsWith(bytes, "\xEF\xBB\xBF")) {
        return std::string(bytes.substr(3));
    }
    const std::string encoding = declaredEncoding(bytes);
    const bool latin1 = encoding == "iso-8859-1" || encoding == "latin1" || encoding == "latin-1";
    const bool cp1252 = encoding == "windows-1252" || encoding == "cp1252";
    if (!latin1 && !cp1252) {
        return std::string(bytes);
    }
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char c : bytes) {
        appendUtf8(out, cp1252 ? engine::windows1252CodePoint(c) : c);
    }
    return out;
}

// Decodes one UTF-8 sequence at `at` (a byte that starts none counts as itself).
unsigned nextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 0;
    if (length <= 1 || at + length > text.size()) {
        ++at;
        return lead;
    }
    unsigned code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return lead;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return code;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// Whether a reference ("&name;", "&#N;", "&#xH;") starts at `at`.
bool startsReference(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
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
    return i > name && i < text.size() && text[i] == ';';
}

std::string escape(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '<') {
            out += "&lt;";
        } else if (c == '&') {
            out += startsReference(text, i) ? "&" : "&amp;";
        } else if (c == '"' && attribute) {
            out += "&#34;";
        } else if (c == '\r' || (attribute && (c == '\n' || c == '\t'))) {
            // A parser would fold these (line ends, attribute white space): keep them as
            // references so that the text reads back as it was.
            out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        } else if (c == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']') {
            out += "&gt;";  // "]]>" may not stand in text
        } else if (static_cast<unsigned char>(c) > '~') {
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

class Writer {
  public:
    Writer(const XmlDocument& document, bool formatted)
        : document_(document), formatted_(formatted) {}

    std::string write() {
        bool first = true;
        for (pugi::xml_node node : document_.dom().children()) {
            if (!first && formatted_) {
                out_ += "\r\n";
            }
            first = false;
            writeNode(node, 0);
        }
        return std::move(out_);
    }

  private:
    void newLine(int depth) {
        if (formatted_) {
            out_ += "\r\n";
            out_.append(static_cast<std::size_t>(depth) * 2, ' ');
        }
    }

    void writeNode(pugi::xml_node node, int depth) {
        switch (node.type()) {
            case pugi::node_element:
                writeElement(node, depth);
                break;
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
            default:
                break;
        }
    }

    void writeDeclaration(pugi::xml_node node) {
        out_ += "<?xml";
        for (pugi::xml_attribute a : node.attributes()) {
            std::string value = a.value();
            // The text written is ASCII; a declared 16-bit encoding would misdescribe it.
            if (std::strcmp(a.name(), "encoding") == 0 &&
                engine::startsWith(engine::toLower(value), "utf-16")) {
                value = "UTF-8";
            }
            out_ += " ";
            out_ += a.name();
            out_ += "=\"" + escape(value, true) + "\"";
        }
        out_ += "?>";
    }

    void writeElement(pugi::xml_node element, int depth) {
        out_ += "<";
        out_ += element.name();
        for (pugi::xml_attribute a : element.attributes()) {
            out_ += " ";
            out_ += a.name();
            out_ += "=\"" + escape(a.value(), true) + "\"";
        }
        if (!element.first_child()) {
            if (document_.hasExplicitEndTag(element)) {
                out_ += "></" + std::string(element.name()) + ">";
            } else {
                out_ += "/>";
            }
            return;
        }
        out_ += ">";
        bool textWritten = false;
        for (pugi::xml_node child : element.children()) {
            const bool isText =
                child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata;
            if (!isText && !textWritten) {
                newLine(depth + 1);
            }
            textWritten = textWritten || isText;
            writeNode(child, depth + 1);
        }
        if (!textWritten) {
            newLine(depth);
        }
        out_ += "</" + std::string(element.name()) + ">";
    }

    const XmlDocument& document_;
    bool formatted_;
    std::string out_;
};

}  // namespace

void XmlDocument::loadText(std::string_view bytes) {
    clear();
    const std::string text = toUtf8(bytes);
    unsigned flags = pugi::parse_declaration | pugi::parse_doctype | pugi::parse_pi |
                     pugi::parse_comments | pugi::parse_cdata | pugi::parse_eol |
                     pugi::parse_wconv_attribute;
    if (!options_.normalize) {
        flags |= pugi::parse_ws_pcdata;
    }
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
        clear();
        throw XmlParseError(std::move(info));
    }
    if (!dom_.document_element()) {
        ParseErrorInfo info{text, 1, 1, 0, "No document element found"};
        clear();
        throw XmlParseError(std::move(info));
    }
}

void XmlDocument::loadFile(const std::filesystem::path& path) {
    loadText(engine::readWholeFile(path));
}

void XmlDocument::clear() {
    dom_.reset();
    explicitEndTags_.clear();
}

std::string XmlDocument::serialize() const {
    return Writer(*this, options_.formatted).write();
}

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

pugi::xml_node shallowCopy(pugi::xml_node element, pugi::xml_node parent, pugi::xml_node before) {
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
    return attribute && attribute.set_name(to);
}

std::string escapeModelText(std::string_view text) {
    return escape(text, false);
}
std::string escapeModelAttribute(std::string_view value) {
    return escape(value, true);
}

bool IsPackageMachineryNode(pugi::xml_node node, bool veo) {
    const auto named = [](pugi::xml_node n, const char* name) {
        return n && std::strcmp(n.name(), name) == 0;
    };
    switch (node.type()) {
        case pugi::node_element:
            return veo ? named(node, "vers:DocumentData")
                       : named(node, "DocumentData") || named(node, "FileIdentifier");
        case pugi::node_pi:
            return named(node, "vmcompression");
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
