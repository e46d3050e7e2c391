// The desktop resource archive reader on arbitrary bytes: every input either gives the entries
// its manifest lists (safe names, none of them the manifest) or is refused with a reason, never
// a crash or an unsafe name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/desktop/ResourceArchive.h"

namespace {
// The corpus archives are packed with this test credential.
constexpr const char* kCredential = "fuzzcredential0123456789abcdefghijklmn";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto entries = desktop::readResourceArchive(
        std::string_view(reinterpret_cast<const char*>(data), size), kCredential, &error);
    if (entries) {
        if (entries->empty()) std::abort();
        for (const auto& entry : *entries) {
            if (!desktop::isSafeEntryName(entry.name) || entry.name == desktop::kManifestName) {
                std::abort();
            }
        }
    } else if (error.empty()) {
        std::abort();  // every refusal says why
    }
    return 0;
}
