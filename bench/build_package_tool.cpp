// build_package_tool DEFINITION PACKAGE KEY=BLOCK...: builds a package from a definition,
// for timing the builder from the shell. "@FILE" reads KEY=BLOCK lines from FILE, for more keys
// than a command line holds.
#include <fstream>
#include <iostream>

#include "engine/errors.h"
#include "engine/package_builder.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "Usage: build_package_tool DEFINITION PACKAGE KEY=BLOCK|@FILE...\n";
        return 2;
    }
    vel::engine::NameValueList keys;
    const auto addPair = [&keys](const std::string& pair) {
        const std::size_t eq = pair.find('=');
        keys.add(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
    };
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind('@', 0) == 0) {
            std::ifstream lines(arg.substr(1));
            for (std::string line; std::getline(lines, line);) {
                addPair(line);
            }
        } else {
            addPair(arg);
        }
    }
    std::string message;
    try {
        vel::engine::BuildPackage(argv[1], argv[2], keys, message);
    } catch (const vel::engine::SilentStop&) {
    }
    std::cout << message << '\n';
    return message.rfind(vel::engine::kPackageCreationFailed, 0) == 0 ? 1 : 0;
}
