#include "vers/dtd_validation.h"

#include <algorithm>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>

#include "engine/package_sniffer.h"
#include "engine/package_tags.h"
#include "engine/text_util.h"
#include "vers/v2_reader.h"

namespace vel::vers {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAssumedSystemId = "velmora-validation.dtd";
constexpr std::size_t kHeadSize = 64 * 1024;
// No DTD of ours comes near this; a larger one is not a DTD we were meant to read.
constexpr std::size_t kMaxDtdSize = std::size_t{4} << 20;
// Each entity reference, in text, in attribute values or inside other entities, is looked up
// once; more lookups than this is an expansion attack, not a document.
constexpr std::size_t kMaxEntityLookups = 100000;

std::string systemText(int error) {
    return std::generic_category().message(error);
}

// A file opened without blocking (a pipe or device answers at once) and accepted only when it is
// a regular file; reads go straight to the descriptor.
class RegularFile {
  public:
    explicit RegularFile(const fs::path& path) {
#ifdef _WIN32
        fd_ = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY);
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
        if (fd_ < 0) {
            reason_ = systemText(errno);
            return;
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            reason_ = systemText(errno);
        } else if ((info.st_mode & S_IFMT) == S_IFDIR) {
            reason_ = systemText(EISDIR);
        } else if ((info.st_mode & S_IFMT) != S_IFREG) {
            reason_ = "not a regular file";
        }
#ifndef _WIN32
        // A regular file never blocks anyway; reads are plain from here.
        if (reason_.empty()) {
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        }
#endif
    }
    ~RegularFile() {
        if (fd_ >= 0) {
#ifdef _WIN32
            ::_close(fd_);
#else
            ::close(fd_);
#endif
        }
    }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Empty when the file can be read.
    const std::string& reason() const {
        return reason_;
    }

