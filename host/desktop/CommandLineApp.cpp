// Booting the game for one command-line run and playing it in a window or headless.
#include "host/desktop/CommandLineApp.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <system_error>

#include "Classes/GameApp.h"
#include "Classes/Globals.h"
#include "Classes/HostBridge.h"
#include "Classes/NativeInterface.h"
#include "engine/backend/sdl/OffscreenCanvas.h"
#include "engine/backend/sdl/SdlAudio.h"
#include "engine/backend/sdl/SdlPlatform.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/backend/sdl/WindowLoop.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Platform.h"
#include "engine/core/Random.h"
#include "engine/media/Audio.h"
#include "engine/storage/DataFolderLock.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/storage/Storage.h"
#include "host/desktop/CacheFolder.h"
#include "host/desktop/DesktopHost.h"
#include "host/desktop/Dump.h"
#include "host/desktop/FrameRate.h"
#include "host/desktop/GameFiles.h"
#include "host/desktop/LostDisplay.h"
#include "host/desktop/OutputFiles.h"
#include "host/desktop/Recording.h"
#include "host/desktop/Script.h"
#include "host/desktop/ScriptRunner.h"
#include "host/desktop/ScriptStream.h"
#include "host/desktop/StopSignals.h"
#include "host/desktop/TrustedFolders.h"
#include "services/AdService.h"
#include "services/Analytics.h"
#include "services/DesktopAdService.h"
#include "services/LoggingAnalytics.h"

namespace melvane {

namespace {

/// Everything one run owns; torn down in reverse so that no scene outlives its services.
class Session : public ScriptTarget {
public:
    /// `holdUnpack`: the unpacking's answer reaches the game only through the script's
    /// `unpacked` command.
    /// `outDir`: a replay's folder for the files its script names ("" for other runs).
    /// `fps`: the frames a second the run steps.
    Session(const CommandLineOptions& options, uint64_t seed, bool holdUnpack,
            std::string outDir = {}, int fps = kDefaultFramesPerSecond)
        : options_(options),
          seed_(seed),
          holdUnpack_(holdUnpack),
          outDir_(std::move(outDir)),
          fps_(fps),
          frameSeconds_(frameSecondsAt(fps)) {}
    ~Session() override {
        finishSaves();
        engine::Director::instance().setRenderer(nullptr);
        engine::Director::instance().reset();
        engine::AudioEngine::instance().setBackend(nullptr);
        engine::setPlatform(nullptr);
        setHostBridge(nullptr);
        canvas_.reset();
        window_.reset();
    }

    /// Opens what the run needs and starts the game; false (and why) when it cannot.
    bool boot(std::string& error, int& status);
    /// Settles the data folder and takes its lock; false (and why) when the run must not start.
    bool claimDataFolder(std::string& error, int& status);
    int runHeadless(ScriptRunner* runner);
    int runWindow(ScriptRunner* runner);
    /// Writes --screenshot and --dump; false when one of them cannot be written.
    bool writeFinalOutputs();
    /// Ends the recording, if any; false when it could not be written whole.
    bool finishRecording();
    /// Logs the stop signal that ended the run, if one did; true then.
    bool stoppedBySignal() const;
    /// Ends the game, tries a failed save once more and takes the last checkpoint (what the
    /// run saved is on the medium before the process ends); false, with one line for each,
    /// when a file's changes are not on file.
    bool finishSaves() {
        GameApp::destroy();
        return exitCheckpoint();
    }
    /// The same without ending the game first (a lost display: the game's teardown would talk
    /// to the server that is gone). Runs once; later calls find nothing left to do.
    bool exitCheckpoint() {
        if (!storage_ || savesFinished_) return true;
        savesFinished_ = true;
        const std::vector<std::string> unsaved = storage_->finishSession();
        for (const std::string& path : unsaved) {
            std::cerr << "melvane: the changes of this session to " << path
                      << " could not be saved\n";
        }
        return unsaved.empty();
    }

