#include "packaging/package_entries.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "editor/xml_document.h"
#include "engine/file_io.h"
#include "engine/package_sniffer.h"
#include "engine/package_splitter.h"
#include "engine/package_tags.h"
#include "engine/range_copier.h"
#include "engine/text_stream.h"
#include "engine/text_util.h"
#include "packaging/fixity.h"

namespace fs = std::filesystem;

namespace vel::packaging {

namespace {

void addProblem(std::string& problems, const std::string& problem) {
    if (!problems.empty()) {
        problems += ' ';
    }
    problems += problem;
}

// An entry element as either source reads it, before the rules below decide what it is.
struct EntryElement {
    bool listed = false;
    // Its own processing instructions in order: target and data.
    std::vector<std::pair<std::string, std::string>> instructions;
    std::string key;         // the include key of its first data element; empty without one
    std::string identifier;  // the text of its identifier element, untrimmed
};

// The first compression instruction decides, as the builder reads it; any data but the two
// known forms is damage, never "compressed".
void readMarkers(const EntryElement& element, PackageEntry& out) {
    bool compressionSeen = false;
    bool fixitySeen = false;
    out.mark = kStoredPlain;
    for (const auto& [target, data] : element.instructions) {
        if (target == engine::tags::kCompressionTarget && !compressionSeen) {
            compressionSeen = true;
            if (data == engine::tags::kCompressionProtected) {
                out.mark = kStoredProtected;
            } else if (data == engine::tags::kCompressionUnprotected) {
                out.mark = kStoredCompressed;
            } else {
                out.mark = kNotExtractable;
                addProblem(out.problem, "Its compression instruction is damaged (\"" +
                                            data.substr(0, 40) + "\").");
            }
        } else if (target == kFixityTarget) {
            const std::optional<std::string> digest = parseFixityData(data);
            if (!digest) {
                addProblem(out.problem, "Its fixity instruction is malformed.");
            } else if (fixitySeen && out.fixity != digest) {
                addProblem(out.problem, "It records two different SHA-256 digests.");
            }
            fixitySeen = true;
            if (!out.fixity) {
                out.fixity = digest;
            }
        }
    }
}

// A name as the splitter records it: line breaks dropped, tabs made blanks, trimmed.
std::string asRecorded(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '\t') {
            out += ' ';
        } else if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    return engine::trim(out);
}

// The rules that decide what an entry element is, whichever source read it. `recorded` and
// `file` are the name and data file of the block its key names (null when there is none);
// `claimedBefore` tells that an earlier entry claimed that block already.
PackageEntry decideEntry(EntryElement element, std::size_t position, const std::string* recorded,
                         const std::string* file, bool claimedBefore) {
    PackageEntry entry;
    entry.position = position;
    entry.listed = element.listed;
    readMarkers(element, entry);
    entry.key = std::move(element.key);
    // The name comes from the entry element itself; the one the data block was split off
    // under must be the same, or the block is another entry's.
    entry.identifier = engine::trim(element.identifier);
    // The splitter records the name with line breaks dropped and tabs made blanks: the same
    // name once both are seen alike, and then the recorded form, as it always named files.
    const bool sameName =
        recorded != nullptr && asRecorded(entry.identifier) == asRecorded(*recorded);
    if (recorded != nullptr) {
        entry.blockName = *recorded;
    }
    if (recorded != nullptr && (entry.identifier.empty() || sameName)) {
        entry.identifier = *recorded;
    }
    if (!entry.key.empty() && claimedBefore) {
        addProblem(entry.problem, "Its data block is claimed by an earlier entry as well.");
    } else if (file == nullptr || !engine::startsWith(entry.key, engine::tags::kFileKeyPrefix)) {
        addProblem(entry.problem, "The package holds no data for this entry.");
    } else {
        entry.dataFile = *file;
        if (recorded != nullptr && !sameName && !entry.identifier.empty()) {
            addProblem(entry.problem, "Its data block was found under the name \"" + *recorded +
                                          "\", another entry's.");
        }
    }
    return entry;
}

constexpr std::string_view kStrayTextProblem =
    "The package is not well-formed: text stands outside the document element.";

std::string elementAfterRootProblem(std::string_view name) {
    return "The package is not well-formed: the element <" + std::string(name) +
           "> follows the document element.";
}

// Anything but the document element, comments, instructions, the declaration and the DOCTYPE
// at the top level (a second element, stray text) means the file is not one well-formed
// document.
std::string topLevelProblem(const pugi::xml_document& dom) {
    bool rootSeen = false;
    for (pugi::xml_node node : dom.children()) {
        switch (node.type()) {
            case pugi::node_element:
                if (rootSeen) {
                    return elementAfterRootProblem(node.name());
                }
                rootSeen = true;
                break;
            case pugi::node_pcdata:
            case pugi::node_cdata:
                if (!engine::trim(node.value()).empty()) {
                    return std::string(kStrayTextProblem);
                }
                break;
            default:
                break;
        }
    }
    return {};
}

// Only text that names a data block of its own can make two entries claim one: which entry the
// block belongs to cannot be told, so none is trusted.
constexpr std::string_view kDoubleClaimProblem =
    "Two entries claim one data block: the package's text names a block of its own.";

PackageEntry strayEntry(std::size_t position, std::string key, std::string name) {
    PackageEntry stray;
    stray.position = position;
    stray.key = std::move(key);
    stray.identifier = std::move(name);
    stray.problem = "No entry element of the package holds this data block.";
    return stray;
}

}  // namespace