    // Up to `size` bytes, 0 at the end; -1 with `reason()` set on a failure.
    long read(char* buffer, std::size_t size) {
        for (;;) {
#ifdef _WIN32
            const long n =
                ::_read(fd_, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
#else
            const long n =
                static_cast<long>(::read(fd_, buffer, std::min<std::size_t>(size, 1u << 30)));
#endif
            if (n >= 0) {
                return n;
            }
            if (errno != EINTR) {
                reason_ = systemText(errno);
                return -1;
            }
        }
    }

  private:
    int fd_ = -1;
    std::string reason_;
};

// Reads a whole file of at most `limit` bytes; the reason in `error` otherwise.
std::optional<std::string> readSmallFile(const fs::path& path, std::size_t limit,
                                         std::string& error) {
    RegularFile file(path);
    if (!file.reason().empty()) {
        error = file.reason();
        return std::nullopt;
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const long n = file.read(buffer, sizeof buffer);
        if (n < 0) {
            error = file.reason();
            return std::nullopt;
        }
        if (n == 0) {
            return text;
        }
        if (text.size() + static_cast<std::size_t>(n) > limit) {
            error = "larger than " + std::to_string(limit >> 20) + " MiB";
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Where the root element starts in `head`, and whether a DOCTYPE comes before it.
std::optional<std::size_t> rootStart(const std::string& head, bool& hasDoctype) {
    hasDoctype = false;
    std::size_t i = 0;
    while ((i = head.find('<', i)) != std::string::npos) {
        if (head.compare(i, 4, "<!--") == 0) {
            const std::size_t end = head.find("-->", i + 4);
            if (end == std::string::npos)
                return std::nullopt;
            i = end + 3;
        } else if (head.compare(i, 2, "<?") == 0) {
            const std::size_t end = head.find("?>", i + 2);
            if (end == std::string::npos)
                return std::nullopt;
            i = end + 2;
        } else if (head.compare(i, 9, "<!DOCTYPE") == 0) {
            hasDoctype = true;
            return i;
        } else {
            return i;
        }
    }
    return std::nullopt;
}

std::string rootName(const std::string& head, std::size_t at) {
    std::size_t end = at + 1;
    while (end < head.size() && !std::strchr(" \t\r\n/>", head[end]))
        ++end;
    return head.substr(at + 1, end - at - 1);
}

// One validation run: the document's bytes (with a DOCTYPE put in front of the root, on the
// root's own line, when a DTD is chosen and the document has none), the DTD to serve, and what
// was found.
struct Session {
    explicit Session(const fs::path& path) : file(path), document(path) {}

    RegularFile file;
    fs::path document;
    std::string head;
    std::size_t headPos = 0;

    const std::string* chosenDtd = nullptr;  // nullptr: the document's own DOCTYPE
    std::string ownDtd;
    bool inSubset = false;
    bool dtdServed = false;

    xmlParserCtxtPtr parser = nullptr;
    ValidationResult* result = nullptr;
    std::size_t maxErrors = 0;
    std::size_t entityLookups = 0;
    bool windingDown = false;
    std::set<std::tuple<long, int, std::string>> reported;
};

// The session of the validation running now; validations take turns because libxml2's entity
// loader is one for the whole process.
std::mutex sessionMutex;
Session* current = nullptr;

// Entities are parsed with contexts of their own, so the session is not taken from the context.
Session& sessionOf(void*) {
    return *current;
}

// Ends the run at once: the document cannot be checked, for `reason`.
void refuse(xmlParserCtxtPtr context, Session& session, std::string reason) {
    if (session.result->checked) {
        session.result->checked = false;
        session.result->reason = std::move(reason);
    }
    xmlStopParser(context);
    if (session.parser != context) {
        xmlStopParser(session.parser);
    }
}

void addError(Session& session, ValidationError error) {
    ValidationResult& result = *session.result;
    // The same fault reached by two paths is one problem; the set is only as large as the list.
    if (result.errors.size() < session.maxErrors &&
        !session.reported.emplace(error.line, error.column, error.message).second) {
        return;
    }
    ++result.errorCount;
    if (result.errors.size() < session.maxErrors) {
        result.errors.push_back(std::move(error));
    }
}

// Our callbacks run inside libxml2's C code, which no exception may cross: one from our own code
// (only ever a failed allocation) makes the document unchecked, as libxml2's own does.
void outOfMemory(void* context) noexcept {
    Session& session = sessionOf(context);
    ValidationResult& result = *session.result;
    result.checked = false;
    result.reason.clear();
    try {
        result.reason = "out of memory";
    } catch (...) {
    }
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
    if (session.parser != context) {
        xmlStopParser(session.parser);
    }
}

template <typename Result, typename Body>
Result guarded(void* context, Result fallback, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        outOfMemory(context);
        return fallback;
    }
}

template <typename Body>
void guarded(void* context, Body body) noexcept {
    try {
        body();
    } catch (...) {
        outOfMemory(context);
    }
}

void collectErrorUnguarded(void* context, xmlErrorPtr error) {
    Session& session = sessionOf(context);
    if (error == nullptr) {
        return;
    }
    if (error->code == XML_ERR_NO_MEMORY || error->domain == XML_FROM_MEMORY) {
        refuse(static_cast<xmlParserCtxtPtr>(context), session, "out of memory");
        return;
    }
    if (error->code == XML_ERR_ENTITY_LOOP) {
        refuse(static_cast<xmlParserCtxtPtr>(context), session,
               "entity expansion beyond the limit (entities that expand to too much text)");
        return;
    }
    // Once refused or ended, what follows is only the parser winding down.
    // Namespace declarations are beyond a DTD: our own documents use their prefixes without them.
    if (!session.result->checked || session.windingDown || error->level < XML_ERR_ERROR ||
        error->domain == XML_FROM_NAMESPACE) {
        return;
    }
    ValidationError e;
    // A validity error names its element: its start tag's line is the one to show, the parser's
    // own position having read ahead by then.
    if (error->domain == XML_FROM_VALID && error->node != nullptr) {
        e.line = xmlGetLineNo(static_cast<xmlNodePtr>(error->node));
    } else {
        e.line = error->line;
        e.column = error->int2;
    }
    e.message = error->message ? error->message : "error";
    while (!e.message.empty() && (e.message.back() == '\n' || e.message.back() == ' ')) {
        e.message.pop_back();
    }
    addError(session, std::move(e));
}

void collectError(void* context, xmlErrorPtr error) {
    guarded(context, [&] { collectErrorUnguarded(context, error); });
}

// A few validity errors (an IDREF to an ID that no element defines, found only at the end) come
// as plain text without a node: their line is in the text.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void collectPlainValidityError(void* context, const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    guarded(context, [&] {
        Session& session = sessionOf(context);
        if (!session.result->checked || session.windingDown) {
            return;
        }
        ValidationError e;
        e.message = text;
        while (!e.message.empty() && (e.message.back() == '\n' || e.message.back() == ' ')) {
            e.message.pop_back();
        }
        if (const auto at = e.message.find(" line "); at != std::string::npos) {
            e.line = std::strtol(e.message.c_str() + at + 6, nullptr, 10);
        }
        addError(session, std::move(e));
    });
}

