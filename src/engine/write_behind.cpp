#include "engine/write_behind.h"

#include "engine/file_io.h"

namespace vel::engine {

WriteBehind::WriteBehind(OutputFile& out, std::size_t bufferSize)
    : out_(out),
      writer_(
          [this](std::size_t n) {
              const Slot& slot = slots_[n % kSlots];
              out_.write(slot.data.get(), slot.size);
          },
          true) {
    for (Slot& slot : slots_) {
        // Left uninitialised: only bytes filled by the producer are written.
        slot.data.reset(new char[bufferSize]);
    }
}

char* WriteBehind::buffer() {
    // The slot to fill next is free once the item that last used it is written.
    if (writer_.added() >= kSlots) {
        writer_.waitFor(writer_.added() - kSlots + 1);
    } else {
        writer_.waitFor(0);
    }
    return slots_[writer_.added() % kSlots].data.get();
}

void WriteBehind::queue(std::size_t size) {
    slots_[writer_.added() % kSlots].size = size;
    writer_.add();
}

void WriteBehind::drain() {
    writer_.waitFor(writer_.added());
}

}  // namespace vel::engine
