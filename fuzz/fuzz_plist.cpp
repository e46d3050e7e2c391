// Fuzz target for the property-list reader: any input is either refused with a reason or
// read into values that write out and read back to the very same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/storage/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto dict = engine::parsePlist(text, &error);
    if (!dict) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    for (int digits : {-1, 16}) {
        engine::PlistWriteOptions options;
        options.realFixedDigits = digits;
        const std::string once = engine::serializePlist(*dict, options);
        auto again = engine::parsePlist(once, &error);
        if (!again) std::abort();
        if (digits < 0 && engine::serializePlist(*again, options) != once) std::abort();
    }
    return 0;
}
