#include "GameApp.h"

#include <string>
#include <vector>

#include "Globals.h"
#include "NativeInterface.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/media/Audio.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/storage/Storage.h"
#include "services/AdService.h"
#include "services/Analytics.h"
#include "testSplash.h"

namespace {

std::unique_ptr<GameApp>& appSlot() {
    static std::unique_ptr<GameApp> app;
    return app;
}

constexpr engine::Size kLandscapeDesign{1024.f, 768.f};
constexpr engine::Size kPortraitDesign{768.f, 1024.f};

}  // namespace

GameApp& GameApp::create() {
    // The old object goes first: only one may exist at a time.
    appSlot().reset();
    appSlot() = std::make_unique<GameApp>();
    return *appSlot();
}

GameApp* GameApp::instance() {
    return appSlot().get();
}

void GameApp::destroy() {
    appSlot().reset();
}

GameApp::GameApp() = default;
GameApp::~GameApp() = default;

bool GameApp::applicationDidFinishLaunching() {
    services::ads().init();
    services::reviewPrompt().init();
    services::analytics().init();
    services::analytics().setUserProperty("Melvane", "");

    if (!renderViewReady_) {
        if (viewFactory_) viewFactory_(kViewName);
        renderViewReady_ = true;
    }

    NativeInterface::hideMoreButton();

    engine::Director& director = engine::Director::instance();
    const engine::Size window = director.getWindowSize();
    const bool landscape = window.width > window.height;
    // Exact fit: the design area is stretched to the window on each axis.
    director.setDesignResolution(landscape ? kLandscapeDesign : kPortraitDesign);

    auto& store = engine::KeyValueStore::instance();
    store.setFloat("ScaleRatio", 1.0f);
    store.flush();

    if (!store.getBool("IasAppLoadeFirstTime", false)) writeFirstRunDefaults();

    engine::AudioEngine::instance().playMusic("bg.mp3", true);

    isIphone = true;
    if (landscape) {
        I5Width = kShapeInset;
    } else {
        I5Height = kShapeInset;
    }

    lastBee = store.getInt("lastBee", 1);
    store.flush();

    setSearchPaths();

    // There is no frame-statistics display to turn off in our engine.
    director.setFrameInterval(kFrameInterval);
    director.runScene(firstScene_ ? firstScene_() : testSplash::createScene());
    return true;
}

void GameApp::writeFirstRunDefaults() {
    // Two writes instead of seventy, the saved game first: a crash in between leaves the
    // first-run flag unset, so the next start writes everything again (one flag flushed ahead
    // of the prices would have left a game whose bees cost nothing).
    NativeInterface::SaveBatch batch;
    auto& store = engine::KeyValueStore::instance();
    for (const FirstRunDefault& entry : kFirstRunDefaults) {
        switch (entry.type) {
            case FirstRunDefault::Type::Bool:
                store.setBool(entry.key, entry.value != 0.0f);
                break;
            case FirstRunDefault::Type::Int:
                store.setInt(entry.key, static_cast<int>(entry.value));
                break;
            case FirstRunDefault::Type::Float:
                store.setFloat(entry.key, entry.value);
                break;
        }
        store.flush();
    }
    // Without the flag but with a saved game, this is not a first start: the key-value store
    // was lost (damaged with no good copy, or deleted). The coins, jars and prices are still
    // in the saved-game file, and zeroing them would lose the player's progress. Reading an
    // amount first lets a damaged saved game be set aside, so that it counts as none.
    (void)NativeInterface::GetCoin();
    // A saved game that is there but cannot be read counts too: the amounts in play came from
    // its backup, and zeroing them would show the player nothing of theirs.
    const bool keepEconomy =
        engine::FileUtils::instance().isFileExist(NativeInterface::savedGamePath()) ||
        engine::Storage::current().savedGame().refusedAtLoad();
    if (keepEconomy) {
        engine::log("Start-up: no first-start flag but a saved game exists; keeping its amounts");
    } else {
        NativeInterface::setCoin(0);
        NativeInterface::setJar(0);
    }
    for (int level = 1; level <= kBeeLevels; ++level) {
        if (!keepEconomy) {
            NativeInterface::setBeePrice(level, beePriceArray[static_cast<size_t>(level - 1)]);
        }
        NativeInterface::setBeePercentage(level, NativeInterface::kStartingPercentage);
    }
}

void GameApp::setSearchPaths() {
    // The host is asked twice, as the phone build always did; it answers the same both times.
    const std::string cache = NativeInterface::getCashPath();
    const std::string resources = NativeInterface::getCashPath() + "/Resources/";
    auto& files = engine::FileUtils::instance();
    files.setSearchPaths({cache, resources, files.writablePath() + "Resources/"});
    const std::vector<std::string>& paths = files.searchPaths();
    engine::log("fullFileName1 = %s", paths.empty() ? "" : paths.front().c_str());
}

void GameApp::applicationDidEnterBackground() {
    engine::Director::instance().stopAnimation();
    // A game in the background may be ended without notice: its saves go to the medium now.
    engine::FileUtils::instance().checkpoints().soon();
}

void GameApp::applicationWillEnterForeground() {
    engine::Director::instance().startAnimation();
}