int readInput(void* context, char* buffer, int size) {
    auto* session = static_cast<Session*>(context);
    if (session->headPos < session->head.size()) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size),
                                                    session->head.size() - session->headPos);
        std::memcpy(buffer, session->head.data() + session->headPos, n);
        session->headPos += n;
        return static_cast<int>(n);
    }
    const long n = session->file.read(buffer, static_cast<std::size_t>(size));
    return static_cast<int>(n);
}

int closeInput(void*) {
    return 0;
}

// Every external entity, general or parameter, ends here: none is ever read.
xmlParserInputPtr refuseExternalEntity(const char* url, const char*, xmlParserCtxtPtr context) {
    if (current != nullptr && context != nullptr) {
        refuse(context, *current,
               std::string("the document refers to the external entity \"") + (url ? url : "") +
                   "\", which is not read: only the DTD is");
    }
    return nullptr;
}

// Serves the DTD for the document's external subset, once; anything else asked for is refused.
xmlParserInputPtr serveDtdUnguarded(void* context, const xmlChar* publicId,
                                    const xmlChar* systemId) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    Session& session = sessionOf(context);
    if (session.dtdServed || !session.inSubset) {
        return refuseExternalEntity(reinterpret_cast<const char*>(systemId), nullptr, parser);
    }
    session.dtdServed = true;
    const std::string* text = session.chosenDtd;
    if (text == nullptr) {
        if (systemId == nullptr) {
            refuse(parser, session,
                   std::string("the DOCTYPE names no local DTD (public identifier ") +
                       (publicId ? reinterpret_cast<const char*>(publicId) : "") + ")");
            return nullptr;
        }
        std::string name = reinterpret_cast<const char*>(systemId);
        if (name.rfind("file://", 0) == 0) {
            name.erase(0, 7);
        } else if (const std::size_t colon = name.find(':');
                   colon != std::string::npos && colon > 1 && name.find('/') > colon) {
            refuse(parser, session, "the DTD \"" + name + "\" is not a local file");
            return nullptr;
        }
        fs::path path = fs::u8path(name);
        if (path.is_relative()) {
            path = session.document.parent_path() / path;
        }
        std::string error;
        auto loaded = readSmallFile(path, kMaxDtdSize, error);
        if (!loaded) {
            refuse(parser, session, "cannot read the DTD " + path.string() + ": " + error);
            return nullptr;
        }
        session.ownDtd = std::move(*loaded);
        text = &session.ownDtd;
    }
    return xmlNewStringInputStream(parser, reinterpret_cast<const xmlChar*>(text->c_str()));
}

xmlParserInputPtr serveDtd(void* context, const xmlChar* publicId, const xmlChar* systemId) {
    return guarded(context, xmlParserInputPtr{},
                   [&] { return serveDtdUnguarded(context, publicId, systemId); });
}

void externalSubset(void* context, const xmlChar* name, const xmlChar* publicId,
                    const xmlChar* systemId) {
    Session& session = sessionOf(context);
    if (session.chosenDtd != nullptr) {
        // The chosen DTD stands in for whatever the DOCTYPE names, or for none.
        systemId = reinterpret_cast<const xmlChar*>(kAssumedSystemId.data());
    }
    session.inSubset = true;
    xmlSAX2ExternalSubset(context, name, publicId, systemId);
    session.inSubset = false;
}

// Whether one more entity reference is within the bound; the run is refused when it is not.
bool countEntityLookup(void* context) noexcept {
    Session& session = sessionOf(context);
    if (++session.entityLookups <= kMaxEntityLookups) {
        return true;
    }
    guarded(context, [&] {
        refuse(static_cast<xmlParserCtxtPtr>(context), session,
               "more than " + std::to_string(kMaxEntityLookups) +
                   " entity references (an entity expansion attack?)");
    });
    return false;
}

