// The splitter on arbitrary bytes: it must never crash, and whatever it carried must be listed
// in both maps and removed again by the bookkeeping.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/package_splitter.h"

namespace {

// Answers Ok to every message, so the splitter never waits.
class SilentMessages : public vel::platform::UserMessages {
  public:
    vel::platform::MessageAnswer show(vel::platform::MessageKind, std::string_view,
                                      vel::platform::MessageButtons) override {
        return vel::platform::MessageAnswer::Ok;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    // The folder is per process id and computed once; it is recreated on each call in case it was
    // removed.
    static const fs::path folder =
        fs::temp_directory_path() / ("vel-fuzz-split-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path package = folder / "package.xmlp";
    vel::engine::writeWholeFile(package,
                                std::string_view(reinterpret_cast<const char*>(data), size));
    vel::engine::EmbeddedFiles files;
    SilentMessages messages;
    std::string definition;
    std::string message;
    try {
        // Temporary data goes under ~tmp; the definition and message outputs are not checked.
        vel::engine::SplitPackage(package, folder / "~tmp", definition, files, messages, message);
        // Each carried data file must have a matching entry in names.
        if (files.data.size() != files.names.size()) {
            __builtin_trap();
        }
    } catch (const vel::engine::VelError&) {
    }
    // Runs after the try, whether the split succeeded or threw, so what each input carried is
    // removed before the next one.
    vel::engine::DeleteEmbeddedTempFiles(files);
    return 0;
}