const PackageEntry* PackageReading::findByKey(const std::string& key) const {
    for (const PackageEntry& entry : entries) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

PackageReading readPackageEntries(const editor::DocumentSession& session) {
    PackageReading reading;
    reading.problem = topLevelProblem(session.model.dom());
    if (reading.problem.empty() && session.model.hasStrayText()) {
        reading.problem = kStrayTextProblem;
    }
    const char* entryName = session.vers() ? "vers:Encoding" : "DocumentEncoding";
    const char* dataName = session.vers() ? "vers:DocumentData" : "DocumentData";
    std::unordered_set<std::string> claimed;
    bool doubleClaim = false;
    for (pugi::xml_node node : editor::descendants(session.model.documentElement())) {
        if (node.type() != pugi::node_element || std::string_view(node.name()) != entryName) {
            continue;
        }
        EntryElement element;
        element.listed = session.included.isListedEntry(node);
        for (pugi::xml_node child : node.children()) {
            if (child.type() == pugi::node_pi) {
                element.instructions.emplace_back(child.name(), child.value());
            }
        }
        const pugi::xml_node data = node.child(dataName);
        element.key = data ? editor::includeKey(data) : std::string();
        const pugi::xml_node named = session.vers()
                                         ? node.child("vers:EncodingMetadata")
                                               .child("vers:FileIdentifier")
                                               .child("vers:Text")
                                         : node.child("EncodingMetadata").child("FileIdentifier");
        element.identifier = named.text().get();
        const bool claimedBefore = !element.key.empty() && !claimed.insert(element.key).second;
        doubleClaim = doubleClaim || claimedBefore;
        const std::string* recorded =
            element.key.empty() ? nullptr : session.embedded.names.find(element.key);
        const std::string* file =
            element.key.empty() ? nullptr : session.embedded.data.find(element.key);
        PackageEntry entry = decideEntry(std::move(element), reading.entries.size() + 1, recorded,
                                         file, claimedBefore);
        if (!entry.dataFile.empty()) {
            entry.dataSize = engine::fileSize(entry.dataFile).value_or(0);
        }
        reading.entries.push_back(std::move(entry));
    }
    if (doubleClaim && reading.problem.empty()) {
        reading.problem = kDoubleClaimProblem;
    }
    for (const auto& pair : session.embedded.names) {
        if (claimed.count(pair.name) == 0) {
            reading.entries.push_back(
                strayEntry(reading.entries.size() + 1, pair.name, pair.value));
        }
    }
    return reading;
}

namespace {

// The package cannot be read entry by entry as the document model would read it.
struct NotStreamable {};
// `each` asked to stop.
struct StreamStopped {};

// The longest markup (a tag, comment, instruction, DOCTYPE) and the longest identifier text held
// whole; longer ones are left to the document model.
constexpr std::size_t kMaxMarkup = 1 << 20;
constexpr std::size_t kMaxText = 64 * 1024;
constexpr std::size_t kMaxInstructions = 256;
// Nesting as deep as the document model refuses is left to it, which says so.
constexpr std::size_t kMaxDepth = editor::kMaxNestingDepth - 10;

bool isNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalpha(u) != 0 || c == '_' || c == ':' || u >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-' ||
           c == '.';
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Line ends as the document model reads them: CR LF and a lone CR become LF.
std::string withLfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

// A native package's definition, parsed as it streams past: the document model's reading of
// the entry elements without the model. Anything that parser would read otherwise, or that
// would need the whole document to decide, ends the streaming (NotStreamable), never the
// reading.
class DefinitionReader {
  public:
    // `skip`: the length of a byte order mark at the start, which the model does not read.
    DefinitionReader(bool keepBlankText, std::size_t skip,
                     const std::function<bool(const PackageEntry&)>& each)
        : keepBlankText_(keepBlankText), skip_(skip), each_(each) {}

    void feed(std::string_view text) {
        const std::size_t skipped = std::min(skip_, text.size());
        text.remove_prefix(skipped);
        skip_ -= skipped;
        // The model's parser ends the text at a zero byte.
        if (text.find('\0') != std::string_view::npos) {
            throw NotStreamable{};
        }
        trackEnds(text);
        buffer_.append(text);
        parse(false);
    }

    // A data block was split off under `key` and `name`, its data in `file`.
    void blockFound(std::string key, std::string name, std::string file, std::uint64_t size) {
        if (hasBlock_ && !blockClaimed_) {
            throw NotStreamable{};  // a block no entry element claims
        }
        hasBlock_ = true;
        blockClaimed_ = false;
        blockKey_ = std::move(key);
        blockName_ = std::move(name);
        blockFile_ = std::move(file);
        blockSize_ = size;
        blockOwner_ = entryOpen_ ? entrySerial_ : 0;
    }

    PackageStreamResult finish() {
        parse(true);
        if (pos_ != buffer_.size() || !stack_.empty() || !rootSeen_ || entries_ == 0 ||
            !hasBlock_ || !blockClaimed_) {
            throw NotStreamable{};
        }
        PackageStreamResult result;
        result.streamed = true;
        result.entries = entries_;
        result.problem = problem_;
        if (result.problem.empty() && (firstNonBlank_ != '<' || lastNonBlank_ != '>')) {
            result.problem = kStrayTextProblem;
        }
        return result;
    }

  private:
    enum class Role { Other, Entry, Data, Metadata, Identifier };
    struct Frame {
        std::string name;
        Role role = Role::Other;
    };

    // The first and last characters of the text that are not blank, as the document model
    // tells stray text.
    void trackEnds(std::string_view text) {
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) {
            return;
        }
        if (firstNonBlank_ == 0) {
            firstNonBlank_ = text[first];
        }
        lastNonBlank_ = text[text.find_last_not_of(" \t\r\n")];
    }

    void parse(bool atEnd) {
        for (;;) {
            if (pos_ >= buffer_.size()) {
                break;
            }
            if (buffer_[pos_] != '<') {
                const std::size_t lt = buffer_.find('<', pos_);
                const std::size_t end = lt == std::string::npos ? buffer_.size() : lt;
                text(std::string_view(buffer_).substr(pos_, end - pos_), lt != std::string::npos);
                pos_ = end;
                continue;
            }
            const std::size_t used = markup(std::string_view(buffer_).substr(pos_));
            if (used == 0) {
                if (atEnd || buffer_.size() - pos_ > kMaxMarkup) {
                    throw NotStreamable{};
                }
                break;
            }
            pos_ += used;
            afterFirstToken_ = true;
        }
        if (pos_ > 0 && (pos_ == buffer_.size() || pos_ > (1 << 16))) {
            buffer_.erase(0, pos_);
            pos_ = 0;
        }
        if (atEnd && textOpen_) {
            endText();
        }
    }

    std::size_t depth() const { return stack_.size(); }
    Role parentRole() const { return stack_.empty() ? Role::Other : stack_.back().role; }

    // Character data up to the next markup (`ended`) or the end of what has come so far.
    void text(std::string_view run, bool ended) {
        if (!run.empty()) {
            afterFirstToken_ = true;
        }
        if (parentRole() == Role::Identifier && !identifierTextSeen_) {
            textOpen_ = true;
            textRun_ += run;
            if (textRun_.size() > kMaxText) {
                throw NotStreamable{};
            }
        }
        if (ended && textOpen_) {
            endText();
        }
    }

    void endText() {
        textOpen_ = false;
        if (keepBlankText_ || !isBlank(textRun_)) {
            identifierTextSeen_ = true;
            current_.identifier = withLfLineEnds(textRun_);
        }
        textRun_.clear();
    }

    // One markup token at the start of `rest`; returns its length, or 0 when it is not whole
    // yet.
    std::size_t markup(std::string_view rest) {
        if (rest.starts_with("<!--")) {
            const std::size_t end = rest.find("-->", 4);
            if (end == std::string_view::npos) {
                return 0;
            }
            comment(rest.substr(4, end - 4));
            return end + 3;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t end = rest.find("]]>", 9);
            if (end == std::string_view::npos) {
                return 0;
            }
            cdata(rest.substr(9, end - 9));
            return end + 3;
        }
        if (rest.starts_with("<!")) {
            if (rest.size() < 9) {
                return 0;
            }
            if (rest.starts_with("<!DOCTYPE")) {
                return doctype(rest);
            }
            throw NotStreamable{};
        }
        if (rest.size() < 2) {
            return 0;
        }
        if (rest.starts_with("<?")) {
            return instruction(rest);
        }
        if (rest.starts_with("</")) {
            return endTag(rest);
        }
        return startTag(rest);
    }

    void comment(std::string_view value) {
        if (parentRole() == Role::Data && !dataCommentSeen_) {
            dataCommentSeen_ = true;
            current_.key = engine::trim(withLfLineEnds(value));
        }
    }

    void cdata(std::string_view value) {
        if (depth() == 0) {
            if (problem_.empty() && !engine::trim(value).empty()) {
                problem_ = kStrayTextProblem;
            }
            return;
        }
        if (parentRole() == Role::Identifier && !identifierTextSeen_) {
            identifierTextSeen_ = true;
            current_.identifier = withLfLineEnds(value);
        }
    }

    // A DOCTYPE before the document element, its internal subset with quoted strings, comments
    // and instructions skipped as the parser skips them.
    std::size_t doctype(std::string_view rest) {
        if (depth() != 0 || rootSeen_) {
            throw NotStreamable{};
        }
        int brackets = 0;
        for (std::size_t i = 9; i < rest.size(); ++i) {
            const char c = rest[i];
            if (c == '"' || c == '\'') {
                const std::size_t close = rest.find(c, i + 1);
                if (close == std::string_view::npos) {
                    return 0;
                }
                i = close;
            } else if (rest.substr(i).starts_with("<!--")) {
                const std::size_t close = rest.find("-->", i + 4);
                if (close == std::string_view::npos) {
                    return 0;
                }
                i = close + 2;
            } else if (rest.substr(i).starts_with("<?")) {
                const std::size_t close = rest.find("?>", i + 2);
                if (close == std::string_view::npos) {
                    return 0;
                }
                i = close + 1;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                if (--brackets < 0) {
                    throw NotStreamable{};
                }
            } else if (c == '>' && brackets == 0) {
                return i + 1;
            }
        }
        return 0;
    }

    std::size_t instruction(std::string_view rest) {
        const std::size_t end = rest.find("?>", 2);
        if (end == std::string_view::npos) {
            return 0;
        }
        std::size_t at = 2;
        if (at >= end || !isNameStart(rest[at])) {
            throw NotStreamable{};
        }
        while (at < end && isNameChar(rest[at])) {
            ++at;
        }
        const std::string_view target = rest.substr(2, at - 2);
        if (at < end && !engine::isBlankChar(rest[at])) {
            throw NotStreamable{};
        }
        while (at < end && engine::isBlankChar(rest[at])) {
            ++at;
        }
        const std::string_view data = rest.substr(at, end - at);
        if (engine::equalsIgnoreCase(target, "xml")) {
            // Only the declaration that opens the text, and only one that names no other
            // encoding than the one read here.
            const std::string declared = engine::toLower(data);
            if (afterFirstToken_ || declared.find("8859") != std::string::npos ||
                declared.find("latin") != std::string::npos ||
                declared.find("1252") != std::string::npos) {
                throw NotStreamable{};
            }
            return end + 2;
        }
        if (entryOpen_ && depth() == entryDepth_ + 1) {
            // Line ends and trailing blanks in an entry's instruction are left to the model.
            if (current_.instructions.size() >= kMaxInstructions ||
                data.find_first_of("\r\n") != std::string_view::npos ||
                (!data.empty() && engine::isBlankChar(data.back()))) {
                throw NotStreamable{};
            }
            current_.instructions.emplace_back(target, data);
        }
        return end + 2;
    }

    std::size_t endTag(std::string_view rest) {
        std::size_t at = 2;
        while (at < rest.size() && isNameChar(rest[at])) {
            ++at;
        }
        const std::string_view name = rest.substr(2, at - 2);
        while (at < rest.size() && engine::isBlankChar(rest[at])) {
            ++at;
        }
        if (at >= rest.size()) {
            return 0;
        }
        if (rest[at] != '>' || stack_.empty() || stack_.back().name != name) {
            throw NotStreamable{};
        }
        closeElement();
        return at + 1;
    }

    std::size_t startTag(std::string_view rest) {
        if (!isNameStart(rest[1])) {
            throw NotStreamable{};
        }
        std::size_t at = 1;
        while (at < rest.size() && isNameChar(rest[at])) {
            ++at;
        }
        const std::string_view name = rest.substr(1, at - 1);
        // Attributes: blank, name, "=", a quoted value without "<"; then ">" or "/>".
        for (;;) {
            if (at >= rest.size()) {
                return 0;
            }
            const bool blank = engine::isBlankChar(rest[at]);
            while (at < rest.size() && engine::isBlankChar(rest[at])) {
                ++at;
            }
            if (at >= rest.size()) {
                return 0;
            }
            if (rest[at] == '>') {
                break;
            }
            if (rest[at] == '/') {
                if (at + 1 >= rest.size()) {
                    return 0;
                }
                if (rest[at + 1] != '>') {
                    throw NotStreamable{};
                }
                break;
            }
            if (!blank || !isNameStart(rest[at])) {
                throw NotStreamable{};
            }
            while (at < rest.size() && isNameChar(rest[at])) {
                ++at;
            }
            while (at < rest.size() && engine::isBlankChar(rest[at])) {
                ++at;
            }
            if (at >= rest.size()) {
                return 0;
            }
            if (rest[at] != '=') {
                throw NotStreamable{};
            }
            ++at;
            while (at < rest.size() && engine::isBlankChar(rest[at])) {
                ++at;
            }
            if (at >= rest.size()) {
                return 0;
            }
            const char quote = rest[at];
            if (quote != '"' && quote != '\'') {
                throw NotStreamable{};
            }
            const std::size_t close = rest.find(quote, at + 1);
            if (close == std::string_view::npos) {
                return 0;
            }
            if (rest.substr(at + 1, close - at - 1).find('<') != std::string_view::npos) {
                throw NotStreamable{};
            }
            at = close + 1;
        }
        const bool empty = rest[at] == '/';
        openElement(name);
        if (empty) {
            closeElement();
        }
        return at + (empty ? 2 : 1);
    }

    void openElement(std::string_view name) {
        if (textOpen_) {
            endText();
        }
        if (depth() >= kMaxDepth) {
            throw NotStreamable{};
        }
        Frame frame{std::string(name), Role::Other};
        if (depth() == 0) {
            if (rootSeen_) {
                afterRoot_ = true;
                if (problem_.empty()) {
                    problem_ = elementAfterRootProblem(name);
                }
            }
            rootSeen_ = true;
        } else if (!afterRoot_) {
            if (name == engine::tags::kEntryStart.substr(1, engine::tags::kEntryStart.size() - 2)) {
                if (entryOpen_) {
                    throw NotStreamable{};  // an entry inside an entry
                }
                entryOpen_ = true;
                entryDepth_ = depth();
                ++entrySerial_;
                current_ = EntryElement{};
                dataSeen_ = metadataSeen_ = identifierSeen_ = false;
                dataCommentSeen_ = identifierTextSeen_ = false;
                frame.role = Role::Entry;
            } else if (entryOpen_ && depth() == entryDepth_ + 1) {
                if (name == "DocumentData" && !dataSeen_) {
                    dataSeen_ = true;
                    frame.role = Role::Data;
                } else if (name == "EncodingMetadata" && !metadataSeen_) {
                    metadataSeen_ = true;
                    frame.role = Role::Metadata;
                }
            } else if (parentRole() == Role::Metadata && name == "FileIdentifier" &&
                       !identifierSeen_) {
                identifierSeen_ = true;
                frame.role = Role::Identifier;
            }
        }
        stack_.push_back(std::move(frame));
    }

    void closeElement() {
        if (textOpen_) {
            endText();
        }
        const Role role = stack_.back().role;
        stack_.pop_back();
        if (role == Role::Entry) {
            entryOpen_ = false;
            entryEnded();
        }
    }

    // The entry's key must name the block split off inside it, which no entry claimed yet:
    // any other key that could name a block (one split later, or claimed twice) is left to the
    // document model, which sees all of them at once.
    void entryEnded() {
        ++entries_;
        const std::string* recorded = nullptr;
        const std::string* file = nullptr;
        if (!current_.key.empty()) {
            if (hasBlock_ && !blockClaimed_ && blockOwner_ == entrySerial_ &&
                current_.key == blockKey_) {
                blockClaimed_ = true;
                current_.listed = true;
                recorded = &blockName_;
                file = &blockFile_;
            } else if (engine::startsWith(engine::toLower(current_.key),
                                          engine::toLower(engine::tags::kFileKeyPrefix))) {
                throw NotStreamable{};
            }
        }
        PackageEntry entry = decideEntry(std::move(current_), entries_, recorded, file, false);
        if (file != nullptr) {
            entry.dataSize = blockSize_;
        }
        current_ = EntryElement{};
        if (!each_(entry)) {
            throw StreamStopped{};
        }
    }

    const bool keepBlankText_;
    std::size_t skip_;
    const std::function<bool(const PackageEntry&)>& each_;

    std::string buffer_;
    std::size_t pos_ = 0;
    bool afterFirstToken_ = false;
    char firstNonBlank_ = 0;
    char lastNonBlank_ = 0;

    std::vector<Frame> stack_;
    bool rootSeen_ = false;
    bool afterRoot_ = false;
    std::string problem_;

    bool entryOpen_ = false;
    std::size_t entryDepth_ = 0;
    std::size_t entrySerial_ = 0;
    std::size_t entries_ = 0;
    EntryElement current_;
    bool dataSeen_ = false;
    bool metadataSeen_ = false;
    bool identifierSeen_ = false;
    bool dataCommentSeen_ = false;
    bool identifierTextSeen_ = false;
    bool textOpen_ = false;
    std::string textRun_;

    bool hasBlock_ = false;
    bool blockClaimed_ = false;
    std::size_t blockOwner_ = 0;
    std::string blockKey_;
    std::string blockName_;
    std::string blockFile_;
    std::uint64_t blockSize_ = 0;
};

}  // namespace