xmlEntityPtr getEntity(void* context, const xmlChar* name) {
    return countEntityLookup(context) ? xmlSAX2GetEntity(context, name) : nullptr;
}

xmlEntityPtr getParameterEntity(void* context, const xmlChar* name) {
    return countEntityLookup(context) ? xmlSAX2GetParameterEntity(context, name) : nullptr;
}

std::string qualifiedName(const xmlChar* localname, const xmlChar* prefix) {
    std::string name;
    if (prefix != nullptr) {
        name = reinterpret_cast<const char*>(prefix);
        name += ':';
    }
    name += reinterpret_cast<const char*>(localname);
    return name;
}

// The element's declaration in either subset, whose type says it was declared and not only
// named by an attribute list.
xmlElementPtr declarationOf(xmlParserCtxtPtr context, const xmlChar* localname,
                            const xmlChar* prefix) {
    for (xmlDtdPtr dtd : {context->myDoc->intSubset, context->myDoc->extSubset}) {
        if (dtd == nullptr) {
            continue;
        }
        const xmlElementPtr declaration = xmlGetDtdQElementDesc(dtd, localname, prefix);
        if (declaration != nullptr && declaration->etype != XML_ELEMENT_TYPE_UNDEFINED) {
            return declaration;
        }
    }
    return nullptr;
}

bool carries(xmlNodePtr node, const xmlAttribute* declared) {
    for (xmlAttrPtr attribute = node->properties; attribute != nullptr;
         attribute = attribute->next) {
        const xmlChar* prefix = attribute->ns != nullptr ? attribute->ns->prefix : nullptr;
        if (xmlStrEqual(attribute->name, declared->name) && xmlStrEqual(prefix, declared->prefix)) {
            return true;
        }
    }
    return false;
}

// The check of required attributes that the element-by-element validation leaves out (it comes
// with the whole-element check, which needs the element's children kept).
void checkRequiredAttributes(xmlParserCtxtPtr context, xmlNodePtr node, const xmlChar* localname,
                             const xmlChar* prefix) {
    for (xmlDtdPtr dtd : {context->myDoc->intSubset, context->myDoc->extSubset}) {
        const xmlElementPtr declaration =
            dtd != nullptr ? xmlGetDtdQElementDesc(dtd, localname, prefix) : nullptr;
        if (declaration == nullptr) {
            continue;
        }
        for (const xmlAttribute* a = declaration->attributes; a != nullptr; a = a->nexth) {
            if (a->def != XML_ATTRIBUTE_REQUIRED || xmlStrEqual(a->prefix, BAD_CAST "xmlns") ||
                (a->prefix == nullptr && xmlStrEqual(a->name, BAD_CAST "xmlns"))) {
                continue;
            }
            if (!carries(node, a)) {
                addError(sessionOf(context),
                         {xmlGetLineNo(node), 0,
                          "Element " + qualifiedName(localname, prefix) +
                              " does not carry attribute " + qualifiedName(a->name, a->prefix)});
            }
        }
    }
}

void startElementUnguarded(void* context, const xmlChar* localname, const xmlChar* prefix,
                           const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                           int attributeCount, int defaultedCount, const xmlChar** attributes) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    const xmlNodePtr parent = parser->node;
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces,
                          attributeCount, defaultedCount, attributes);
    const xmlNodePtr node = parser->node;
    if (node == nullptr || node == parent || !parser->validate) {
        return;
    }
    const std::string name = qualifiedName(localname, prefix);
    if (declarationOf(parser, localname, prefix) == nullptr) {
        // Said first, at the element's own line, before the parent's content model complains.
        addError(sessionOf(context), {xmlGetLineNo(node), 0, "No declaration for element " + name});
    }
    parser->valid &=
        xmlValidatePushElement(&parser->vctxt, parser->myDoc, node, BAD_CAST name.c_str());
    checkRequiredAttributes(parser, node, localname, prefix);
}

void startElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                  const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                  int attributeCount, int defaultedCount, const xmlChar** attributes) {
    guarded(context, [&] {
        startElementUnguarded(context, localname, prefix, uri, namespaceCount, namespaces,
                              attributeCount, defaultedCount, attributes);
    });
}

