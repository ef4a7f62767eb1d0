/*
 * Checks a VERS V3 zip against the format's schemas and layout rules, gathering every problem as a
 * line of text instead of stopping at the first. V3Schemas loads the three XSD files once.
 * validateV3 then runs each signature file, VEOHistory.xml and VEOContent.xml through libxml2's
 * streaming schema validator via validateEntry. That function feeds the zip entry's bytes through
 * readStream and collects the errors in a Collector. After the schema pass, validateV3 parses
 * VEOContent.xml and compares the content files it lists with the zip's entries in both
 * directions.
 */
#include "vers/v3_validation.h"

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <set>

#include "engine/text_util.h"
#include "vers/v3_format.h"
#include "vers/v3_verify.h"

namespace fs = std::filesystem;

namespace vel::vers {

namespace {

// Caps the lines one file can add, so a badly broken file does not flood the report; the next
// error after the cap adds one closing note.
constexpr std::size_t kMaxProblemsPerFile = 100;

struct SchemaFree {
    void operator()(xmlSchemaPtr s) const { xmlSchemaFree(s); }
};
using Schema = std::unique_ptr<xmlSchema, SchemaFree>;

// Swallows schema parse diagnostics, because loadSchema reports a failed parse with one message of
// its own.
void ignoreError(void*, xmlErrorPtr) {}

Schema loadSchema(const fs::path& path) {
    std::error_code ec;
    // The error_code overload turns an absent or unreadable path into false rather than an
    // exception, so both cases reach the same message.
    if (!fs::is_regular_file(path, ec)) {
        throw V3Error("The schema " + path.string() + " is missing.");
    }
    std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> parser(
        xmlSchemaNewParserCtxt(path.c_str()), xmlSchemaFreeParserCtxt);
    if (!parser) {
        throw V3Error("The schema " + path.string() + " cannot be read.");
    }
    xmlSchemaSetParserStructuredErrors(parser.get(), ignoreError, nullptr);
    Schema schema(xmlSchemaParse(parser.get()));
    if (!schema) {
        throw V3Error("The schema " + path.string() + " cannot be read.");
    }
    return schema;
}

// Collects the problems of one file, each with its line.
struct Collector {
    std::string file;
    std::vector<std::string>* problems;
    std::size_t count = 0;

