// The phone's session: SDL's Java side calls SDL_main on a thread of its own once the
// activity has its surface, and this runs the game there as the desktop window does (the
// same window, loop, lifecycle watch, renderer and audio), with the files folder the system
// gives. SDL's finger events are the touches; on a phone SDL picks its GLES2 renderer.
#include <jni.h>

#include <SDL.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "GameApp.h"
#include "Globals.h"
#include "NativeInterface.h"
#include "engine/backend/sdl/SdlAudio.h"
#include "engine/backend/sdl/SdlPlatform.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/backend/sdl/WindowLoop.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Platform.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/media/Audio.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/Storage.h"
#include "host/jni/PhonePlatform.h"
#include "services/AdService.h"
#include "services/Analytics.h"
#include "services/DesktopAdService.h"
#include "services/LoggingAnalytics.h"

namespace jnihost {
namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr const char* kTitle = "Melvane";
constexpr const char* kCannotSave =
    "Melvane cannot save your progress on this device, so it does not start. Free some "
    "storage space, then start it again.";
constexpr const char* kAlreadyRunning = "Melvane is already running.";
constexpr const char* kNoWindow = "Melvane cannot draw on this device's screen.";

// What the phone host lends the game for a start, ended by the runtime between its director
// and its storage (engine/core/Runtime.h): the ad service goes back to the recorder, so that
// nothing reaches a listener of the scenes that are gone.
class PhoneHostParts : public engine::Runtime::HostParts {
public:
    ~PhoneHostParts() override { services::setAds(nullptr); }
};

/// Everything one start owns. The GameApp is not: it was made when the library was loaded and
/// lives as long as the process.
class PhoneSession {
public:
    /// The order, written once: the last checkpoint (what the session saved is on the medium
    /// before SDL_main returns: the system may end the process right after); the runtime in
    /// its own order (engine/core/Runtime.h), the host's parts inside it; the window and SDL
    /// last, once the director that drew on it and the sound that played through SDL are gone.
    ~PhoneSession() {
        if (runtime_) {
            for (const std::string& path : runtime_->storage().finishSession()) {
                engine::log("storage: the changes of this session to %s could not be saved",
                            path.c_str());
            }
        }
        runtime_.reset();
        window_.reset();
        SDL_Quit();
    }

    /// False once the start is refused: the reason is logged and shown.
    bool start();
    void run();

private:
    bool refuse(const char* message) {
        phoneMessageBox(kTitle, message);
        return false;
    }

    std::unique_ptr<engine::Runtime> runtime_;
    std::unique_ptr<engine::sdl::SdlWindow> window_;
};

bool PhoneSession::start() {
    // The game saves as it is played: without a folder it can keep, it does not start at all,
    // rather than play a game that is lost when the app closes.
    std::string why;
    const std::string folder = phoneFilesFolder(why);
    if (folder.empty()) {
        engine::log(
            "storage: the system gave no files folder (%s); nothing could be saved, so "
            "the game does not start",
            why.c_str());
        return refuse(kCannotSave);
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        engine::log(
            "storage: the files folder %s cannot be used (%s); nothing could be saved, "
            "so the game does not start",
            folder.c_str(), ec ? ec.message().c_str() : "not a folder");
        return refuse(kCannotSave);
    }
    engine::Storage::Options options;
    options.writablePath = folder;
    runtime_ = std::make_unique<engine::Runtime>(std::move(options));
    runtime_->setHostParts(std::make_unique<PhoneHostParts>());
    // A system that killed the app mid-save left temporaries: swept once the lock is held.
    switch (runtime_->storage().claimDataFolder(why)) {
        case engine::DataFolderLock::Outcome::Held:
            break;
        case engine::DataFolderLock::Outcome::HeldByOther:
            engine::log("storage: another process holds %s; nothing was changed", folder.c_str());
            return refuse(kAlreadyRunning);
        case engine::DataFolderLock::Outcome::Unavailable:
            // The app's own folder takes no lock file: it would take no save either.
            engine::log("storage: %s; nothing could be saved, so the game does not start",
                        why.c_str());
            return refuse(kCannotSave);
        case engine::DataFolderLock::Outcome::Unguarded:
            // It saves; only a second copy cannot be kept out. Said once, and played on.
            phoneMessageBox(kTitle, why);
            break;
    }
    engine::log("storage: saving in %s", runtime_->storage().fileUtils().writablePath().c_str());

    const auto seed = static_cast<uint64_t>(std::random_device{}());
    engine::seedRandom(seed);
    engine::log("seed %llu", static_cast<unsigned long long>(seed));
    engine::Director& director = engine::Director::instance();
    director.reset();
    director.setLetterbox(0.f);  // the phone's exact fit: the whole screen, stretched
    resetGlobals();
    // What the game plays from is what the folder holds now, read once.
    runtime_->storage().readSavedFiles();

    // On a phone SDL makes the window the size of the screen, whatever is asked.
    std::string error;
    window_ = engine::sdl::SdlWindow::open(kTitle, 1024, 768, &error);
    if (!window_) {
        engine::log("phone: %s; the game does not start", error.c_str());
        return refuse(kNoWindow);
    }
    window_->setHooks({[] {
                           if (GameApp* app = GameApp::instance()) {
                               app->applicationDidEnterBackground();
                           }
                       },
                       [] {
                           if (GameApp* app = GameApp::instance()) {
                               app->applicationWillEnterForeground();
                           }
                       }});
    engine::setPlatform(std::make_unique<engine::sdl::SdlPlatform>(window_->sdlWindow()));
    engine::AudioEngine::instance().setBackend(std::make_unique<engine::sdl::SdlAudio>());
    engine::AudioEngine::instance().reset();

    auto ads = std::make_unique<services::DesktopAdService>();
    services::setAds(std::move(ads));
    services::setAnalytics(std::make_unique<services::LoggingAnalytics>());
    services::setReviewPrompt(std::make_unique<services::LoggingReviewPrompt>());

    GameApp* app = GameApp::instance();
    if (!app) app = &GameApp::create();  // the library was loaded without JNI_OnLoad
    app->setRenderViewReady(true);
    app->applicationDidFinishLaunching();
    return true;
}

void PhoneSession::run() {
    engine::sdl::WindowLoopHooks hooks;
    hooks.step = [] {
        engine::Director::instance().stepFrame(static_cast<float>(kFrameSeconds));
        return true;
    };
    engine::sdl::runWindowLoop(*window_, kFrameSeconds, hooks);
}

}  // namespace

int runPhoneSession() {
    engine::log("phone: the session starts");
    int status = 1;
    {
        PhoneSession session;
        if (session.start()) {
            session.run();
            status = 0;
        }
    }
    engine::log("phone: the session ended");
    return status;
}

}  // namespace jnihost

// SDL's Java side looks this name up in the library and calls it on its own thread.
extern "C" JNIEXPORT int SDL_main(int, char*[]) {
    return jnihost::runPhoneSession();
}

#ifndef __ANDROID__
// Off the phone, the Java stand-in (org.vantrel.cpp.PhoneSystem) plays SDL's Java side and
// calls this from the thread it starts; on a phone SDL's own library has the entry that does.
extern "C" JNIEXPORT jint JNICALL Java_org_vantrel_cpp_PhoneSystem_nativeRunMain(JNIEnv*, jclass) {
    char name[] = "melvane";
    char* argv[] = {name, nullptr};
    return SDL_main(1, argv);
}
#endif