    // ScriptTarget
    void touch(engine::TouchPhase phase, engine::Vec2 design) override {
        engine::Director::instance().queueDesignTouch(phase, design);
    }
    void setAdAvailable(bool available) override {
        ads_->setAvailable(available);
        if (recorder_) recorder_->adAvailable(available);
    }
    bool watchAd(std::string& error) override { return finishVideo(true, error); }
    bool closeAd(std::string& error) override { return finishVideo(false, error); }
    // The script's background and foreground: the same platform rules as a minimised window
    // (sounds held, a checkpoint, nothing presented), headless or not.
    void background() override {
        if (window_) {
            window_->answer(engine::sdl::AppMoment::Background);
        } else {
            engine::enterBackground([this] { gameBackground(); });
        }
    }
    void foreground() override {
        if (window_) {
            window_->answer(engine::sdl::AppMoment::Foreground);
        } else {
            engine::enterForeground([this] { gameForeground(); });
        }
    }
    /// A script's screenshot and dump: a replay's go into its output folder.
    bool screenshot(const std::string& file, std::string& error) override {
        return screenshotTo(file, !outDir_.empty(), error);
    }
    bool dump(const std::string& file, std::string& error) override {
        return dumpTo(file, !outDir_.empty(), error);
    }
    bool unpacked(std::string& error) override;

private:
    void gameBackground() {
        if (recorder_) recorder_->background();
        if (GameApp* app = GameApp::instance()) app->applicationDidEnterBackground();
    }
    void gameForeground() {
        if (recorder_) recorder_->foreground();
        if (GameApp* app = GameApp::instance()) app->applicationWillEnterForeground();
    }
    bool finishVideo(bool watched, std::string& error) {
        if (!ads_->isShowing()) {
            error = watched ? "ad watch: no video is showing" : "ad close: no video is showing";
            return false;
        }
        if (recorder_) watched ? recorder_->adWatched() : recorder_->adClosed();
        if (watched) {
            ads_->watch();
        } else {
            ads_->close();
        }
        return true;
    }
    /// One frame. `waitForHost`: work the host does on its own threads (unpacking) finishes
    /// before simulated time moves on, so a headless run always sees it at the same frame; a
    /// window takes the answer on the first frame after it is ready.
    void stepFrame(bool waitForHost) {
        if (bridge_ && !holdUnpack_ &&
            (waitForHost ? bridge_->waitForPendingWork() : bridge_->deliverIfFinished()) &&
            recorder_) {
            recorder_->unpacked();
        }
        engine::Director::instance().stepFrame(frameSeconds_);
        if (recorder_) recorder_->frame();
    }

    /// `intoOutDir`: `file` is a plain name in the replay's output folder, else a path the
    /// player gave.
    bool screenshotTo(const std::string& file, bool intoOutDir, std::string& error);
    bool dumpTo(const std::string& file, bool intoOutDir, std::string& error);
    /// Writes `text` to the new file `file` of the replay's output folder.
    bool writeOutput(const std::string& file, const std::string& text, std::string& error);

    const CommandLineOptions& options_;
    // Before the others, so the last to go: the data folder (and its lock) stays ours until all
    // is down. Built when the data folder is claimed; joined when the session ends.
    std::unique_ptr<engine::Storage> storage_;
    bool savesFinished_ = false;
    uint64_t seed_;
    bool holdUnpack_;
    std::string outDir_;
    // Why no second copy can be kept out of the data folder, for the player ("" when it can).
    std::string lockNotice_;
    OutputBudget budget_;  ///< what a replay's files have taken of their caps
    int fps_;
    float frameSeconds_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<engine::sdl::SdlWindow> window_;
    std::unique_ptr<engine::sdl::OffscreenCanvas> canvas_;
    desktop::DesktopHostBridge* bridge_ = nullptr;
    services::DesktopAdService* ads_ = nullptr;
};

// Folders are made absolute: the engine looks relative names up through the search paths.
std::string absoluteFolder(const std::string& dir) {
    std::error_code ec;
    auto path = std::filesystem::absolute(dir, ec);
    return ec ? dir : path.lexically_normal().string();
}

// The box runs in a child process so that the game can still answer a stop signal while it is
// up, and the child (with anything the toolkit forks for the box) goes when the game goes.
void showAlreadyRunningBox() {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        engine::sdl::showMessageBoxWithoutWindow(
            "Melvane is already running. Close the other window first.", "Melvane");
        return;
    }
    if (child == 0) {
        setpgid(0, 0);
        struct sigaction action {};
        action.sa_handler = [](int) { kill(0, SIGKILL); };  // the whole group: the box too
        sigemptyset(&action.sa_mask);
        for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(0);  // the parent went before the request was made
        engine::sdl::showMessageBoxWithoutWindow(
            "Melvane is already running. Close the other window first.", "Melvane");
        _exit(0);
    }
    setpgid(child, child);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) return;
        if (stopSignal() != 0) {
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            engine::log("stopped by %s", stopSignalName(stopSignal()));
            return;
        }
        pollfd wake{stopSignalWakeFd(), POLLIN, 0};
        poll(&wake, wake.fd >= 0 ? 1 : 0, 100);
    }
}

