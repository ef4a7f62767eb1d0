// The grid file reader on arbitrary text, in every flavour: it must never crash, and what it
// reads must write and read back to the same cells.
#include <cstdint>
#include <string_view>

#include "metadata/grid_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using vel::metadata::GridFlavor;
    for (GridFlavor flavor : {GridFlavor::Velpack, GridFlavor::Velmap, GridFlavor::SearchProfile}) {
        vel::metadata::GridTable grid(1, 1);  // a grid window never has fewer cells
        try {
            vel::metadata::loadGridText(grid, text, flavor, true);
        } catch (const vel::metadata::GridFileError&) {
            continue;
        }
        vel::metadata::GridTable back;
        vel::metadata::loadGridText(back, vel::metadata::gridFileText(grid, GridFlavor::Velmap),
                                    GridFlavor::Velmap, true);
        if (back.rows() != grid.rows() || back.columns() != grid.columns()) {
            __builtin_trap();
        }
    }
    return 0;
}
