// The command line's run: the options and the script checked before anything starts, then one
// session played to its end.
#include "host/desktop/CommandLineApp.h"

#include <iostream>
#include <memory>
#include <random>

#include "host/desktop/FrameRate.h"
#include "host/desktop/OutputFiles.h"
#include "host/desktop/ReplayPreparation.h"
#include "host/desktop/Script.h"
#include "host/desktop/ScriptRunner.h"
#include "host/desktop/ScriptStream.h"
#include "host/desktop/Session.h"

namespace melvane {

namespace {

/// The output names known before the start: --dump and --screenshot, or the file names of a
/// script's `dump` and `screenshot` lines. False when one is refused (said).
bool checkOutputNames(const CommandLineOptions& options) {
    std::string error;
    if (!options.dumpFile.empty() && options.dumpFile != kStandardOutput &&
        !checkOutputName(options.dumpFile, error)) {
        std::cerr << "melvane: --dump " << error << "\n";
        return false;
    }
    if (!options.screenshotFile.empty() && !checkOutputName(options.screenshotFile, error)) {
        std::cerr << "melvane: --screenshot " << error << "\n";
        return false;
    }
    return true;
}

bool checkOutputNames(const ParsedScript& script) {
    std::string error;
    for (const ScriptCommand& c : script.commands) {
        if ((c.op == ScriptOp::Dump || c.op == ScriptOp::Screenshot) && c.file != kStandardOutput &&
            !checkOutputName(c.file, error)) {
            std::cerr << ScriptError{c.line, error}.text() << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace

int runGame(const CommandLineOptions& given) {
    // The files it will write: a name that is not a plain file of the player's is refused now,
    // before anything (a replay's data folder included) could change.
    if (!checkOutputNames(given)) return kExitBadInput;
    CommandLineOptions options = given;
    // The whole script is checked before anything of the game starts, so a bad one changes
    // nothing that is saved.
    ParsedScript script;
    std::unique_ptr<ScriptStream> stream;
    // Before the session, so that its folders go only once the session has let them go.
    ReplayFolders replay;
    if (!options.replayDir.empty()) {
        std::string error;
        if (!prepareReplay(given, options, script, replay, error)) {
            std::cerr << error << "\n";
            return kExitBadInput;
        }
    } else if (options.scriptFile == "-") {
        // Only the first command is read before the start, for its seed.
        stream = std::make_unique<ScriptStream>(0);
        ScriptCommand first;
        switch (stream->next(true, first)) {
            case ScriptStream::Result::Command:
                script.commands.push_back(std::move(first));
                break;
            case ScriptStream::Result::Error:
                std::cerr << stream->error() << "\n";
                return kExitBadInput;
            default:
                break;  // nothing at all: the game starts and quits
        }
    } else if (!options.scriptFile.empty()) {
        script = loadScript(options.scriptFile);
        if (script.error) {
            std::cerr << script.error->text() << "\n";
            return kExitBadInput;
        }
    }
    if (!script.commands.empty() && script.commands.front().op == ScriptOp::Seed) {
        uint64_t seed = script.commands.front().seed;
        if (options.seed && *options.seed != seed) {
            std::cerr << ScriptError{script.commands.front().line,
                                     "seed " + std::to_string(seed) + " differs from --seed " +
                                         std::to_string(*options.seed)}
                             .text()
                      << "\n";
            return kExitBadInput;
        }
        options.seed = seed;
    }
    // A replay's lines name files of its own output folder, made for it.
    if (options.replayDir.empty() && !checkOutputNames(script)) return kExitBadInput;
    // The rate, like the seed, may come from the script (a recording's own) or the command line.
    int fps = options.fps.value_or(kDefaultFramesPerSecond);
    for (const ScriptCommand& c : script.commands) {
        if (c.op != ScriptOp::Fps) continue;
        if (options.fps && *options.fps != c.fps) {
            std::cerr << ScriptError{c.line, "fps " + std::to_string(c.fps) +
                                                 " differs from --fps " +
                                                 std::to_string(*options.fps)}
                             .text()
                      << "\n";
            return kExitBadInput;
        }
        fps = c.fps;  // parsing let only one through, at the start
    }
    uint64_t seed = options.seed ? *options.seed : std::random_device{}();
    Session session(options, seed, holdsUnpacked(script.commands), replay.out, fps);
    std::string error;
    int status = kExitOk;
    if (!session.boot(error, status)) {
        std::cerr << "melvane: " << error << "\n";
        return status;
    }
    std::unique_ptr<ScriptRunner> runner;
    if (!options.scriptFile.empty()) {
        runner = std::make_unique<ScriptRunner>(std::move(script.commands), session, stream.get(),
                                                options.headless, fps);
    }
    status = options.headless ? session.runHeadless(runner.get()) : session.runWindow(runner.get());
    if (!session.finishRecording() && status == kExitOk) status = kExitInternalError;
    if (!session.writeFinalOutputs() && status == kExitOk) status = kExitInternalError;
    if (!session.finishSaves() && status == kExitOk) status = kExitInternalError;
    return status;
}

int runCommandLine(const std::vector<std::string>& args) {
    CommandLineResult parsed = parseCommandLine(args);
    if (!parsed.options) {
        std::cerr << "melvane: " << parsed.error << "\n" << commandLineUsage();
        return kExitBadInput;
    }
    if (parsed.options->help || parsed.options->version) {
        if (parsed.options->help) {
            std::cout << commandLineHelp();
        } else {
            std::cout << "melvane " << MELVANE_VERSION << "\n"
                      << "Copyright (c) 2026 The Melvane team\n"
                      << "MIT licence; the font (DejaVu Sans Condensed Bold) under the "
                         "Bitstream Vera licence\n";
        }
        if (!(std::cout << std::flush)) {
            std::cerr << "melvane: cannot write to standard output\n";
            return kExitInternalError;
        }
        return kExitOk;
    }
    return runGame(*parsed.options);
}

}  // namespace melvane