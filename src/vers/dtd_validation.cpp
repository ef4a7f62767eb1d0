#include "vers/dtd_validation.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <mutex>

#include "engine/file_io.h"
#include "engine/package_sniffer.h"
#include "engine/package_tags.h"
#include "engine/text_util.h"
#include "vers/v2_reader.h"

namespace vel::vers {

namespace {

constexpr std::string_view kAssumedSystemId = "velmora-validation.dtd";
constexpr std::size_t kHeadSize = 64 * 1024;

// The document's bytes, with a DOCTYPE put in front of the root on the root's own line when the
// document has none, so line numbers stay those of the file.
struct Input {
    engine::InputFile file;
    std::string head;
    std::size_t headPos = 0;
};

int readInput(void* context, char* buffer, int size) {
    auto* input = static_cast<Input*>(context);
    try {
        if (input->headPos < input->head.size()) {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size),
                                                        input->head.size() - input->headPos);
            std::memcpy(buffer, input->head.data() + input->headPos, n);
            input->headPos += n;
            return static_cast<int>(n);
        }
        return static_cast<int>(input->file.read(buffer, static_cast<std::size_t>(size)));
    } catch (const std::exception&) {
        return -1;
    }
}

int closeInput(void*) {
    return 0;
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

std::mutex loaderMutex;
const std::filesystem::path* chosenDtd = nullptr;
const std::string* chosenDtdText = nullptr;
bool dtdServed = false;

// Serves the chosen DTD for the document's external subset, and nothing else.
xmlParserInputPtr loadChosenDtd(const char*, const char*, xmlParserCtxtPtr context) {
    if (dtdServed)
        return nullptr;
    dtdServed = true;
    if (chosenDtdText != nullptr) {
        return xmlNewStringInputStream(context,
                                       reinterpret_cast<const xmlChar*>(chosenDtdText->c_str()));
    }
    if (chosenDtd == nullptr)
        return nullptr;
    return xmlNewInputFromFile(context, chosenDtd->string().c_str());
}

struct Collector {
    ValidationResult* result;
    std::size_t maxErrors;
};

void collectError(void* context, xmlErrorPtr error) {
    auto* collector = static_cast<Collector*>(context);
    // Namespace declarations are beyond a DTD: our own documents use their prefixes without them.
    if (error == nullptr || error->level < XML_ERR_ERROR || error->domain == XML_FROM_NAMESPACE)
        return;
    ++collector->result->errorCount;
    if (collector->result->errors.size() >= collector->maxErrors)
        return;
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
    collector->result->errors.push_back(std::move(e));
}

ValidationResult validate(const std::filesystem::path& file, const std::filesystem::path* dtdFile,
                          const std::string* dtdText, std::size_t maxErrors) {
    const bool dtd = dtdFile != nullptr || dtdText != nullptr;
    ValidationResult result;
    Collector collector{&result, maxErrors};
    auto* input = new Input{engine::InputFile(file), {}, 0};
    input->head.resize(kHeadSize);
    input->head.resize(input->file.readFull(input->head.data(), input->head.size()));
    bool hasDoctype = false;
    if (dtd) {
        if (const auto at = rootStart(input->head, hasDoctype); at && !hasDoctype) {
            input->head.insert(*at, "<!DOCTYPE " + rootName(input->head, *at) + " SYSTEM \"" +
                                        std::string(kAssumedSystemId) + "\">");
        }
    }

    std::unique_lock lock(loaderMutex);
    const xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    if (dtd) {
        chosenDtd = dtdFile;
        chosenDtdText = dtdText;
        dtdServed = false;
        xmlSetExternalEntityLoader(loadChosenDtd);
    }
    // The reader owns `input` from here and closes it through closeInput; the file goes with it.
    xmlTextReaderPtr reader = xmlReaderForIO(
        readInput,
        [](void* c) {
            delete static_cast<Input*>(c);
            return closeInput(nullptr);
        },
        input, file.string().c_str(), nullptr,
        XML_PARSE_DTDLOAD | XML_PARSE_DTDVALID | XML_PARSE_NONET | XML_PARSE_HUGE |
            XML_PARSE_BIG_LINES);
    if (reader == nullptr) {
        xmlSetExternalEntityLoader(previous);
        chosenDtd = nullptr;
        chosenDtdText = nullptr;
        result.errorCount = 1;
        result.errors.push_back({0, 0, "the file cannot be read"});
        return result;
    }
    xmlTextReaderSetStructuredErrorHandler(reader, collectError, &collector);
    int status = 0;
    while ((status = xmlTextReaderRead(reader)) == 1) {
    }
    const bool wellFormed = status == 0;
    const bool valid = xmlTextReaderIsValid(reader) == 1;
    xmlFreeTextReader(reader);
    xmlSetExternalEntityLoader(previous);
    chosenDtd = nullptr;
    chosenDtdText = nullptr;
    if (!wellFormed && result.errorCount == 0) {
        ++result.errorCount;
        result.errors.push_back({0, 0, "the document is not well-formed"});
    }
    if (wellFormed && !valid && result.errorCount == 0) {
        ++result.errorCount;
        result.errors.push_back({0, 0, "the document is not valid"});
    }
    result.valid = wellFormed && valid && result.errorCount == 0;
    return result;
}

}  // namespace

ValidationResult validateWithDtd(const std::filesystem::path& file,
                                 const std::optional<std::filesystem::path>& dtd,
                                 std::size_t maxErrors) {
    return validate(file, dtd ? &*dtd : nullptr, nullptr, maxErrors);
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

DtdChoice chooseDtd(const std::filesystem::path& document,
                    const std::filesystem::path& programFolder) {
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

ValidationResult validateWithDtdText(const std::filesystem::path& file, const std::string& dtd,
                                     std::size_t maxErrors) {
    return validate(file, nullptr, &dtd, maxErrors);
}

}  // namespace vel::vers
