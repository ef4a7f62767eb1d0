// The streaming validator on arbitrary documents, against a fixed DTD and against whatever
// DOCTYPE the input carries: it must never crash, never hold more than the open elements, and
// always end with valid, invalid, or unchecked with a reason.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vers/dtd_validation.h"

namespace {

const std::string kDtd =
    "<!ELEMENT p (m*, e*)><!ELEMENT m EMPTY><!ATTLIST m n CDATA #REQUIRED c CDATA #REQUIRED>"
    "<!ELEMENT e (d)><!ELEMENT d (#PCDATA)><!ENTITY x \"&amp;x\">";

const std::filesystem::path& scratch() {
    static const std::filesystem::path path = [] {
        std::string name =
            (std::filesystem::temp_directory_path() / "fuzz-dtd-validation-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        return std::filesystem::path(name);
    }();
    return path;
}

void check(const vel::vers::ValidationResult& result) {
    if (!result.checked && result.reason.empty()) {
        __builtin_trap();
    }
    if (result.valid && (!result.checked || result.errorCount != 0)) {
        __builtin_trap();
    }
    if (result.errors.size() > result.errorCount) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(scratch(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    check(vel::vers::validateWithDtdText(scratch(), kDtd, 10));
    check(vel::vers::validateWithDtd(scratch(), std::nullopt, 10));
    return 0;
}
