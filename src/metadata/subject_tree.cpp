/*
 * Converts between a subject vocabulary's indented text and a tree of SubjectItem values.
 * readSubjectTree reads the lines once, keeping the chain of items from the top level down to the
 * last one read. subjectTreeText writes the tree depth-first with one tab per level, which is the
 * indentation readSubjectTree counts as depth.
 */
#include "metadata/subject_tree.h"

#include "engine/file_io.h"
#include "engine/text_util.h"

namespace vel::metadata {

SubjectTreeReading readSubjectTree(std::string_view text) {
    // Text after the first NUL is ignored.
    text = text.substr(0, text.find('\0'));
    SubjectTreeReading reading;
    // The chain from the top level down to the item made from the previous line.
    std::vector<SubjectItem*> chain;
    for (const std::string& line : engine::splitLines(text)) {
        std::size_t depth = 0;
        while (depth < line.size() && (line[depth] == '\t' || line[depth] == ' ')) {
            ++depth;
        }
        SubjectItem item{line.substr(depth), {}};
        // The first line goes to the top level, however far it is indented.
        if (chain.empty()) {
            reading.items.push_back(std::move(item));
            chain = {&reading.items.back()};
            continue;
        }
        const std::size_t previous = chain.size() - 1;
        // A line may go at most one level below the previous one: after "A" at level 0, a line
        // with three tabs stops reading with "Invalid level (3)", and the earlier items are kept.
        if (depth > previous + 1) {
            reading.error = "Invalid level (" + std::to_string(depth) + ") for item \"" +
                            std::string(item.text) + "\"";
            break;
        }
        // Keeps the ancestors at levels 0 to depth-1, so chain.back() is the new item's parent.
        chain.resize(depth);
        std::vector<SubjectItem>& siblings = depth == 0 ? reading.items : chain.back()->children;
        siblings.push_back(std::move(item));
        chain.push_back(&siblings.back());
        // Pointers into vectors stay valid: only the last vector of the chain ever grows, and
        // nothing below it is held.
    }
    return reading;
}

SubjectTreeReading loadSubjectTree(const std::filesystem::path& path) {
    return readSubjectTree(engine::decodeFileText(engine::readWholeFile(path)));
}

namespace {

void appendItems(const std::vector<SubjectItem>& items, std::size_t depth, std::string& out) {
    for (const SubjectItem& item : items) {
        out.append(depth, '\t');
        out += item.text;
        out += "\r\n";
        appendItems(item.children, depth + 1, out);
    }
}

}  // namespace

std::string subjectTreeText(const std::vector<SubjectItem>& items) {
    std::string out;
    appendItems(items, 0, out);
    return out;
}

void saveSubjectTree(const std::vector<SubjectItem>& items, const std::filesystem::path& path) {
    engine::ReplacingOutputFile out(path);
    out.file().write(subjectTreeText(items));
    out.commit();
}

// The separator goes only between texts: {"A", "B"} with ":" gives "A:B", and an empty chain gives
// an empty string.
std::string joinSubjectChain(const std::vector<std::string>& chain, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += chain[i];
    }
    return out;
}

}  // namespace vel::metadata