    static void onError(void* user, xmlErrorPtr error) {
        auto& c = *static_cast<Collector*>(user);
        // Warnings are skipped; only errors and fatal errors count toward the cap.
        if (!error || error->level < XML_ERR_ERROR) {
            return;
        }
        // With the cap at 100, the 101st error adds the single "further problems" line, and the
        // next test then drops that error and every later one.
        if (++c.count == kMaxProblemsPerFile + 1) {
            c.problems->push_back(c.file + ": further problems are not shown.");
        }
        if (c.count > kMaxProblemsPerFile) {
            return;
        }
        c.problems->push_back(
            c.file + " line " + std::to_string(error->line) + ": " +
            engine::escapeControls(engine::trim(error->message ? error->message : "")));
    }
};

struct StreamContext {
    V3EntryStream* stream;
    std::string failure;
};

// libxml2's read callback returns the bytes read, 0 at the end, and -1 when the entry's stream
// throws. It keeps the exception's text so validateEntry can report the real cause instead of a
// bare schema failure.
int readStream(void* user, char* buffer, int size) {
    auto& s = *static_cast<StreamContext*>(user);
    try {
        return static_cast<int>(s.stream->read(buffer, static_cast<std::size_t>(size)));
    } catch (const std::exception& e) {
        s.failure = e.what();
        return -1;
    }
}

// The stream is owned by validateEntry's unique_ptr, so closing has nothing to release.
int closeStream(void*) {
    return 0;
}

void validateEntry(const V3Zip& zip, const V3Entry& entry, xmlSchemaPtr schema,
                   std::vector<std::string>& problems) {
    Collector collector{entry.name, &problems};
    std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> context(
        xmlSchemaNewValidCtxt(schema), xmlSchemaFreeValidCtxt);
    if (!context) {
        problems.push_back(entry.name + ": out of memory validating it.");
        return;
    }
    // Validation errors go to the collector; the SAX handler below sends parse errors to the same
    // collector.
    xmlSchemaSetValidStructuredErrors(context.get(), &Collector::onError, &collector);
    const std::unique_ptr<V3EntryStream> stream = zip.open(entry);
    StreamContext source{stream.get(), {}};
    // The input buffer is freed by the validation, whatever its outcome.
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateIO(readStream, closeStream, &source, XML_CHAR_ENCODING_NONE);
    if (!input) {
        problems.push_back(entry.name + ": out of memory validating it.");
        return;
    }
    // No handler of its own: nothing is built from the document, so memory stays flat.
    xmlSAXHandler sax{};
    // XML_SAX2_MAGIC marks the handler as SAX2, which is what makes libxml2 call its structured
    // error callback serror.
    sax.initialized = XML_SAX2_MAGIC;
    sax.serror = &Collector::onError;
    const int result =
        xmlSchemaValidateStream(context.get(), input, XML_CHAR_ENCODING_NONE, &sax, &collector);
    // A read failure is reported in place of the generic message. A nonzero result that produced
    // no counted error still gets one line, so a failure is never silent.
    if (!source.failure.empty()) {
        problems.push_back(source.failure);
    } else if (result != 0 && collector.count == 0) {
        problems.push_back(entry.name + ": not valid against its schema.");
    }
}

}  // namespace

struct V3Schemas::Loaded {
    Schema content;
    Schema history;
    Schema signature;
};

// Each loadSchema may throw; loaded_ already owns the struct, so the schemas loaded before the
// failing one are freed with it.
V3Schemas::V3Schemas(const fs::path& folder) : loaded_(std::make_unique<Loaded>()) {
    loaded_->content = loadSchema(folder / kV3ContentSchema);
    loaded_->history = loadSchema(folder / kV3HistorySchema);
    loaded_->signature = loadSchema(folder / kV3SignatureSchema);
}

V3Schemas::~V3Schemas() = default;

std::vector<std::string> validateV3(const V3Zip& zip, const V3Schemas& schemas) {
    std::vector<std::string> problems;
    const std::string fileName = zip.path().filename().string();
    // The zip must be named after its top folder: a folder Case1/ expects Case1.zip.
    if (fileName != zip.topFolder() + ".zip") {
        problems.push_back("The object's folder is " + zip.topFolder() +
                           "/, so its file should be named " + zip.topFolder() + ".zip, not " +
                           engine::escapeControls(fileName) + ".");
    }
    for (const std::string_view required : {v3::kReadmeFile, v3::kContentFile, v3::kHistoryFile}) {
        const V3Entry* e = zip.find(required);
        if (!e || e->folder) {
            problems.push_back(std::string(required) + " is missing.");
        }
    }
    bool contentSigned = false;
    bool historySigned = false;
    // Every entry that signedFileOf maps to a signed file is checked against the signature schema;
    // the flags record whether at least one signs each of the two files.
    for (const V3Entry& e : zip.entries()) {
        const std::string_view signs = v3::signedFileOf(e.name);
        if (e.folder || signs.empty()) {
            continue;
        }
        contentSigned = contentSigned || signs == v3::kContentFile;
        historySigned = historySigned || signs == v3::kHistoryFile;
        validateEntry(zip, e, schemas.loaded_->signature.get(), problems);
    }
    if (!contentSigned) {
        problems.push_back("The object has no VEOContentSignature file.");
    }
    if (!historySigned) {
        problems.push_back("The object has no VEOHistorySignature file.");
    }
    // History is validated only when it is present as a file; its absence was reported above.
    if (const V3Entry* e = zip.find(v3::kHistoryFile); e && !e->folder) {
        validateEntry(zip, *e, schemas.loaded_->history.get(), problems);
    }
    const V3Entry* contentEntry = zip.find(v3::kContentFile);
    if (!contentEntry || contentEntry->folder) {
        return problems;
    }
    // Schema errors do not stop the parse below; only a failure of readV3Content itself ends the
    // listing checks.
    validateEntry(zip, *contentEntry, schemas.loaded_->content.get(), problems);
    V3Content content;
    try {
        content = readV3Content(zip);
    } catch (const V3Error& e) {
        problems.push_back(e.what());
        return problems;
    }
    // Views into content's strings; content lives until the return, so they stay valid.
    std::set<std::string_view> listed;
    for (const V3InformationObject& o : content.objects) {
        for (const V3Piece& p : o.pieces) {
            for (const V3ContentFile& f : p.files) {
                listed.insert(f.path);
                const V3Entry* e = zip.find(f.path);
                if (!e || e->folder) {
                    problems.push_back("The content file " + engine::escapeControls(f.path) +
                                       " listed in VEOContent.xml is not in the zip.");
                }
            }
        }
    }
    for (const V3Entry& e : zip.entries()) {
        // Standard files are never listed in VEOContent.xml, so they are left out of this check.
        if (!e.folder && !isV3StandardFile(e.name) && listed.count(e.name) == 0) {
            problems.push_back("The file " + engine::escapeControls(e.name) +
                               " is in the zip but not listed in VEOContent.xml.");
        }
    }
    return problems;
}

}  // namespace vel::vers
