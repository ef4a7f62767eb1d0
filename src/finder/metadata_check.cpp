#include "finder/metadata_check.h"

#include <optional>
#include <system_error>

#include "finder/string_lib.h"
#include "vers/v3_content.h"
#include "vers/v3_object.h"
#include "vers/v3_verify.h"

namespace vel::finder {

namespace {

// The text after `marker` (found without regard to case) up to its end: a quoted text runs to
// the next double quote, a bare one to the next blank. nullopt when the marker is absent.
std::optional<std::string_view> attributeAfter(std::string_view element, std::string_view lowered,
                                               std::string_view marker) {
    const std::size_t at = lowered.find(marker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = element.substr(at + marker.size());
    if (rest.empty()) {
        return std::string_view();
    }
    if (rest.front() == '"') {
        rest.remove_prefix(1);
        return rest.substr(0, rest.find('"'));
    }
    return rest.substr(0, rest.find(' '));
}

// Drops the blanks around "=" and before a double quote, and puts one blank in front, so that
// " name=" and " content=" can be found however the element was spaced.
std::string tightenElement(std::string_view text) {
    std::string out = " ";
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != ' ') {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] == ' ') {
            ++end;
        }
        const bool beforeTight = end < text.size() && (text[end] == '"' || text[end] == '=');
        const bool afterEquals = out.back() == '=';
        if (!beforeTight && !afterEquals) {
            out.append(end - i, ' ');
        }
        i = end;
    }
    return out;
}

enum class ElementVerdict { Fails, Goes, EndsScan };

ElementVerdict checkElement(std::string_view raw, std::vector<Criterion>& criteria, bool exact) {
    const std::string_view trimmed = trimBlanks(raw);
    if (trimmed.empty() || trimmed.find('"') == std::string_view::npos) {
        return ElementVerdict::Goes;
    }
    const std::string element = tightenElement(trimmed);
    const std::string lowered = asciiLower(element);
    const auto name = attributeAfter(element, lowered, " name=");
    if (!name) {
        return ElementVerdict::EndsScan;
    }
    if (name->empty()) {
        return ElementVerdict::Goes;
    }
    const auto content = attributeAfter(element, lowered, " content=");
    if (!content) {
        return ElementVerdict::EndsScan;
    }
    if (content->empty()) {
        return ElementVerdict::Goes;
    }
    // The user types the value as it reads, the file holds it escaped.
    const std::string nameText = unescapeXml(*name);
    const std::string contentText = unescapeXml(*content);
    for (auto it = criteria.begin(); it != criteria.end(); ++it) {
        if (!equalsNoCase(it->name, nameText)) {
            continue;
        }
        const bool satisfied =
            exact ? equalsNoCase(it->value, contentText) : containsNoCase(contentText, it->value);
        if (!satisfied) {
            return ElementVerdict::Fails;
        }
        criteria.erase(it);
        break;
    }
    return ElementVerdict::Goes;
}

}  // namespace

std::vector<Criterion> parseCriteria(const std::vector<std::string>& lines) {
    std::vector<Criterion> criteria;
    for (const std::string& line : lines) {
        const auto [name, value] = splitAtFirst(line, '=');
        if (!name.empty() && !value.empty()) {
            criteria.push_back({std::string(name), std::string(value)});
        }
    }
    return criteria;
}

std::vector<std::string> criteriaLines(
    const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : rows) {
        const std::string_view n = trimBlanks(name);
        const std::string_view v = trimBlanks(value);
        if (!n.empty() && !v.empty()) {
            lines.push_back(std::string(n) + "=" + std::string(v));
        }
    }
    return lines;
}

std::string normaliseBlock(std::string_view block) {
    std::string out(block.size(), '\0');
    char* write = out.data();
    // The blank just written opened a pair that the next blank closes.
    bool pairOpen = false;
    for (char c : block) {
        if (c == '\r') {
            continue;
        }
        if (c == '\n' || c == '\t') {
            c = ' ';
        }
        if (c == ' ') {
            if (pairOpen) {
                pairOpen = false;
                continue;
            }
            pairOpen = true;
        } else {
            pairOpen = false;
        }
        *write++ = c;
    }
    out.resize(static_cast<std::size_t>(write - out.data()));
    return out;
}

