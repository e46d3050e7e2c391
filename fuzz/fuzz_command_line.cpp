// The command line is outside input: any arguments must give options or one clear error.
// The input's bytes are split at NUL into arguments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/desktop/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    melvane::CommandLineResult result = melvane::parseCommandLine(args);
    if (result.options.has_value() == !result.error.empty()) std::abort();
    if (result.options) {
        const auto& o = *result.options;
        if (o.width < 1 || o.height < 1 || o.width > 16384 || o.height > 16384) std::abort();
        if (o.fps && (*o.fps < 10 || *o.fps > 240)) std::abort();
        if (o.fps && !o.replayDir.empty()) std::abort();  // a replay plays at its own rate
        // A replay's output folder has no meaning elsewhere; a replay is always headless.
        if (!o.outDir.empty() && o.replayDir.empty()) std::abort();
        if (!o.replayDir.empty() && (!o.headless || !o.scriptFile.empty())) std::abort();
    }
    return 0;
}