bool Session::claimDataFolder(std::string& error, int& status) {
    status = kExitBadInput;
    const std::string dataDir =
        options_.dataDir.empty() ? engine::defaultWritablePath() : absoluteFolder(options_.dataDir);
    if (dataDir.empty()) {
        // Nothing was touched: without a home there is no folder it could be in.
        error =
            "no home folder to save in (XDG_DATA_HOME and HOME are unset or relative, and the "
            "account has none); start with --data-dir DIR";
        return false;
    }
    engine::Storage::Options storage;
    storage.writablePath = dataDir;
    storage_ = std::make_unique<engine::Storage>(std::move(storage));
    auto& files = storage_->files();
    std::error_code ec;
    if (!std::filesystem::is_directory(dataDir, ec)) {
        error = "cannot use the data folder " + dataDir;
        return false;
    }
    if (!trustFolder(dataDir, "the data folder",
                     options_.dataDir.empty() ? FolderOrigin::GameDefault : FolderOrigin::Named,
                     error)) {
        return false;
    }
    // A folder, a link or another user's file planted at the lock's name would leave the game
    // without its one-copy lock.
    setAsideForeign(dataDir, engine::DataFolderLock::kFileName);
    // Before anything in the folder changes: a second copy on the same folder would have the
    // last writer win over the other's progress. Once it is held, the storage sweeps the
    // temporaries an earlier run left.
    std::string why;
    switch (storage_->claimDataFolder(why)) {
        case engine::DataFolderLock::Outcome::Held:
            break;
        case engine::DataFolderLock::Outcome::HeldByOther:
            status = kExitAlreadyRunning;
            error = "the game is already running on the data folder " + files.writablePath() +
                    "; nothing was changed";
            if (!options_.headless) showAlreadyRunningBox();
            return false;
        case engine::DataFolderLock::Outcome::Unavailable:
            // A read-only folder cannot be changed by a second copy either; play on.
            engine::log("storage: %s; playing without the one-copy lock", why.c_str());
            break;
        case engine::DataFolderLock::Outcome::Unguarded:
            lockNotice_ = why;  // shown once the window is open
            break;
    }
    return true;
}

