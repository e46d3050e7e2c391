// The `melvane` command line: what a player, a tester or a bug report may pass.
//
//   melvane [--headless] [--data-dir DIR] [--cache-dir DIR] [--seed N] [--script FILE|-]
//           [--no-video] [--size WxH] [--screenshot FILE.png] [--dump FILE.json|-]
//           [--fit letterbox|exact] [--fps N] [--record DIR] [--replay DIR [--out DIR]]
//   melvane --version | --help
//
// Every option also accepts the form --name=VALUE; `--` ends the options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace melvane {

/// How the game's view fills the window: `Letterbox` shows the 4:3 landscape picture whole with
/// even bars; `Exact` stretches it over the whole window as a phone does, and the game reads
/// the window's own shape.
enum class WindowFit { Letterbox, Exact };

struct CommandLineOptions {
    bool headless = false;
    std::string dataDir;   ///< empty: the user's data folder
    std::string cacheDir;  ///< empty: the user's cache folder (defaultCacheFolder)
    std::optional<uint64_t> seed;
    std::string scriptFile;  ///< "-": standard input, read as it arrives
    /// The desktop ad service starts with no video available.
    bool noVideo = false;
    int width = 1024, height = 768;
    WindowFit fit = WindowFit::Letterbox;
    /// Frames a second, 10 to 240; unset: 60, or a replay's recorded rate.
    std::optional<int> fps;
    std::string screenshotFile;  ///< written once the run ends
    std::string dumpFile;        ///< written once the run ends; "-": standard output
    std::string recordDir;       ///< the session is recorded there
    std::string replayDir;       ///< a recording to play headless
    /// Where a replay writes the files its recording's `dump` and `screenshot` lines name;
    /// empty: a new folder beside the replay's data folder.
    std::string outDir;
    bool help = false;
    bool version = false;  ///< print the version and stop
};

struct CommandLineResult {
    std::optional<CommandLineOptions> options;  ///< nothing when the arguments are bad
    std::string error;                          ///< one line saying what is wrong
};

/// `args` without the program name.
CommandLineResult parseCommandLine(const std::vector<std::string>& args);

/// The short usage text printed after a bad argument.
const char* commandLineUsage();
/// The --help text: every option on a line of its own, and the exit statuses.
const char* commandLineHelp();

/// True when `path` ends with `extension` (".png"), in any case. Screenshots and dumps must
/// name their kind of file, so that a slip cannot overwrite a saved game.
bool hasExtension(const std::string& path, const std::string& extension);

}  // namespace melvane