// The element's content was checked as it came, so the element itself is dropped at its end:
// only the open elements are ever held.
void endElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    const xmlNodePtr node = parser->node;
    if (node == nullptr) {
        return;
    }
    if (parser->validate) {
        parser->valid &= xmlValidatePopElement(&parser->vctxt, parser->myDoc, node,
                                               BAD_CAST qualifiedName(localname, prefix).c_str());
    }
    parser->nodemem = -1;
    nodePop(parser);
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

// Text is checked against the content model and dropped: a data element of gigabytes is never
// held.
void text(void* context, const xmlChar* characters, int length) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    if (parser->validate && parser->node != nullptr) {
        parser->valid &= xmlValidatePushCData(&parser->vctxt, characters, length);
    }
}

// Comments, processing instructions and entity references play no part in validity.
void ignoreNode(void*, const xmlChar*, const xmlChar*) {}
void ignoreComment(void*, const xmlChar*) {}

struct ParserFree {
    void operator()(xmlParserCtxtPtr context) const {
        if (context->myDoc != nullptr) {
            xmlFreeDoc(context->myDoc);
            context->myDoc = nullptr;
        }
        xmlFreeParserCtxt(context);
    }
};

ValidationResult validateStreaming(const fs::path& file, const std::string* dtdText,
                                   std::size_t maxErrors) {
    ValidationResult result;
    Session session(file);
    if (!session.file.reason().empty()) {
        result.checked = false;
        result.reason = "cannot read " + file.string() + ": " + session.file.reason();
        return result;
    }
    session.result = &result;
    session.maxErrors = maxErrors;
    session.chosenDtd = dtdText;
    session.head.resize(kHeadSize);
    std::size_t filled = 0;
    while (filled < session.head.size()) {
        const long n = session.file.read(session.head.data() + filled, kHeadSize - filled);
        if (n < 0) {
            result.checked = false;
            result.reason = "cannot read " + file.string() + ": " + session.file.reason();
            return result;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    session.head.resize(filled);
    bool hasDoctype = false;
    if (dtdText != nullptr) {
        if (const auto at = rootStart(session.head, hasDoctype); at && !hasDoctype) {
            session.head.insert(*at, "<!DOCTYPE " + rootName(session.head, *at) + " SYSTEM \"" +
                                         std::string(kAssumedSystemId) + "\">");
        }
    }

    xmlSAXHandler sax;
    xmlSAXVersion(&sax, 2);
    sax.serror = collectError;
    sax.resolveEntity = serveDtd;
    sax.externalSubset = externalSubset;
    sax.getEntity = getEntity;
    sax.getParameterEntity = getParameterEntity;
    sax.startElementNs = startElement;
    sax.endElementNs = endElement;
    sax.characters = text;
    sax.cdataBlock = text;
    sax.ignorableWhitespace = text;
    sax.reference = ignoreComment;
    sax.comment = ignoreComment;
    sax.processingInstruction = ignoreNode;

    std::lock_guard lock(sessionMutex);
    // Set before the context exists: creating it already reads and may report.
    struct CurrentSession {
        explicit CurrentSession(Session& session) : previous(xmlGetExternalEntityLoader()) {
            current = &session;
            xmlSetExternalEntityLoader(refuseExternalEntity);
        }
        ~CurrentSession() {
            xmlSetExternalEntityLoader(previous);
            current = nullptr;
        }
        xmlExternalEntityLoader previous;
    } running(session);
    const std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlCreateIOParserCtxt(
        &sax, nullptr, readInput, closeInput, &session, XML_CHAR_ENCODING_NONE));
    if (!parser) {
        result.checked = false;
        result.reason = "out of memory";
        return result;
    }
    session.parser = parser.get();
    parser->vctxt.error = collectPlainValidityError;
    // No XML_PARSE_HUGE: its limits are what bound entity expansion, names and attribute values;
    // text is never held, so its own limit does not matter. No XML_PARSE_NOENT: references are
    // checked, not copied into the text.
    xmlCtxtUseOptions(parser.get(), XML_PARSE_DTDLOAD | XML_PARSE_DTDVALID | XML_PARSE_NONET |
                                        XML_PARSE_BIG_LINES);
    // Identifiers are then kept by name, not by the attribute, which goes with its element.
    parser->parseMode = XML_PARSE_READER;
    xmlParseDocument(parser.get());
    // Elements a cut-off document left open still hold validation states, which the parser
    // context does not free; their complaints add nothing to the error already reported.
    session.windingDown = true;
    while (parser->vctxt.vstateNr > 0) {
        xmlValidatePopElement(&parser->vctxt, parser->myDoc, nullptr, nullptr);
    }
    xmlFree(parser->vctxt.vstateTab);
    parser->vctxt.vstateTab = nullptr;
    parser->vctxt.vstateMax = 0;

    if (!session.file.reason().empty() && result.checked) {
        result.checked = false;
        result.reason = "cannot read " + file.string() + ": " + session.file.reason();
    }
    if (!result.checked) {
        result.valid = false;
        return result;
    }
    const bool wellFormed = parser->wellFormed != 0;
    const bool valid = parser->valid != 0;
    if (!wellFormed && result.errorCount == 0) {
        addError(session, {0, 0, "the document is not well-formed"});
    }
    if (wellFormed && !valid && result.errorCount == 0) {
        addError(session, {0, 0, "the document is not valid"});
    }
    result.valid = wellFormed && valid && result.errorCount == 0;
    // Some faults (a reference to an ID never defined) are found only at the end: the list reads
    // in line order, and a fault of the whole document (line 0) comes last.
    std::stable_sort(result.errors.begin(), result.errors.end(),
                     [](const ValidationError& a, const ValidationError& b) {
                         const auto key = [](const ValidationError& e) {
                             return std::pair(e.line == 0 ? LONG_MAX : e.line, e.column);
                         };
                         return key(a) < key(b);
                     });
    return result;
}

ValidationResult validate(const fs::path& file, const std::string* dtdText, std::size_t maxErrors) {
    try {
        return validateStreaming(file, dtdText, maxErrors);
    } catch (const std::bad_alloc&) {
        ValidationResult result;
        result.checked = false;
        result.reason = "out of memory";
        return result;
    }
}

}  // namespace