bool Session::boot(std::string& error, int& status) {
    if (!claimDataFolder(error, status)) return false;
    status = kExitInternalError;
    auto& files = storage_->files();
    std::string cacheDir, fallbackCacheDir;
    if (options_.cacheDir.empty()) {
        cacheDir = desktop::prepareCacheFolder(files.writablePath(), &error);
        if (cacheDir != files.writablePath() + "cache") {
            fallbackCacheDir = files.writablePath() + "cache";
        }
    } else {
        cacheDir = absoluteFolder(options_.cacheDir);
        if (!checkNamedCacheFolder(cacheDir, error)) cacheDir.clear();
    }
    if (cacheDir.empty()) {
        status = kExitBadInput;
        return false;
    }

    engine::seedRandom(seed_);
    engine::log("seed %llu", static_cast<unsigned long long>(seed_));

    // The saved files are copied before the game reads or writes any of them.
    if (!options_.recordDir.empty()) {
        recorder_ = Recorder::start(options_.recordDir, files.writablePath(), seed_, fps_, error);
        if (!recorder_) {
            status = kExitBadInput;
            return false;
        }
    }

    // What the game plays from is what the folder holds now, read once (see saved-files.md).
    storage_->readSavedFiles();

    engine::Director& director = engine::Director::instance();
    director.reset();
    if (recorder_) {
        director.setTouchObserver([this](engine::TouchPhase phase, engine::Vec2 design) {
            recorder_->touch(phase, design);
        });
    }
    // The game has only its 4:3 landscape layout: by default every window shape shows it whole,
    // with even bars, and a tall window does not turn it into the phone's portrait design. The
    // exact fit is the phone's: the whole window, its shape deciding the design and the globals.
    director.setLetterbox(options_.fit == WindowFit::Exact ? 0.f : 4.f / 3.f);
    resetGlobals();
    if (options_.headless) {
        director.setWindowSize(
            {static_cast<float>(options_.width), static_cast<float>(options_.height)});
        engine::setPlatform(std::make_unique<engine::sdl::SdlPlatform>(nullptr));
        engine::AudioEngine::instance().setBackend(nullptr);
    } else {
        window_ = engine::sdl::SdlWindow::open("Melvane", options_.width, options_.height, &error);
        if (!window_) return false;
        window_->setHooks({[this] { gameBackground(); }, [this] { gameForeground(); }});
        desktop::takeExitCheckpointWhenDisplayIsLost([this] { exitCheckpoint(); });
        engine::setPlatform(std::make_unique<engine::sdl::SdlPlatform>(window_->sdlWindow()));
        engine::AudioEngine::instance().setBackend(std::make_unique<engine::sdl::SdlAudio>());
    }
    engine::AudioEngine::instance().reset();

    auto ads = std::make_unique<services::DesktopAdService>();
    ads->setAvailable(!options_.noVideo);
    if (recorder_) recorder_->adAvailable(!options_.noVideo);
    ads_ = ads.get();
    services::setAds(std::move(ads));
    services::setAnalytics(std::make_unique<services::LoggingAnalytics>());
    services::setReviewPrompt(std::make_unique<services::LoggingReviewPrompt>());

    const desktop::GameFiles gameFiles = desktop::locateGameFiles();
    if (gameFiles.packageDir.empty()) {
        engine::log("game files: cannot tell where the program is; its files will be missing");
    } else {
        engine::log("game files in %s", gameFiles.packageDir.c_str());
        std::error_code ec;
        if (!std::filesystem::is_directory(gameFiles.packageDir, ec)) {
            engine::log("game files: %s cannot be opened (%s); the install is incomplete",
                        gameFiles.packageDir.c_str(), ec ? ec.message().c_str() : "not a folder");
        }
    }
    if (window_)
        window_->setIcon(desktop::windowIconPath(gameFiles.packageDir, gameFiles.installed));
    desktop::DesktopHostOptions hostOptions;
    hostOptions.cacheDir = cacheDir;
    hostOptions.fallbackCacheDir = fallbackCacheDir;
    hostOptions.archivePath = gameFiles.archivePath;
    auto bridge = std::make_unique<desktop::DesktopHostBridge>(hostOptions);
    bridge_ = bridge.get();
    setHostBridge(std::move(bridge));

    // What the game finds before the archive is unpacked (the music, the splash picture): the
    // installed package, as on a phone; everything else comes from the unpacked archive.
    files.setPackageRoot(gameFiles.packageDir);

    GameApp& app = GameApp::create();
    app.setRenderViewReady(true);
    app.applicationDidFinishLaunching();
    // The game asks for 60 frames a second; the maker's --fps stands in for the screen's rate.
    director.setFrameInterval(frameSeconds_);
    if (fps_ != kDefaultFramesPerSecond) engine::log("%d frames a second", fps_);
    if (!lockNotice_.empty()) engine::messageBox(lockNotice_, "Melvane");
    status = kExitOk;
    return true;
}

bool Session::writeOutput(const std::string& file, const std::string& text, std::string& error) {
    if (!budget_.take(text.size(), error)) {
        error = "cannot write " + outDir_ + "/" + file + ": " + error;
        return false;
    }
    if (!writeNewFile(outDir_, file, text, error)) return false;
    engine::log("replay: wrote %s/%s", outDir_.c_str(), file.c_str());
    return true;
}

bool Session::dumpTo(const std::string& file, bool intoOutDir, std::string& error) {
    if (file != kStandardOutput && intoOutDir) {
        return writeOutput(file, dumpText(buildDump()), error);
    }
    if (file != kStandardOutput) return writeDump(file, error);
    // One line, so that a program reading standard output takes one dump per line. Written
    // past the stream's buffer, so that waiting on a reader that never reads stays in sight of
    // the stop signals.
    std::cout << std::flush;
    return writeWatchingStop(STDOUT_FILENO, buildDump().dump() + "\n",
                             "the dump to standard output", error);
}

