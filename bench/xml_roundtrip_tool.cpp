// xml_roundtrip_tool IN OUT: parses a document into the model and writes its text form, for
// timing the document model from the shell.
#include <iostream>

#include "editor/xml_document.h"
#include "engine/file_io.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "Usage: xml_roundtrip_tool IN OUT\n";
        return 2;
    }
    try {
        vel::editor::XmlDocument document;
        document.loadFile(argv[1]);
        vel::engine::writeWholeFile(argv[2], document.serialize());
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
