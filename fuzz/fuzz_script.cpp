// Automation scripts come from players, testers, recordings and programs on standard input: any
// bytes must parse to commands or to one clear error, never crash, and a parsed script must hold
// only values the runner can use. Read as a stream, the same bytes give the same commands and
// stop at the same line. A file name a replay accepts stays inside its output folder.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "host/desktop/Script.h"
#include "host/desktop/ScriptStream.h"

namespace {

void compareWithStream(std::string_view text, const melvane::ParsedScript& script) {
    FILE* file = std::tmpfile();
    if (!file) return;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
        std::fclose(file);
        return;
    }
    std::rewind(file);
    melvane::ScriptStream stream(fileno(file));
    std::size_t i = 0;
    melvane::ScriptCommand c;
    melvane::ScriptStream::Result result;
    while ((result = stream.next(true, c)) == melvane::ScriptStream::Result::Command) {
        if (i >= script.commands.size() && !script.error) std::abort();
        if (i < script.commands.size() &&
            (c.op != script.commands[i].op || c.line != script.commands[i].line)) {
            std::abort();
        }
        if (c.phase < 0 || c.phase > 3) std::abort();
        ++i;
    }
    std::fclose(file);
    if (result == melvane::ScriptStream::Result::Waiting) std::abort();
    // A line past the stream's limit is its own fault; anything else ends where the parse did.
    if (text.size() <= melvane::ScriptStream::kMaxLineBytes &&
        (result == melvane::ScriptStream::Result::Error) != script.error.has_value()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    melvane::ParsedScript script = melvane::parseScript(text);
    compareWithStream(text, script);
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
        // What a replay lets a recording write: a name that stays inside its output folder.
        if (!c.file.empty() && melvane::isPlainFileName(c.file)) {
            auto inside = (std::filesystem::path("out") / c.file).lexically_normal();
            if (inside.parent_path() != "out") std::abort();
        }
    }
    return 0;
}
