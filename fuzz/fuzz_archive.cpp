// The desktop resource archive reader on arbitrary bytes: every input either gives entries
// with safe names or is refused with a reason, never a crash or an unsafe name.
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
        for (const auto& entry : *entries) {
            if (!desktop::isSafeEntryName(entry.name)) std::abort();
        }
    } else if (error.empty()) {
        std::abort();  // every refusal says why
    }
    return 0;
}