bool headerMatches(const PackageHeader& header, std::vector<Criterion> criteria, bool exact) {
    if (header.header.empty()) {
        return criteria.empty() && header.kind != PackageKind::None;
    }
    if (header.kind == PackageKind::FirstGeneration) {
        return false;
    }
    const auto found = textBetweenNoCase(header.header, "<PackageMetadata>", "</PackageMetadata>");
    if (!found) {
        // A package without entries is listed by an empty profile, as when its header was taken
        // to be empty, whatever form its (empty) metadata block has.
        return criteria.empty() && header.withoutEntries;
    }
    if (criteria.empty()) {
        return true;
    }
    const std::string block = normaliseBlock(found->text);
    const std::string lowered = asciiLower(block);
    std::size_t from = 0;
    while (!criteria.empty() && from < block.size()) {
        const auto element = textBetweenNoCase(block, lowered, "<META", "/>", from);
        if (!element) {
            break;
        }
        from = element->endAt;
        switch (checkElement(element->text, criteria, exact)) {
            case ElementVerdict::Fails:
                return false;
            case ElementVerdict::EndsScan:
                return criteria.empty();
            case ElementVerdict::Goes:
                break;
        }
    }
    return criteria.empty();
}

namespace {

bool endsWithNoCase(std::string_view name, std::string_view ending) {
    return name.size() >= ending.size() &&
           equalsNoCase(name.substr(name.size() - ending.size()), ending);
}

bool hasV3Extension(const std::filesystem::path& path) {
    return endsWithNoCase(path.filename().string(), ".veo.zip");
}

// A VERS V3 object matches when each criterion names a value of its metadata packages ("Title"
// for dcterms:title, say, in any letter case) that holds the criterion's text, or equals it when
// `exact`. Only VEOContent.xml is read.
CheckResult checkV3Metadata(const std::filesystem::path& path,
                            const std::vector<Criterion>& criteria, bool exact, bool followLinks) {
    std::error_code ec;
    if (!followLinks && std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
        return CheckResult::Unreadable;
    }
    vers::V3Content content;
    try {
        if (!vers::isVersV3File(path)) {
            return CheckResult::NotPackage;
        }
        const vers::V3Zip zip(path);
        content = vers::readV3Content(zip);
    } catch (const std::exception&) {
        return CheckResult::Unreadable;
    }
    for (const Criterion& c : criteria) {
        bool satisfied = false;
        for (const vers::V3InformationObject& o : content.objects) {
            for (const vers::V3MetadataPackage& m : o.packages) {
                for (const vers::V3Term& t : m.terms) {
                    satisfied = satisfied || (equalsNoCase(c.name, t.name) &&
                                              (exact ? equalsNoCase(c.value, t.value)
                                                     : containsNoCase(t.value, c.value)));
                }
            }
        }
        if (!satisfied) {
            return CheckResult::NoMatch;
        }
    }
    return CheckResult::Match;
}

}  // namespace

bool hasPackageExtension(const std::filesystem::path& path) {
    // By the name's ending: a file named only ".xmlp" has that extension too.
    const std::string name = path.filename().string();
    return endsWithNoCase(name, ".xmlp") || hasV3Extension(path);
}

CheckResult CheckPackageMetadata(const std::filesystem::path& path,
                                 const std::vector<Criterion>& criteria, bool exact,
                                 bool followLinks) {
    if (!hasPackageExtension(path)) {
        return CheckResult::NoMatch;
    }
    if (hasV3Extension(path)) {
        return checkV3Metadata(path, criteria, exact, followLinks);
    }
    const PackageHeader header = ReadPackageHeader(path, kMaxHeaderBytes, followLinks);
    if (header.unreadable) {
        return CheckResult::Unreadable;
    }
    if (header.kind == PackageKind::None) {
        return CheckResult::NotPackage;
    }
    return headerMatches(header, criteria, exact) ? CheckResult::Match : CheckResult::NoMatch;
}

}  // namespace vel::finder
