// The manifest inside the resource archive on arbitrary text: anyone who takes the credential
// out of the game can write one, so its reader must hold on any bytes. A manifest it accepts
// lists safe, unique names in order, each with a 64-digit digest, and is refused with a reason
// otherwise.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/desktop/ResourceArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto items =
        desktop::parseManifest(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!items) {
        if (error.empty()) std::abort();  // every refusal says why
        return 0;
    }
    if (items->empty()) std::abort();
    for (size_t i = 0; i < items->size(); ++i) {
        const auto& item = (*items)[i];
        if (!desktop::isSafeEntryName(item.name) || item.digest.size() != 64) std::abort();
        if (i > 0 && !((*items)[i - 1].name < item.name)) std::abort();
    }
    return 0;
}
