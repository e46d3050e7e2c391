// The atlas reader on arbitrary bytes (with a fixed skeleton that uses the regions "body" and
// "wing"): refused with a reason, or a skeleton that draws with texture coordinates inside
// its page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SkeletonFuzzSupport.h"
#include "engine/core/Log.h"

namespace {
constexpr const char* kSkeleton = R"({
  "bones": [{"name": "root"}, {"name": "wing", "parent": "root", "x": 10, "y": 15}],
  "slots": [{"name": "body", "bone": "root", "attachment": "body"},
            {"name": "wing", "bone": "wing", "attachment": "wing"}],
  "attachments": {"body": {"region": "body"}, "wing": {"region": "wing", "y": 5}},
  "animations": {"animation": {"duration": 1, "bones": {"wing": {"rotate": [
      {"time": 0, "value": 0}, {"time": 0.5, "value": 90}, {"time": 1, "value": 0}]}}}}
})";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::LogCapture quiet;
    std::string error;
    auto parsed = engine::parseSkeleton(
        kSkeleton, std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!parsed) {
        if (error.empty()) std::abort();
        return 0;
    }
    fuzz_support::exercise(std::move(parsed));
    return 0;
}