bool Session::unpacked(std::string& error) {
    if (!bridge_ || !bridge_->unpackAsked()) {
        error = "unpacked: the game has not asked for the unpacking yet";
        return false;
    }
    if (!bridge_->waitForPendingWork()) {
        error = "unpacked: the unpacking's answer has already been handed over";
        return false;
    }
    if (recorder_) recorder_->unpacked();
    return true;
}

bool Session::finishRecording() {
    if (!recorder_ || recorder_->finish()) return true;
    std::cerr << "melvane: the recording in " << options_.recordDir << " is incomplete\n";
    return false;
}

bool Session::screenshotTo(const std::string& file, bool intoOutDir, std::string& error) {
    engine::Size window = engine::Director::instance().getWindowPixels();
    int w = static_cast<int>(window.width), h = static_cast<int>(window.height);
    if (!canvas_ || canvas_->width() != w || canvas_->height() != h) {
        canvas_ = engine::sdl::OffscreenCanvas::create(w, h, &error);
        if (!canvas_) return false;
    }
    canvas_->drawCurrentScene();
    std::string png;
    if (!canvas_->encodePng(png, &error)) return false;
    return intoOutDir ? writeOutput(file, png, error) : writeOutputFile(file, png, error);
}

bool Session::stoppedBySignal() const {
    if (stopSignal() == 0) return false;
    engine::log("stopped by %s: saving and closing", stopSignalName(stopSignal()));
    return true;
}

int Session::runHeadless(ScriptRunner* runner) {
    if (!runner) {
        if (stoppedBySignal()) return kExitOk;
        stepFrame(true);  // no script: the first frame, for --screenshot and --dump
        return kExitOk;
    }
    for (;;) {
        const ScriptStatus status = runner->next();
        if (stoppedBySignal()) return kExitOk;
        switch (status) {
            case ScriptStatus::NeedsFrame:
            case ScriptStatus::Waiting:  // only when a stop signal came: handled above
                stepFrame(true);
                break;
            case ScriptStatus::Finished:
            case ScriptStatus::Quit:
                return kExitOk;
            case ScriptStatus::Failed:
                std::cerr << runner->error() << "\n";
                return runner->failedOnOutput() ? kExitInternalError : kExitBadInput;
        }
    }
}

int Session::runWindow(ScriptRunner* runner) {
    bool scripting = runner != nullptr;
    int result = kExitOk;
    engine::sdl::runWindowLoop(*window_, frameSeconds_,
                               {[this] { return stoppedBySignal(); },
                                [&] {
                                    if (scripting) {
                                        ScriptStatus status = runner->next();
                                        if (status == ScriptStatus::Quit) return false;
                                        if (status == ScriptStatus::Failed) {
                                            std::cerr << runner->error() << "\n";
                                            result = runner->failedOnOutput() ? kExitInternalError
                                                                              : kExitBadInput;
                                            return false;
                                        }
                                        if (status == ScriptStatus::Finished) scripting = false;
                                    }
                                    stepFrame(false);
                                    return true;
                                }});
    return result;
}

bool Session::writeFinalOutputs() {
    bool ok = true;
    std::string error;
    // The player's own --screenshot and --dump go where the player said, replay or not.
    if (!options_.screenshotFile.empty() && !screenshotTo(options_.screenshotFile, false, error)) {
        std::cerr << "melvane: " << error << "\n";
        ok = false;
    }
    if (!options_.dumpFile.empty() && !dumpTo(options_.dumpFile, false, error)) {
        std::cerr << "melvane: " << error << "\n";
        ok = false;
    }
    return ok;
}

}  // namespace

namespace {

/// The folders of a replay. The data folder is removed at the end when the replay made it;
/// the output folder is kept: it holds what the player asked for.
struct ReplayFolders {
    std::string data;
    bool removeData = false;
    std::string out;  ///< "" when the recording writes no file

