/*
 * Reads a whole file, decodes its text and splits it into lines; writes lines by joining each with
 * CR LF and committing the text through a replacing output file.
 */
#include "metadata/line_list.h"

#include "engine/file_io.h"
#include "engine/text_util.h"

namespace vel::metadata {

std::vector<std::string> loadLines(const std::filesystem::path& path) {
    return engine::splitLines(engine::decodeFileText(engine::readWholeFile(path)));
}

void saveLines(const std::vector<std::string>& lines, const std::filesystem::path& path) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    engine::ReplacingOutputFile out(path);
    out.file().write(text);
    out.commit();
}

}  // namespace vel::metadata
