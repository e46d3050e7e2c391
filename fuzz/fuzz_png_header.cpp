// Fuzz target for the PNG header reader that gives every picture its size: any bytes give
// either no size or a size within the range a PNG can state.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/media/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    int width = -1, height = -1;
    if (engine::readPngSize(bytes, width, height)) {
        if (width < 1 || height < 1) std::abort();
    } else if (width != -1 || height != -1) {
        std::abort();  // a refused header leaves the outputs alone
    }
    return 0;
}