PackageStreamResult streamPackageEntries(const fs::path& package,
                                         const PackageStreamOptions& options, bool withData,
                                         const std::function<bool(const PackageEntry&)>& each) {
    PackageStreamResult notStreamed;
    // Only what the editor opens as a built native package, with the same rules.
    std::string extension = engine::toLower(package.extension().string());
    if (extension != ".xmlp") {
        return notStreamed;
    }
    engine::SniffResult kind;
    try {
        kind = engine::SniffPackageFile(package);
    } catch (const std::exception&) {
        return notStreamed;
    }
    if (!kind.packageCapable || !kind.holdsEmbeddedData || kind.isVeo ||
        kind.encoding != engine::TextEncoding::Utf8 ||
        engine::toLower(kind.rootName) != "velmorapackage") {
        return notStreamed;
    }
    // The opener makes the folder for its data files; so does this reading, with or without
    // data.
    std::error_code ec;
    fs::create_directories(options.tempFolder, ec);
    std::optional<engine::InputFile> input;
    try {
        input.emplace(package);
        if (input->size() == 0) {
            return notStreamed;
        }
    } catch (const engine::IoError&) {
        return notStreamed;
    }
    // One byte order mark is not read; a second one, or one of another encoding, is left to the
    // opener.
    char head[6] = {};
    const std::string_view start(head, input->readAt(head, sizeof head, 0));
    const bool bom = start.starts_with("\xEF\xBB\xBF");
    if (start.substr(bom ? 3 : 0).starts_with("\xEF\xBB\xBF") || start.starts_with("\xFF\xFE") ||
        start.starts_with("\xFE\xFF")) {
        return notStreamed;
    }
    DefinitionReader reader(options.keepBlankText, bom ? 3 : 0, each);
    std::size_t blocks = 0;
    unsigned long long nextNumber = 0;
    // The data file of the entry being read; the one before it goes when the next begins.
    std::optional<fs::path> dataFile;
    const auto dropDataFile = [&dataFile] {
        if (dataFile) {
            engine::removeFileQuietly(*dataFile);
            dataFile.reset();
        }
    };
    try {
        engine::scanPackageText(
            *input, false,
            {{},
             [&reader](std::string_view text) { reader.feed(text); },
             [&](engine::TextStream& stream, std::string identifier) {
                 dropDataFile();
                 std::string key =
                     std::string(engine::tags::kFileKeyPrefix) + std::to_string(blocks++);
                 std::uint64_t written = 0;
                 int end = -1;
                 if (withData) {
                     engine::OutputFile out(options.tempFolder / "~WRTMP",
                                            engine::UniqueName{&nextNumber});
                     dataFile = out.path();
                     const std::uint64_t start = stream.offset();
                     engine::RangeCopier copier(*input, out, start);
                     end = stream.skipToAny({engine::tags::kDataEnd}, [&](std::string_view t) {
                         written += t.size();
                         copier.extendTo(start + written);
                     });
                     if (copier.finish() != written) {
                         throw engine::IoError("Cannot read " + package.string() +
                                               ": the file shrank");
                     }
                     out.close();
                 } else {
                     end = stream.skipToAny({engine::tags::kDataEnd},
                                            [&](std::string_view t) { written += t.size(); });
                 }
                 // A data element without its end, or an empty one of an unnamed entry, is
                 // what the opener reports.
                 if (end < 0 || identifier.empty()) {
                     throw NotStreamable{};
                 }
                 reader.blockFound(key, std::move(identifier),
                                   dataFile ? dataFile->string() : std::string(), written);
                 return key;
             }});
        PackageStreamResult result = reader.finish();
        dropDataFile();
        return result;
    } catch (const NotStreamable&) {
        dropDataFile();
        return notStreamed;
    } catch (const engine::IoError&) {
        dropDataFile();
        // Without data, a package that cannot be read is left to the opener, which says why.
        if (!withData) {
            return notStreamed;
        }
        throw;
    } catch (const StreamStopped&) {
        dropDataFile();
        PackageStreamResult stopped;
        stopped.streamed = true;
        stopped.stopped = true;
        return stopped;
    } catch (...) {
        dropDataFile();
        throw;
    }
}

}  // namespace vel::packaging
