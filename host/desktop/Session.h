// One run of the game: the engine, the services, the desktop host and the GameApp booted on a
// claimed data folder, played in a window or headless, its outputs written at the end.
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Classes/GameApp.h"
#include "Classes/HostBridge.h"
#include "engine/backend/sdl/OffscreenCanvas.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/core/Director.h"
#include "engine/core/Platform.h"
#include "engine/core/Runtime.h"
#include "engine/media/Audio.h"
#include "engine/storage/Storage.h"
#include "host/desktop/CommandLine.h"
#include "host/desktop/CrashReport.h"
#include "host/desktop/DesktopHost.h"
#include "host/desktop/FrameRate.h"
#include "host/desktop/OutputFiles.h"
#include "host/desktop/Recording.h"
#include "host/desktop/Reports.h"
#include "host/desktop/ScriptRunner.h"
#include "services/DesktopAdService.h"

namespace melvane {

/// A folder the player named, made absolute: the engine looks relative names up through the
/// search paths.
std::string absoluteFolder(const std::string& dir);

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
    /// The order, written once: the game ends and its saves are on file (finishSaves); then
    /// the runtime goes in its own order (engine/core/Runtime.h), the host's bridge and
    /// services inside it (DesktopHostParts, Session.cpp) between the director and the
    /// storage; the screen last, once the director that drew on it and the sound that played
    /// through SDL are gone.
    ~Session() override {
        finishSaves();
        crash_.reset();
        runtime_.reset();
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
        if (!runtime_ || savesFinished_) return true;
        savesFinished_ = true;
        const std::vector<std::string> unsaved = runtime_->storage().finishSession();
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
    bool report(const std::string& folder, std::string& error) override;
    void wheel(engine::Vec2 design, engine::Vec2 notches) override {
        if (recorder_) recorder_->wheel(design, notches);
        engine::sdl::SdlWindow::scrollAt(design, notches);
    }
    void resize(engine::Vec2 pixels) override;
    // A window frees what it can (and the window's hook records it); headless there is
    // nothing to free, so only the recording hears of it.
    void lowMemory() override {
        if (window_) {
            window_->answer(engine::sdl::AppMoment::LowMemory);
        } else if (recorder_) {
            recorder_->lowMemory();
        }
    }
    // Focus changes nothing in the game; the recording keeps it for a report's reader.
    void focus(bool in) override {
        if (recorder_) recorder_->focus(in);
    }
    /// Writes a report into the data folder's reports/ (F12): where it went, or "" and why.
    std::string reportToDataFolder(const char* why, std::string& error);

private:
    /// Where the archive is unpacked, and the data folder's own cache when that is another.
    struct CacheFolders {
        std::string dir;
        std::string fallback;  ///< "" when `dir` is the data folder's own
    };
    // The steps of `boot`, in their order.
    bool chooseCacheFolders(CacheFolders& cache, std::string& error);
    void setUpDirector();
    /// The window (or the headless screen), the platform and the sound.
    bool openScreen(std::string& error);
    void startServices();
    /// The game's files, the window's icon and the desktop host.
    void startHost(const CacheFolders& cache);
    void startGame();
    /// The crash report, made ready in reports/ (not for a replay).
    void armCrashReport();
    ReportNote reportNote(const char* why) const;
    /// F12 in the window: a report into reports/, and a box saying where it went.
    void reportOnKey();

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
        if (recorder_) {
            // A resize, whoever made it (the player, full screen, the window manager), reaches
            // the game as the frame sees the new size: recorded once, before that frame.
            const engine::Size pixels = engine::Director::instance().getWindowPixels();
            if (pixels.width != recordedSize_.width || pixels.height != recordedSize_.height) {
                recorder_->resize({pixels.width, pixels.height});
                recordedSize_ = pixels;
            }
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
    // The session's engine, its storage on the data folder: built when the data folder is
    // claimed (its writable path fixed then), dropped by ~Session in the order written there.
    std::unique_ptr<engine::Runtime> runtime_;
    bool savesFinished_ = false;
    uint64_t seed_;
    bool holdUnpack_;
    std::string outDir_;
    // Why no second copy can be kept out of the data folder, for the player ("" when it can).
    std::string lockNotice_;
    OutputBudget budget_;  ///< what a replay's files have taken of their caps
    int fps_;
    float frameSeconds_;
    // Every session's flight recorder: the --record recording when there is one (it keeps its
    // script in memory too), else one in memory only. The log's tail goes into its reports.
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<LogTail> logTail_;
    engine::Size recordedSize_;           ///< the window size the recorder last wrote
    std::unique_ptr<CrashReport> crash_;  ///< armed from the start to the end of the saves
    std::unique_ptr<engine::sdl::SdlWindow> window_;
    std::unique_ptr<engine::sdl::OffscreenCanvas> canvas_;
    desktop::DesktopHostBridge* bridge_ = nullptr;
    services::DesktopAdService* ads_ = nullptr;
};

}  // namespace melvane
