#include "packaging/package_entries.h"

#include <unordered_map>
#include <unordered_set>

#include "engine/package_tags.h"
#include "engine/text_util.h"
#include "packaging/fixity.h"

namespace vel::packaging {

namespace {

void addProblem(std::string& problems, const std::string& problem) {
    if (!problems.empty()) {
        problems += ' ';
    }
    problems += problem;
}

// The first compression instruction decides, as the builder reads it; any data but the two
// known forms is damage, never "compressed".
void readMarkers(pugi::xml_node entry, PackageEntry& out) {
    bool compressionSeen = false;
    bool fixitySeen = false;
    out.mark = kStoredPlain;
    for (pugi::xml_node child : entry.children()) {
        if (child.type() != pugi::node_pi) {
            continue;
        }
        const std::string_view target = child.name();
        const std::string_view data = child.value();
        if (target == engine::tags::kCompressionTarget && !compressionSeen) {
            compressionSeen = true;
            if (data == engine::tags::kCompressionProtected) {
                out.mark = kStoredProtected;
            } else if (data == engine::tags::kCompressionUnprotected) {
                out.mark = kStoredCompressed;
            } else {
                out.mark = kNotExtractable;
                addProblem(out.problem, "Its compression instruction is damaged (\"" +
                                            std::string(data.substr(0, 40)) + "\").");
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

// Anything but the document element, comments, instructions, the declaration and the DOCTYPE
// at the top level (a second element, stray text) means the file is not one well-formed
// document.
std::string topLevelProblem(const pugi::xml_document& dom) {
    bool rootSeen = false;
    for (pugi::xml_node node : dom.children()) {
        switch (node.type()) {
            case pugi::node_element:
                if (rootSeen) {
                    return "The package is not well-formed: the element <" +
                           std::string(node.name()) + "> follows the document element.";
                }
                rootSeen = true;
                break;
            case pugi::node_pcdata:
            case pugi::node_cdata:
                if (!engine::trim(node.value()).empty()) {
                    return "The package is not well-formed: text stands outside the document "
                           "element.";
                }
                break;
            default:
                break;
        }
    }
    return {};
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
        reading.problem =
            "The package is not well-formed: text stands outside the document element.";
    }
    const char* entryName = session.vers() ? "vers:Encoding" : "DocumentEncoding";
    const char* dataName = session.vers() ? "vers:DocumentData" : "DocumentData";
    std::unordered_set<std::string> claimed;
    bool doubleClaim = false;
    for (pugi::xml_node node : editor::descendants(session.model.documentElement())) {
        if (node.type() != pugi::node_element || std::string_view(node.name()) != entryName) {
            continue;
        }
        PackageEntry entry;
        entry.position = reading.entries.size() + 1;
        entry.listed = session.included.isListedEntry(node);
        readMarkers(node, entry);
        const pugi::xml_node data = node.child(dataName);
        entry.key = data ? editor::includeKey(data) : std::string();
        const std::string* recorded =
            entry.key.empty() ? nullptr : session.embedded.names.find(entry.key);
        const std::string* file =
            entry.key.empty() ? nullptr : session.embedded.data.find(entry.key);
        // The name comes from the entry element itself; the one the data block was split off
        // under must be the same, or the block is another entry's.
        const pugi::xml_node named = session.vers()
                                         ? node.child("vers:EncodingMetadata")
                                               .child("vers:FileIdentifier")
                                               .child("vers:Text")
                                         : node.child("EncodingMetadata").child("FileIdentifier");
        entry.identifier = engine::trim(named.text().get());
        // The splitter records the name with line breaks dropped and tabs made blanks: the same
        // name once both are seen alike, and then the recorded form, as it always named files.
        const bool sameName =
            recorded != nullptr && asRecorded(entry.identifier) == asRecorded(*recorded);
        if (recorded != nullptr && (entry.identifier.empty() || sameName)) {
            entry.identifier = *recorded;
        }
        if (!entry.key.empty() && !claimed.insert(entry.key).second) {
            addProblem(entry.problem, "Its data block is claimed by an earlier entry as well.");
            doubleClaim = true;
        } else if (file == nullptr ||
                   !engine::startsWith(entry.key, engine::tags::kFileKeyPrefix)) {
            addProblem(entry.problem, "The package holds no data for this entry.");
        } else {
            entry.dataFile = *file;
            if (recorded != nullptr && !sameName && !entry.identifier.empty()) {
                addProblem(entry.problem, "Its data block was found under the name \"" + *recorded +
                                              "\", another entry's.");
            }
        }
        reading.entries.push_back(std::move(entry));
    }
    if (doubleClaim && reading.problem.empty()) {
        // Only text that names a data block of its own can make two entries claim one: which
        // entry the block belongs to cannot be told, so none is trusted.
        reading.problem =
            "Two entries claim one data block: the package's text names a block of its own.";
    }
    for (const auto& pair : session.embedded.names) {
        if (claimed.count(pair.name) > 0) {
            continue;
        }
        PackageEntry stray;
        stray.position = reading.entries.size() + 1;
        stray.key = pair.name;
        stray.identifier = pair.value;
        stray.problem = "No entry element of the package holds this data block.";
        reading.entries.push_back(std::move(stray));
    }
    return reading;
}

}  // namespace vel::packaging
