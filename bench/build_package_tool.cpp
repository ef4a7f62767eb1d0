// build_package_tool DEFINITION PACKAGE KEY=BLOCK...: builds a package from a definition,
// for timing the builder from the shell.
#include <iostream>

#include "engine/errors.h"
#include "engine/package_builder.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "Usage: build_package_tool DEFINITION PACKAGE KEY=BLOCK...\n";
        return 2;
    }
    vel::engine::NameValueList keys;
    for (int i = 3; i < argc; ++i) {
        const std::string pair = argv[i];
        const std::size_t eq = pair.find('=');
        keys.add(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
    }
    std::string message;
    try {
        vel::engine::BuildPackage(argv[1], argv[2], keys, message);
    } catch (const vel::engine::SilentStop&) {
    }
    std::cout << message << '\n';
    return message.rfind(vel::engine::kPackageCreationFailed, 0) == 0 ? 1 : 0;
}
