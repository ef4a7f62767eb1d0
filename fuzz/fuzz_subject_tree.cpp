// The subject tree reader on arbitrary text: it must never crash, and a tree it read must
// write and read back unchanged.
#include <cstdint>
#include <string_view>

#include "metadata/subject_tree.h"

namespace {

// Texts that cannot survive a round trip: leading blanks and tabs are read as depth.
bool roundTrips(const std::vector<vel::metadata::SubjectItem>& items) {
    for (const auto& item : items) {
        if (!item.text.empty() && (item.text[0] == ' ' || item.text[0] == '\t')) {
            return false;
        }
        if (!roundTrips(item.children)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reading = vel::metadata::readSubjectTree(text);
    if (roundTrips(reading.items)) {
        const auto again =
            vel::metadata::readSubjectTree(vel::metadata::subjectTreeText(reading.items));
        if (!again.error.empty() || !(again.items == reading.items)) {
            __builtin_trap();
        }
    }
    return 0;
}
