// Booting the game for one run, the script's hold on it, both frame loops and the outputs.
#include "host/desktop/Session.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "Classes/GameApp.h"
#include "Classes/Globals.h"
#include "Classes/HostBridge.h"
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
#include "host/desktop/AlreadyRunningBox.h"
#include "host/desktop/CacheFolder.h"
#include "host/desktop/CommandLineApp.h"
#include "host/desktop/DesktopHost.h"
#include "host/desktop/Dump.h"
#include "host/desktop/GameFiles.h"
#include "host/desktop/LostDisplay.h"
#include "host/desktop/StopSignals.h"
#include "host/desktop/TrustedFolders.h"
#include "services/AdService.h"
#include "services/Analytics.h"
#include "services/DesktopAdService.h"
#include "services/LoggingAnalytics.h"

namespace melvane {
namespace {

// What the desktop host lends the game for a session, ended by the runtime between its
// director and its storage (engine/core/Runtime.h): the bridge first (its unpacking thread
// writes through the storage), then the services, back to the recorders so that nothing
// reaches an ad listener or a prompt the game has ended.
class DesktopHostParts : public engine::Runtime::HostParts {
public:
    ~DesktopHostParts() override {
        setHostBridge(nullptr);
        services::setAds(nullptr);
        services::setAnalytics(nullptr);
        services::setReviewPrompt(nullptr);
    }
};

}  // namespace

// The maker's switch for measuring what the recorder costs: outside input read once, and all
// it can do is leave a session without reports.
static bool flightRecorderOff() {
    const char* value = std::getenv("MELVANE_FLIGHT_RECORDER");
    return value && std::string_view(value) == "off";
}

// Folders are made absolute: the engine looks relative names up through the search paths.
std::string absoluteFolder(const std::string& dir) {
    std::error_code ec;
    auto path = std::filesystem::absolute(dir, ec);
    return ec ? dir : path.lexically_normal().string();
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
    runtime_ = std::make_unique<engine::Runtime>(std::move(storage));
    runtime_->setHostParts(std::make_unique<DesktopHostParts>());
    auto& files = runtime_->storage().fileUtils();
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
    switch (runtime_->storage().claimDataFolder(why)) {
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
    CacheFolders cache;
    if (!chooseCacheFolders(cache, error)) {
        status = kExitBadInput;
        return false;
    }

    logTail_ = std::make_unique<LogTail>();
    engine::seedRandom(seed_);
    engine::log("seed %llu", static_cast<unsigned long long>(seed_));

    // The saved files are copied before the game reads or writes any of them.
    if (!options_.recordDir.empty()) {
        recorder_ =
            Recorder::start(options_.recordDir, runtime_->storage().fileUtils().writablePath(),
                            runtime_->storage().fileSystem(), seed_, fps_, error);
        if (!recorder_) {
            status = kExitBadInput;
            return false;
        }
    } else if (!flightRecorderOff()) {
        recorder_ = Recorder::inMemory(runtime_->storage().fileUtils().writablePath(),
                                       runtime_->storage().fileSystem(), seed_, fps_);
    }

    // What the game plays from is what the folder holds now, read once (see saved-files.md).
    runtime_->storage().readSavedFiles();

    setUpDirector();
    if (!openScreen(error)) return false;
    startServices();
    startHost(cache);
    // The size the game starts with, which a replay takes from --size: only changes are input.
    recordedSize_ = engine::Director::instance().getWindowPixels();
    armCrashReport();
    startGame();
    status = kExitOk;
    return true;
}

bool Session::chooseCacheFolders(CacheFolders& cache, std::string& error) {
    auto& files = runtime_->storage().fileUtils();
    if (options_.cacheDir.empty()) {
        cache.dir = desktop::prepareCacheFolder(files.writablePath(), &error, &runtime_->storage());
        if (cache.dir != files.writablePath() + "cache") {
            cache.fallback = files.writablePath() + "cache";
        }
    } else {
        cache.dir = absoluteFolder(options_.cacheDir);
        if (!checkNamedCacheFolder(cache.dir, error)) cache.dir.clear();
    }
    return !cache.dir.empty();
}

void Session::setUpDirector() {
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
}

bool Session::openScreen(std::string& error) {
    if (options_.headless) {
        engine::Director::instance().setWindowSize(
            {static_cast<float>(options_.width), static_cast<float>(options_.height)});
        engine::setPlatform(std::make_unique<engine::sdl::SdlPlatform>(nullptr));
        engine::AudioEngine::instance().setBackend(nullptr);
    } else {
        window_ = engine::sdl::SdlWindow::open("Melvane", options_.width, options_.height, &error);
        if (!window_) return false;
        window_->setHooks({[this] { gameBackground(); }, [this] { gameForeground(); }});
        window_->setMomentObservers(
            [this] {
                if (recorder_) recorder_->lowMemory();
            },
            [this](bool in) {
                if (recorder_) recorder_->focus(in);
            });
        window_->setReportKey([this] { reportOnKey(); });
        window_->setWheelObserver([this](engine::Vec2 design, engine::Vec2 notches) {
            if (recorder_) recorder_->wheel(design, notches);
        });
        desktop::takeExitCheckpointWhenDisplayIsLost([this] { exitCheckpoint(); });
        engine::setPlatform(std::make_unique<engine::sdl::SdlPlatform>(window_->sdlWindow()));
        engine::AudioEngine::instance().setBackend(std::make_unique<engine::sdl::SdlAudio>());
    }
    engine::AudioEngine::instance().reset();
    return true;
}

void Session::startServices() {
    auto ads = std::make_unique<services::DesktopAdService>();
    ads->setAvailable(!options_.noVideo);
    if (recorder_) recorder_->adAvailable(!options_.noVideo);
    ads_ = ads.get();
    services::setAds(std::move(ads));
    services::setAnalytics(std::make_unique<services::LoggingAnalytics>());
    services::setReviewPrompt(std::make_unique<services::LoggingReviewPrompt>());
}

void Session::startHost(const CacheFolders& cache) {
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
    hostOptions.cacheDir = cache.dir;
    hostOptions.fallbackCacheDir = cache.fallback;
    hostOptions.archivePath = gameFiles.archivePath;
    auto bridge = std::make_unique<desktop::DesktopHostBridge>(hostOptions);
    bridge_ = bridge.get();
    setHostBridge(std::move(bridge));

    // What the game finds before the archive is unpacked (the music, the splash picture): the
    // installed package, as on a phone; everything else comes from the unpacked archive.
    runtime_->storage().fileUtils().setPackageRoot(gameFiles.packageDir);
}

void Session::startGame() {
    GameApp& app = GameApp::create();
    app.setRenderViewReady(true);
    app.applicationDidFinishLaunching();
    // The game asks for 60 frames a second; the maker's --fps stands in for the screen's rate.
    engine::Director::instance().setFrameInterval(frameSeconds_);
    if (fps_ != kDefaultFramesPerSecond) engine::log("%d frames a second", fps_);
    if (!lockNotice_.empty()) engine::messageBox(lockNotice_, "Melvane");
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
    if (!recorder_ || options_.recordDir.empty() || recorder_->finish()) return true;
    std::cerr << "melvane: the recording in " << options_.recordDir << " is incomplete\n";
    return false;
}

ReportNote Session::reportNote(const char* why) const {
    ReportNote note;
    note.frame = recorder_->frames();
    const engine::Size window = engine::Director::instance().getWindowPixels();
    note.width = static_cast<int>(window.width);
    note.height = static_cast<int>(window.height);
    note.fit = options_.fit == WindowFit::Exact ? "exact" : "letterbox";
    note.why = why;
    return note;
}

bool Session::report(const std::string& folder, std::string& error) {
    if (!recorder_) {
        error = "report: the flight recorder is off (MELVANE_FLIGHT_RECORDER=off)";
        return false;
    }
    if (folder.empty()) return !reportToDataFolder("report", error).empty();
    const ReportNote note = reportNote("report");
    if (!writeReport(*recorder_, folder, note, logTail_->text(), error)) return false;
    engine::log("report: wrote %s (frame %llu)", folder.c_str(),
                static_cast<unsigned long long>(note.frame));
    return true;
}

std::string Session::reportToDataFolder(const char* why, std::string& error) {
    if (!recorder_) {
        error = "the flight recorder is off (MELVANE_FLIGHT_RECORDER=off)";
        return {};
    }
    const std::string reports =
        reportsFolder(runtime_->storage().fileUtils().writablePath(), error);
    if (reports.empty()) return {};
    const ReportNote note = reportNote(why);
    const std::string folder = reports + newReportName(note.frame);
    if (!writeReport(*recorder_, folder, note, logTail_->text(), error)) return {};
    pruneReports(reports);
    engine::log("report: wrote %s (frame %llu)", folder.c_str(),
                static_cast<unsigned long long>(note.frame));
    return folder;
}

void Session::resize(engine::Vec2 pixels) {
    // A script resizes the real window when there is one (its size event follows), else the
    // headless screen; the recorder takes it before the next frame either way.
    if (window_) {
        window_->resize(static_cast<int>(pixels.x), static_cast<int>(pixels.y));
    } else {
        engine::Director::instance().setWindowSize({pixels.x, pixels.y});
    }
}

void Session::armCrashReport() {
    if (!recorder_ || !options_.replayDir.empty() || !crashReportsArmed()) return;
    std::string error;
    const std::string reports =
        reportsFolder(runtime_->storage().fileUtils().writablePath(), error);
    if (reports.empty()) {
        engine::log("crash report: %s; a crash leaves no report", error.c_str());
        return;
    }
    pruneReports(reports);
    crash_ = CrashReport::arm(*recorder_, *logTail_, reports, reportNoteTail(reportNote("crash")));
}

void Session::reportOnKey() {
    std::string error;
    const std::string folder = reportToDataFolder("F12", error);
    const std::string text = folder.empty() ? "The bug report could not be written: " + error
                                            : "A bug report was written to " + folder;
    if (folder.empty()) engine::log("report: %s", error.c_str());
    // A box the player closes, the host's own: it says where the report went and, unlike a
    // label in the scene or the game's message boxes, stays out of the picture and the dump a
    // replay of the report compares with.
    window_->showNotice("Melvane", text);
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

}  // namespace melvane
