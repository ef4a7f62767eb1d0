// The editor's document model on arbitrary bytes: whatever it reads, it must write as text
// that it reads again, formatted or not, whole or as a template, and writing what it read
// back must give the same text.
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/xml_document.h"

namespace {

using vel::editor::XmlDocument;

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void roundTrip(const XmlDocument& document, bool formatted) {
    const std::string text = document.serialize();
    XmlDocument back(XmlDocument::Options{formatted, true});
    try {
        back.loadText(text);
    } catch (const vel::engine::VelError&) {
        check(false);
    }
    check(vel::editor::whyUnreadable(text).empty());
    check(back.serialize() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const bool formatted : {true, false}) {
        for (const bool normalize : {true, false}) {
            XmlDocument document(XmlDocument::Options{formatted, normalize});
            try {
                document.loadText(bytes);
            } catch (const vel::engine::VelError&) {
                return 0;
            }
            if (!normalize) {
                // White-space-only text is kept, so it reads back only as far as it is not
                // merged into indentation: the text must still read.
                check(vel::editor::whyUnreadable(document.serialize()).empty());
                continue;
            }
            roundTrip(document, formatted);
            XmlDocument stripped;
            document.copyTo(stripped);
            vel::editor::removeElementsNamed(stripped.documentElement(), "DocumentEncoding");
            vel::editor::removeElementsNamed(stripped.documentElement(), "vers:Encoding");
            roundTrip(stripped, formatted);
        }
    }
    return 0;
}
