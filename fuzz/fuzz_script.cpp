// Automation scripts come from players and testers: any bytes must parse to commands or to one
// clear error, never crash, and a parsed script must hold only values the runner can use.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/desktop/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    melvane::ParsedScript script = melvane::parseScript(text);
    if (script.error) {
        if (!script.commands.empty() || script.error->line < 1) std::abort();
        return 0;
    }
    for (const auto& c : script.commands) {
        bool finite = std::isfinite(c.from.x) && std::isfinite(c.from.y) && std::isfinite(c.to.x) &&
                      std::isfinite(c.to.y);
        if (!finite || !(c.seconds >= 0.0 && c.seconds <= melvane::kMaxScriptSeconds) ||
            c.frames > melvane::kMaxScriptFrames) {
            std::abort();
        }
    }
    return 0;
}
