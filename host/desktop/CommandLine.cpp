// Parsing the command line.
#include "host/desktop/CommandLine.h"

#include <cctype>
#include <charconv>

#include "host/desktop/FrameRate.h"

namespace melvane {

namespace {

// Turns the program's arguments into a CommandLineOptions value or one error message, and holds
// the usage and help texts. parseCommandLine walks the arguments in order and hands each to
// takeOption, which checks the value and stores it; checkCombination runs once after the loop,
// since a conflict between options shows only when all are read. The first refusal ends the parse,
// and the caller then gets no options at all. This limit applies to each side of --size and is
// repeated as a number in that option's error message.
constexpr int kMaxWindowSide = 16384;

// Accepts decimal digits only, from the first character to the last: a sign, a space or a trailing
// letter is refused, and so is a number above 2^64-1. On false, `value` may already have changed
// ("12a" stores 12), so callers must use it only after true.
bool parseUnsigned(const std::string& text, uint64_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// Splits at the first x or X, so "1024x768" gives 1024 and 768, while "1024x768x2" fails because
// "768x2" is not a whole number. `width` and `height` are written only on success.
bool parseSize(const std::string& text, int& width, int& height) {
    auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    uint64_t w = 0, h = 0;
    if (!parseUnsigned(text.substr(0, x), w) || !parseUnsigned(text.substr(x + 1), h)) {
        return false;
    }
    // The range is checked while the numbers are still 64 bits wide; casting first could turn a
    // huge value into a small one that passes.
    if (w < 1 || h < 1 || w > kMaxWindowSide || h > kMaxWindowSide) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace

// Compares the end of `path` without regard to case, so "shot.PNG" matches ".png". `extension`
// includes its dot.
bool hasExtension(const std::string& path, const std::string& extension) {
    // With `<=`, a path that is nothing but the extension, such as ".png", does not count; it also
    // keeps the subtraction below from wrapping around.
    if (path.size() <= extension.size()) return false;
    auto tail = path.substr(path.size() - extension.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, and a plain char may be
        // negative for non-ASCII bytes, hence the casts.
        if (std::tolower(static_cast<unsigned char>(tail[i])) !=
            std::tolower(static_cast<unsigned char>(extension[i]))) {
            return false;
        }
    }
    return true;
}

// The option names and value forms here, in commandLineHelp() and in takeOption() are separate
// copies; a change to one needs the others changed too.
const char* commandLineUsage() {
    return "usage: melvane [--headless] [--data-dir DIR] [--cache-dir DIR] [--seed N]\n"
           "               [--script FILE|-] [--no-video] [--size WxH]\n"
           "               [--screenshot FILE.png] [--dump FILE.json|-]\n"
           "               [--fit letterbox|exact] [--fps N] [--record DIR]\n"
           "               [--replay DIR [--out DIR]]\n"
           "       melvane --version | -h | --help\n";
}

const char* commandLineHelp() {
    return "usage: melvane [OPTION]...   (with no option: the game in a window)\n"
           "\n"
           "  --headless              no window; simulated time at full speed\n"
           "  --data-dir DIR          the saved game's folder (default: the user's data folder)\n"
           "  --cache-dir DIR         where the game's content is unpacked\n"
           "  --seed N                seeds every random generator (0 to 2^64-1)\n"
           "  --script FILE|-         runs an automation script; - reads it from standard input\n"
           "  --no-video              the ad service starts with no video available\n"
           "  --size WxH              the window's size in pixels (default 1024x768)\n"
           "  --screenshot FILE.png   writes a picture of the last frame at the end\n"
           "  --dump FILE.json|-      writes the game's state at the end; - on standard output\n"
           "  --fit letterbox|exact   the whole picture with bars, or the phone's exact fit\n"
           "  --fps N                 frames a second, 10 to 240 (default 60; a replay: its own)\n"
           "  --record DIR            records the session into DIR, which it creates\n"
           "  --replay DIR            plays a recording headless on a copy of its saved files\n"
           "  --out DIR               where a replay writes its recording's dumps and pictures\n"
           "  --version               prints the version\n"
           "  -h, --help              prints this help\n"
           "  --                      ends the options\n"
           "\n"
           "Every option also takes the form --name=VALUE.\n"
           "\n"
           "Exit status:\n"
           "  0  success, also when closed or stopped by SIGTERM, SIGINT or SIGHUP\n"
           "  1  an internal error, such as a file that cannot be written, or changes of\n"
           "     the session that could not be saved (one line names each such file)\n"
           "  2  bad arguments, a bad script or recording, or no folder to save in\n"
           "  3  another copy of the game is running on the same data folder\n"
           "  4  the window's display was lost (saved first)\n";
}

namespace {

/// One option of the command line: `name` with its value given inline ("--name=VALUE") or as
/// the next argument (`i` then moves past it). False with the message when it is refused or
/// unknown.
bool takeOption(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                const std::optional<std::string>& inlineValue, CommandLineOptions& options,
                std::string& message) {
    auto fail = [&](std::string text) {
        message = std::move(text);
        return false;
    };
    // A flag given a value, such as "--headless=1", fails this test, falls through its own branch
    // and reaches the "takes no value" branch near the end of the chain.
    auto flag = [&]() -> bool { return !inlineValue; };
    // An inline value wins over the next argument, and an empty one is refused in either form. The
    // next argument is taken as it stands, even with a leading dash, which is what lets "--script
    // -" work.
    auto value = [&](std::string& out) -> bool {
        if (inlineValue) {
            out = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Advancing the caller's `i` keeps the loop in parseCommandLine from reading this
            // value again as an option.
            out = args[++i];
        } else {
            return false;
        }
        return !out.empty();
    };
    std::string v;
    if (name == "--headless" && flag()) {
        options.headless = true;
    } else if (name == "--no-video" && flag()) {
        options.noVideo = true;
    } else if ((name == "--help" || name == "-h") && flag()) {
        options.help = true;
    } else if (name == "--version" && flag()) {
        options.version = true;
    } else if (name == "--data-dir") {
        if (!value(options.dataDir)) return fail("--data-dir needs a folder");
    } else if (name == "--cache-dir") {
        if (!value(options.cacheDir)) return fail("--cache-dir needs a folder");
    } else if (name == "--script") {
        if (!value(options.scriptFile)) return fail("--script needs a file");
    } else if (name == "--seed") {
        uint64_t seed = 0;
        if (!value(v) || !parseUnsigned(v, seed)) {
            return fail("--seed needs a whole number from 0 to 18446744073709551615");
        }
        options.seed = seed;
    } else if (name == "--size") {
        if (!value(v) || !parseSize(v, options.width, options.height)) {
            return fail("--size needs WIDTHxHEIGHT, each from 1 to 16384, e.g. 1024x768");
        }
    } else if (name == "--fit") {
        // The two words must match exactly, in lower case; the line that sets `fit` can then treat
        // whatever is not "exact" as letterbox.
        if (!value(v) || (v != "letterbox" && v != "exact")) {
            return fail("--fit needs letterbox or exact");
        }
        options.fit = v == "exact" ? WindowFit::Exact : WindowFit::Letterbox;
    } else if (name == "--fps") {
        int fps = 0;
        if (!value(v) || !parseFramesPerSecond(v, fps)) {
            return fail("--fps needs a whole number from 10 to 240");
        }
        options.fps = fps;
    } else if (name == "--screenshot") {
        // Unlike --dump, "-" has no special meaning here: it lacks the extension and is refused.
        if (!value(options.screenshotFile) || !hasExtension(options.screenshotFile, ".png")) {
            return fail("--screenshot needs a file ending in .png");
        }
    } else if (name == "--dump") {
        if (!value(options.dumpFile) ||
            (options.dumpFile != "-" && !hasExtension(options.dumpFile, ".json"))) {
            return fail("--dump needs a file ending in .json, or -");
        }
    } else if (name == "--record") {
        if (!value(options.recordDir)) return fail("--record needs a folder");
    } else if (name == "--replay") {
        if (!value(options.replayDir)) return fail("--replay needs a folder");
    } else if (name == "--out") {
        if (!value(options.outDir)) return fail("--out needs a folder");
    } else if (name == "--headless" || name == "--no-video" || name == "--help" ||
               name == "--version") {
        return fail(name + " takes no value");
    } else {
        // Uses args[i] rather than `name`, so the message shows the argument as typed, with any
        // "=VALUE". No branch that moves `i` leads here.
        return fail("unknown argument '" + args[i] + "'");
    }
    return true;
}

/// The options that do not go together; "" when they all do (a replay then runs headless).
std::string checkCombination(CommandLineOptions& options) {
    // Must come before the early return below, which would otherwise let --out through without a
    // replay.
    if (!options.outDir.empty() && options.replayDir.empty()) return "--out goes with --replay";
    if (options.replayDir.empty()) return "";
    // A replay is the recording's own seed and script, on a copy of its saved files.
    if (!options.scriptFile.empty()) return "--replay plays its own script: no --script";
    if (options.seed) return "--replay uses the recorded seed: no --seed";
    if (options.fps) return "--replay plays at the recorded rate: no --fps";
    if (!options.recordDir.empty()) return "--replay and --record do not go together";
    // Set here, so --replay implies --headless without the user giving it.
    options.headless = true;
    return "";
}

}  // namespace

// `args` must not include the program's name, as reading starts at index 0. When an option is
// repeated, the last value stands. --help and --version do not stop the parse, so a bad argument
// after them is still an error.
CommandLineResult parseCommandLine(const std::vector<std::string>& args) {
    CommandLineOptions options;
    auto fail = [](std::string message) { return CommandLineResult{std::nullopt, message}; };
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            // The game takes no operands: whatever follows the end of the options is a slip.
            if (i + 1 < args.size()) return fail("unexpected argument '" + args[i + 1] + "'");
            break;
        }
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only names starting with "--" are split, and at the first '=': "--data-dir=/a=b" gives
        // the value "/a=b", while "-h=1" stays whole and is unknown.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            // The value has to be copied out before the next line cuts it off `name`.
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        std::string message;
        if (!takeOption(args, i, name, inlineValue, options, message)) return fail(message);
    }
    // Besides checking, this call may switch `headless` on, so it has to run before `options` is
    // returned.
    if (std::string message = checkCombination(options); !message.empty()) return fail(message);
    return {options, ""};
}

}  // namespace melvane