std::optional<std::string> unreadableReason(const fs::path& file) {
    RegularFile opened(file);
    if (opened.reason().empty()) {
        return std::nullopt;
    }
    return opened.reason();
}

std::string readDtdFile(const fs::path& file) {
    std::string error;
    auto text = readSmallFile(file, kMaxDtdSize, error);
    if (!text) {
        throw DtdFileError(error);
    }
    return std::move(*text);
}

std::string nativeValidationDtd(std::string editorDtd) {
    for (const std::string_view element : {"PackageMetadata", "DocumentMetadata"}) {
        const std::string strict = "<!ELEMENT " + std::string(element) + " (meta+)>";
        if (const std::size_t at = editorDtd.find(strict); at != std::string::npos) {
            editorDtd.replace(at, strict.size(), "<!ELEMENT " + std::string(element) + " (meta*)>");
        }
    }
    return editorDtd;
}

ValidationResult validateWithDtd(const fs::path& file, const std::optional<fs::path>& dtd,
                                 std::size_t maxErrors) {
    if (!dtd) {
        return validate(file, nullptr, maxErrors);
    }
    std::string text;
    try {
        text = readDtdFile(*dtd);
    } catch (const DtdFileError& e) {
        ValidationResult result;
        result.checked = false;
        result.reason = "cannot read the DTD " + dtd->string() + ": " + e.what();
        return result;
    }
    return validate(file, &text, maxErrors);
}

std::string DtdChoice::describe() const {
    switch (kind) {
        case File:
            return file.string();
        case Native:
            return "native";
        default:
            return "DOCTYPE";
    }
}

DtdChoice chooseDtd(const fs::path& document, const fs::path& programFolder) {
    if (isVersV2File(document)) {
        return {DtdChoice::File, programFolder / "vers2.dtd"};
    }
    const std::string root = engine::SniffPackageFile(document).rootName;
    if (root == engine::tags::kVeoRoot) {
        return {DtdChoice::File, programFolder / "vers.dtd"};
    }
    if (engine::toLower(root) == engine::toLower(engine::tags::kNativeRoot)) {
        return {DtdChoice::Native, {}};
    }
    return {};
}

ValidationResult validateWithDtdText(const fs::path& file, const std::string& dtd,
                                     std::size_t maxErrors) {
    return validate(file, &dtd, maxErrors);
}

}  // namespace vel::vers