    ReplayFolders() = default;
    ReplayFolders(const ReplayFolders&) = delete;
    ReplayFolders& operator=(const ReplayFolders&) = delete;
    ~ReplayFolders() {
        if (!removeData) return;
        std::error_code ec;
        std::filesystem::remove_all(data, ec);  // links in it are removed, never followed
        if (ec) engine::log("replay: cannot remove %s: %s", data.c_str(), ec.message().c_str());
    }
};

std::string makeTemporaryFolder(const std::filesystem::path& parent, const char* prefix) {
    std::string pattern = absoluteFolder((parent / (std::string(prefix) + "XXXXXX")).string());
    return mkdtemp(pattern.data()) ? pattern : std::string();  // 0700
}

/// Sets up a replay: the recording's script (which must start with its seed), a data folder
/// holding a copy of its saved files and, when its script writes files, the folder they go to.
/// Fills `run` (headless, on that folder, with that script); false and the message when the
/// recording cannot be replayed.
bool prepareReplay(const CommandLineOptions& options, CommandLineOptions& run, ParsedScript& script,
                   ReplayFolders& folders, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path folder(options.replayDir);
    run.scriptFile = (folder / "script.txt").string();
    script = loadScript(run.scriptFile, ScriptLinks::Refuse);
    if (script.error) {
        error = script.error->text();
        return false;
    }
    if (script.commands.empty() || script.commands.front().op != ScriptOp::Seed) {
        error = ScriptError{script.commands.empty() ? 0 : script.commands.front().line,
                            "a recording starts with 'seed N'"}
                    .text();
        return false;
    }
    bool writesFiles = false;
    uint64_t files = 0;
    for (const ScriptCommand& c : script.commands) {
        if ((c.op != ScriptOp::Dump && c.op != ScriptOp::Screenshot) || c.file == kStandardOutput) {
            continue;
        }
        // A recording came from someone else: it names files, never places.
        if (!isPlainFileName(c.file)) {
            error = ScriptError{c.line,
                                "a recording writes only plain file names, not '" + c.file + "'"}
                        .text();
            return false;
        }
        writesFiles = true;
        if (++files > kMaxReplayFiles) {
            error = ScriptError{c.line, "a replay writes at most " +
                                            std::to_string(kMaxReplayFiles) + " files"}
                        .text();
            return false;
        }
    }
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder / "start", ec))) {
        error = "melvane: " + options.replayDir + " is no recording: it has no start/ folder";
        return false;
    }
    std::string why;
    if (run.dataDir.empty()) {
        folders.data = makeTemporaryFolder(fs::temp_directory_path(ec), "melvane-replay-");
        if (ec || folders.data.empty()) {
            error = "melvane: cannot make a temporary folder for the replay";
            return false;
        }
        folders.removeData = true;
        run.dataDir = folders.data;
    } else if (!isMissingOrEmpty(run.dataDir)) {
        // A replay must never write over a player's saved game.
        error = "melvane: the replay's data folder " + run.dataDir + " is not empty";
        return false;
    } else {
        if (fs::symlink_status(run.dataDir, ec).type() == fs::file_type::not_found &&
            !makePrivateFolder(run.dataDir, why)) {
            error = "melvane: " + why;
            return false;
        }
        if (!trustFolder(run.dataDir, "the replay's data folder", FolderOrigin::Named, why)) {
            error = "melvane: " + why;
            return false;
        }
        folders.data = run.dataDir;
    }
    if (!copyRecordedFiles((folder / "start").string(), run.dataDir, why)) {
        error = "melvane: " + options.replayDir + " cannot be replayed: " + why;
        return false;
    }
    if (!options.outDir.empty()) {
        if (fs::symlink_status(options.outDir, ec).type() == fs::file_type::not_found &&
            !makePrivateFolder(options.outDir, why)) {
            error = "melvane: --out: " + why;
            return false;
        }
        if (!isPrivateFolder(options.outDir, why)) {
            error = "melvane: --out: " + why;
            return false;
        }
        folders.out = absoluteFolder(options.outDir);
    } else if (writesFiles) {
        const fs::path beside = fs::path(absoluteFolder(folders.data)).parent_path();
        folders.out = makeTemporaryFolder(beside, "melvane-replay-out-");
        if (folders.out.empty()) {
            error = "melvane: cannot make a folder for the replay's files in " + beside.string();
            return false;
        }
    }
    engine::log("replaying %s in %s", options.replayDir.c_str(), run.dataDir.c_str());
    if (!folders.out.empty()) engine::log("replay: its files go to %s", folders.out.c_str());
    return true;
}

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
