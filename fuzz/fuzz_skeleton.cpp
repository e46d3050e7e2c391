// The skeleton file reader on arbitrary bytes (with a fixed, good atlas): refused with a
// reason, or a skeleton that poses, animates and draws without trouble.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SkeletonFuzzSupport.h"
#include "engine/core/Log.h"

namespace {
constexpr const char* kAtlas =
    "page: bee.png\n"
    "region: body 0 0 40 30\n"
    "region: wing 40 0 20 10\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Missing animations are logged; keep the fuzzer's output quiet.
    engine::LogCapture quiet;
    std::string error;
    auto parsed = engine::parseSkeleton(std::string_view(reinterpret_cast<const char*>(data), size),
                                        kAtlas, &error);
    if (!parsed) {
        if (error.empty()) std::abort();  // every refusal says why
        return 0;
    }
    fuzz_support::exercise(std::move(parsed));
    return 0;
}
