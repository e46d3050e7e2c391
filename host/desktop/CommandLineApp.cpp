// Booting the game for one command-line run and playing it in a window or headless.
#include "host/desktop/CommandLineApp.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <random>

#include "Classes/GameApp.h"
#include "Classes/Globals.h"
#include "Classes/HostBridge.h"
#include "Classes/NativeInterface.h"
#include "engine/backend/sdl/OffscreenCanvas.h"
#include "engine/backend/sdl/SdlAudio.h"
#include "engine/backend/sdl/SdlPlatform.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/media/Audio.h"
#include "engine/storage/DataFolderLock.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "host/desktop/DesktopHost.h"
#include "host/desktop/Dump.h"
#include "host/desktop/GameFiles.h"
#include "host/desktop/Script.h"
#include "host/desktop/ScriptRunner.h"
#include "services/AdService.h"
#include "services/Analytics.h"
#include "services/DesktopAdService.h"
#include "services/LoggingAnalytics.h"

namespace melvane {

namespace {

constexpr float kFrameSeconds = 1.f / 60.f;

/// Everything one run owns; torn down in reverse so that no scene outlives its services.
class Session : public ScriptTarget {
public:
    explicit Session(const CommandLineOptions& options) : options_(options) {}
    ~Session() override {
        GameApp::destroy();
        // The last checkpoint: what the run saved is on the medium before the process ends.
        engine::FileUtils::instance().checkpoints().finish();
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

    // ScriptTarget
    void touch(engine::TouchPhase phase, engine::Vec2 design) override {
        engine::Director::instance().queueDesignTouch(phase, design);
    }
    void setAdAvailable(bool available) override { ads_->setAvailable(available); }
    bool watchAd(std::string& error) override { return finishVideo(true, error); }
    bool closeAd(std::string& error) override { return finishVideo(false, error); }
    void background() override {
        if (GameApp* app = GameApp::instance()) app->applicationDidEnterBackground();
    }
    void foreground() override {
        if (GameApp* app = GameApp::instance()) app->applicationWillEnterForeground();
    }
    bool screenshot(const std::string& file, std::string& error) override;
    bool dump(const std::string& file, std::string& error) override {
        return writeDump(file, error);
    }

private:
    bool finishVideo(bool watched, std::string& error) {
        if (!ads_->isShowing()) {
            error = watched ? "ad watch: no video is showing" : "ad close: no video is showing";
            return false;
        }
        if (watched) {
            ads_->watch();
        } else {
            ads_->close();
        }
        return true;
    }
    void stepFrame() {
        // Work the host does on its own threads (unpacking) finishes before simulated time
        // moves on, so a headless run always sees it at the same frame.
        if (bridge_) bridge_->waitForPendingWork();
        engine::Director::instance().stepFrame(kFrameSeconds);
    }

    const CommandLineOptions& options_;
    // First member, so the last to go: the data folder stays ours until everything is down.
    std::unique_ptr<engine::DataFolderLock> lock_;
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
    auto& files = engine::FileUtils::instance();
    files.setWritablePath(dataDir);
    std::error_code ec;
    if (!std::filesystem::is_directory(dataDir, ec)) {
        error = "cannot use the data folder " + dataDir;
        return false;
    }
    // Before anything in the folder changes: a second copy on the same folder would have the
    // last writer win over the other's progress.
    engine::DataFolderLock::Outcome outcome;
    std::string why;
    lock_ = engine::DataFolderLock::acquire(files.writablePath(), outcome, why);
    switch (outcome) {
        case engine::DataFolderLock::Outcome::Held:
            engine::removeStaleTemporaries(files.writablePath());
            break;
        case engine::DataFolderLock::Outcome::HeldByOther:
            status = kExitAlreadyRunning;
            error = "the game is already running on the data folder " + files.writablePath() +
                    "; nothing was changed";
            if (!options_.headless) {
                engine::sdl::showMessageBoxWithoutWindow(
                    "Melvane is already running. Close the other window first.", "Melvane");
            }
            return false;
        case engine::DataFolderLock::Outcome::Unavailable:
            // A read-only folder cannot be changed by a second copy either; play on.
            engine::log("storage: %s; playing without the one-copy lock", why.c_str());
            break;
    }
    return true;
}

bool Session::boot(std::string& error, int& status) {
    if (!claimDataFolder(error, status)) return false;
    status = kExitInternalError;
    auto& files = engine::FileUtils::instance();
    // Without --cache-dir the unpacked content sits in the data folder, so runs on different
    // data folders (parallel tests) never unpack into the same place.
    std::string cacheDir = options_.cacheDir.empty() ? files.writablePath() + "cache"
                                                     : absoluteFolder(options_.cacheDir);

    uint64_t seed = options_.seed ? *options_.seed : std::random_device{}();
    engine::seedRandom(seed);
    engine::log("seed %llu", static_cast<unsigned long long>(seed));

    engine::Director& director = engine::Director::instance();
    director.reset();
    // The game has only its 4:3 landscape layout: every window shape shows it whole, with even
    // bars, and a tall window does not turn it into the phone's portrait design.
    director.setLetterbox(4.f / 3.f);
    resetGlobals();
    if (options_.headless) {
        director.setWindowSize(
            {static_cast<float>(options_.width), static_cast<float>(options_.height)});
        engine::setPlatform(std::make_unique<engine::sdl::SdlPlatform>(nullptr));
        engine::AudioEngine::instance().setBackend(nullptr);
    } else {
        window_ = engine::sdl::SdlWindow::open("Melvane", options_.width, options_.height, &error);
        if (!window_) return false;
        engine::setPlatform(std::make_unique<engine::sdl::SdlPlatform>(window_->sdlWindow()));
        engine::AudioEngine::instance().setBackend(std::make_unique<engine::sdl::SdlAudio>());
    }
    engine::AudioEngine::instance().reset();

    auto ads = std::make_unique<services::DesktopAdService>();
    ads->setAvailable(!options_.noVideo);
    ads_ = ads.get();
    services::setAds(std::move(ads));
    services::setAnalytics(std::make_unique<services::LoggingAnalytics>());
    services::setReviewPrompt(std::make_unique<services::LoggingReviewPrompt>());

    const desktop::GameFiles gameFiles = desktop::locateGameFiles();
    engine::log("game files in %s", gameFiles.packageDir.c_str());
    desktop::DesktopHostOptions hostOptions;
    hostOptions.cacheDir = cacheDir;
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
    status = kExitOk;
    return true;
}

bool Session::screenshot(const std::string& file, std::string& error) {
    engine::Size window = engine::Director::instance().getWindowPixels();
    int w = static_cast<int>(window.width), h = static_cast<int>(window.height);
    if (!canvas_ || canvas_->width() != w || canvas_->height() != h) {
        canvas_ = engine::sdl::OffscreenCanvas::create(w, h, &error);
        if (!canvas_) return false;
    }
    canvas_->drawCurrentScene();
    return canvas_->savePng(file, &error);
}

int Session::runHeadless(ScriptRunner* runner) {
    if (!runner) {
        stepFrame();  // no script: the first frame, for --screenshot and --dump
        return kExitOk;
    }
    for (;;) {
        switch (runner->next()) {
            case ScriptStatus::NeedsFrame:
                stepFrame();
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
    engine::sdl::WindowHooks hooks{[this] { background(); }, [this] { foreground(); }};
    bool scripting = runner != nullptr;
    while (window_->pumpEvents(hooks)) {
        int due = window_->framesDue(kFrameSeconds);
        if (due == 0) {
            window_->idle();
            continue;
        }
        for (int i = 0; i < due; ++i) {
            if (scripting) {
                ScriptStatus status = runner->next();
                if (status == ScriptStatus::Quit) return kExitOk;
                if (status == ScriptStatus::Failed) {
                    std::cerr << runner->error() << "\n";
                    return runner->failedOnOutput() ? kExitInternalError : kExitBadInput;
                }
                if (status == ScriptStatus::Finished) scripting = false;
            }
            engine::Director::instance().stepFrame(kFrameSeconds);
        }
        window_->present();
    }
    return kExitOk;
}

bool Session::writeFinalOutputs() {
    bool ok = true;
    std::string error;
    if (!options_.screenshotFile.empty() && !screenshot(options_.screenshotFile, error)) {
        std::cerr << "melvane: " << error << "\n";
        ok = false;
    }
    if (!options_.dumpFile.empty() && !writeDump(options_.dumpFile, error)) {
        std::cerr << "melvane: " << error << "\n";
        ok = false;
    }
    return ok;
}

}  // namespace

int runGame(const CommandLineOptions& options) {
    // The whole script is checked before anything of the game starts, so a bad one changes
    // nothing that is saved.
    ParsedScript script;
    if (!options.scriptFile.empty()) {
        script = loadScript(options.scriptFile);
        if (script.error) {
            std::cerr << script.error->text() << "\n";
            return kExitBadInput;
        }
    }
    Session session(options);
    std::string error;
    int status = kExitOk;
    if (!session.boot(error, status)) {
        std::cerr << "melvane: " << error << "\n";
        return status;
    }
    std::unique_ptr<ScriptRunner> runner;
    if (!options.scriptFile.empty()) {
        runner = std::make_unique<ScriptRunner>(std::move(script.commands), session);
    }
    status = options.headless ? session.runHeadless(runner.get()) : session.runWindow(runner.get());
    if (!session.writeFinalOutputs() && status == kExitOk) status = kExitInternalError;
    return status;
}

int runCommandLine(const std::vector<std::string>& args) {
    CommandLineResult parsed = parseCommandLine(args);
    if (!parsed.options) {
        std::cerr << "melvane: " << parsed.error << "\n" << commandLineUsage();
        return kExitBadInput;
    }
    if (parsed.options->help) {
        std::cout << commandLineUsage();
        return kExitOk;
    }
    if (parsed.options->version) {
        std::cout << "melvane " << MELVANE_VERSION << "\n";
        return kExitOk;
    }
    return runGame(*parsed.options);
}

}  // namespace melvane
