// Start-up: the design resolution and shape globals per window, the first-run defaults, what
// a later start leaves alone, the search paths, and the background / foreground hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GameApp.h"
#include "Globals.h"
#include "HostBridge.h"
#include "NativeInterface.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Action.h"
#include "engine/core/Log.h"
#include "engine/media/Audio.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/storage/PropertyList.h"
#include "services/AdService.h"
#include "services/Analytics.h"
#include "support/TempFolder.h"
#include "testSplash.h"

namespace fs = std::filesystem;

namespace {

// Services that write their calls into one shared list, so their order shows.
struct CallOrder {
    std::vector<std::string> calls;
};

// Replaces init() so that the call lands in the shared list; the base version is not called. The
// list is held by reference and must outlive the service, which StartupTest ensures by dropping
// its services in TearDown() while its own members still exist.
class OrderedAds : public services::RecordingAdService {
public:
    explicit OrderedAds(CallOrder& order) : order_(order) {}
    void init() override { order_.calls.push_back("ads.init"); }

private:
    CallOrder& order_;
};
class OrderedReview : public services::ReviewPrompt {
public:
    explicit OrderedReview(CallOrder& order) : order_(order) {}
    void init() override { order_.calls.push_back("review.init"); }

private:
    CallOrder& order_;
};
class OrderedAnalytics : public services::RecordingAnalytics {
public:
    explicit OrderedAnalytics(CallOrder& order) : order_(order) {}
    void init() override { order_.calls.push_back("analytics.init"); }
    void setUserProperty(const std::string& name, const std::string& value) override {
        // Name and value become one entry, so a single list comparison checks both along with
        // their place in the sequence.
        order_.calls.push_back("analytics.property " + name + "=" + value);
    }

private:
    CallOrder& order_;
};

// Reads the whole file in binary, so comparing two results compares the exact bytes. A path that
// cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh device: an empty data folder, a window of the given size, recording host and services.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { boot({1024, 768}); }
    void TearDown() override {
        // Taken down from the top: the app, then the bridge and services it uses, then the
        // headless driver and last the engine under it.
        GameApp::destroy();
        setHostBridge(nullptr);
        services::setAds(nullptr);
        services::setAnalytics(nullptr);
        services::setReviewPrompt(nullptr);
        runtime.reset();
        engine_.reset();
    }

    // The device's engine is built once on its data folder; a restart drops the memory copies.
    void boot(engine::Size window) {
        // Released before its successor is built; assigning the new one directly would have both
        // alive for a moment.
        runtime.reset();
        // Empty on the first boot alone. Later boots keep folder and engine, which is how files
        // survive a restart().
        if (dataDir.empty()) {
            dataDir = folder_.path();
            engine_ = testsupport::runtimeOn(dataDir);
        }
        runtime = std::make_unique<engine::HeadlessRuntime>(window);
        // Both stores read their files again, so a value that was set but never written is lost
        // here, as it would be with a real process. resetGlobals() below does the same for the
        // globals.
        engine::KeyValueStore::instance().reload();
        NativeInterface::reloadSavedGame();
        engine::AudioEngine::instance().reset();
        resetGlobals();
        // Cleared before the new services are installed, so the list covers this boot alone.
        order.calls.clear();
        services::setAds(std::make_unique<OrderedAds>(order));
        services::setReviewPrompt(std::make_unique<OrderedReview>(order));
        services::setAnalytics(std::make_unique<OrderedAnalytics>(order));
        auto bridge = std::make_unique<RecordingHostBridge>();
        bridge->cashPath = "/cache/melvane";
        // Each boot installs a new bridge and a new app, so host and app are set afresh; copies
        // kept from before a restart() must not be used.
        host = bridge.get();
        setHostBridge(std::move(bridge));
        app = &GameApp::create();
        // An empty scene keeps the splash and its timers out of the start-up checks.
        app->setFirstScene([] { return engine::Scene::create(); });
    }

    // A new process on the same device: memory copies dropped, the files kept.
    void restart(engine::Size window = {1024, 768}) { boot(window); }

    engine::KeyValueStore& store() { return engine::KeyValueStore::instance(); }

    testsupport::TempFolder folder_;
    std::unique_ptr<engine::Runtime> engine_;
    std::unique_ptr<engine::HeadlessRuntime> runtime;
    std::string dataDir;
    CallOrder order;
    RecordingHostBridge* host = nullptr;
    GameApp* app = nullptr;
};

}  // namespace

TEST_F(StartupTest, WindowShapeSetsDesignResolutionAndShapeGlobals) {
    struct Case {
        engine::Size window;
        engine::Size design;
        float i5Width;
        float i5Height;
    };
    // A window wider than it is high gets the 1024 x 768 design and 122 in I5Width; otherwise the
    // sides swap and the 122 moves to I5Height. The 2560 x 1600 row shows that the design does not
    // follow the window's aspect ratio, and 900 x 900 fails "wider than high".
    const Case cases[] = {
        {{1024, 768}, {1024, 768}, 122.f, 0.f},   // landscape
        {{2560, 1600}, {1024, 768}, 122.f, 0.f},  // landscape, another aspect
        {{768, 1024}, {768, 1024}, 0.f, 122.f},   // portrait
        {{900, 900}, {768, 1024}, 0.f, 122.f},    // square counts as portrait
    };
    for (const Case& c : cases) {
        // boot() resets the globals, so a shape value left by the previous row cannot satisfy this
        // one. The data folder stays, which makes the first row a first start and the others later
        // starts.
        boot(c.window);
        ASSERT_TRUE(app->applicationDidFinishLaunching());
        const auto& director = engine::Director::instance();
        EXPECT_EQ(director.getDesignSize(), c.design) << c.window.width << "x" << c.window.height;
        EXPECT_EQ(I5Width, c.i5Width) << c.window.width << "x" << c.window.height;
        EXPECT_EQ(I5Height, c.i5Height) << c.window.width << "x" << c.window.height;
        EXPECT_TRUE(isIphone);
    }
}

TEST_F(StartupTest, StartUpRunsItsStepsInOrder) {
    std::vector<std::string> views;
    // Records the requested name and builds no view; start-up is still expected to succeed.
    app->setRenderViewFactory([&](const std::string& name) { views.push_back(name); });
    // Has to exist before the launch call in order to catch the line checked below.
    engine::LogCapture log;
    ASSERT_TRUE(app->applicationDidFinishLaunching());

    EXPECT_EQ(order.calls, (std::vector<std::string>{"ads.init", "review.init", "analytics.init",
                                                     "analytics.property Melvane="}));
    EXPECT_EQ(views, std::vector<std::string>{"Pellacord"});
    // The list is compared whole, so even the second getCashPath request is part of the
    // expectation: adding or saving a host call during start-up means changing it here.
    EXPECT_EQ(host->calls,
              (std::vector<std::string>{"hideMoreButton", "getCashPath", "getCashPath"}));

    auto& files = engine::FileUtils::instance();
    // The order counts too: both cache folders stand ahead of the one in the writable folder.
    EXPECT_EQ(files.searchPaths(),
              (std::vector<std::string>{"/cache/melvane/", "/cache/melvane/Resources/",
                                        files.writablePath() + "Resources/"}));
    EXPECT_TRUE(log.contains("fullFileName1 = /cache/melvane/"));

    EXPECT_EQ(engine::AudioEngine::instance().currentMusic(), "bg.mp3");
    EXPECT_TRUE(engine::AudioEngine::instance().isMusicPlaying());
    // One sixtieth of a second as a float.
    EXPECT_FLOAT_EQ(engine::Director::instance().getFrameInterval(), 0.016666668f);
    EXPECT_NE(engine::Director::instance().getRunningScene(), nullptr);
}

TEST_F(StartupTest, HostWithItsOwnViewGetsNoNewOne) {
    int made = 0;
    // Says that the host already has a view, so the factory must not be called.
    app->setRenderViewReady(true);
    app->setRenderViewFactory([&](const std::string&) { ++made; });
    app->applicationDidFinishLaunching();
    EXPECT_EQ(made, 0);
}

TEST_F(StartupTest, FirstStartWritesTheDefaultsAndTheEconomy) {
    ASSERT_TRUE(app->applicationDidFinishLaunching());

    // Pins the sequence of the defaults table as well as its keys, so reordering the table fails
    // here too.
    const std::vector<std::string> expectedOrder = {"IasAppLoadeFirstTime", "maxBeeCanMove",
                                                    "beeMoveCount", "whichLavel", "layerSpeed"};
    std::vector<std::string> keys;
    for (const auto& d : GameApp::kFirstRunDefaults) keys.push_back(d.key);
    EXPECT_EQ(keys, expectedOrder);

    // Reading back from the file shows every value was flushed.
    store().reload();
    EXPECT_TRUE(store().getBool("IasAppLoadeFirstTime"));
    // The fallback of -1 tells a stored 0 from a key that was never written.
    EXPECT_EQ(store().getInt("maxBeeCanMove", -1), 0);
    EXPECT_EQ(store().getInt("beeMoveCount", -1), 0);
    EXPECT_EQ(store().getInt("whichLavel"), 1);
    EXPECT_FLOAT_EQ(store().getFloat("layerSpeed"), 1.0f);
    EXPECT_FLOAT_EQ(store().getFloat("ScaleRatio"), 1.0f);
    NativeInterface::reloadSavedGame();
    EXPECT_EQ(NativeInterface::GetCoin(), 0u);
    EXPECT_EQ(NativeInterface::GetJar(), 0u);
    for (int level = 1; level <= 30; ++level) {
        // Levels count from 1 and the table from 0, so level 3 is checked against
        // beePriceArray[2].
        EXPECT_EQ(NativeInterface::getBeePrice(level), beePriceArray[level - 1]) << level;
        EXPECT_EQ(NativeInterface::getBeePercentage(level), 15) << level;
    }
}

TEST_F(StartupTest, LaterStartChangesOnlyScaleRatio) {
    ASSERT_TRUE(app->applicationDidFinishLaunching());
    // A game in progress.
    NativeInterface::setCoin(123456);
    // The values differ from what a first start writes, for example 21 against 15 per cent and
    // level 6 against 1, so defaults written again would show up as a difference.
    NativeInterface::setJar(789);
    NativeInterface::setBeePrice(3, 99999);
    NativeInterface::setBeePercentage(3, 21);
    store().setInt("whichLavel", 6);
    store().setInt("maxBeeCanMove", 4);
    store().setFloat("layerSpeed", 1.5f);
    store().setInt("lastBee", 9);
    // Set away from 1.0 so that the restart visibly changes it back.
    store().setFloat("ScaleRatio", 0.75f);
    // Puts the values on disk before the snapshots are read and before restart() drops the copies
    // in memory.
    store().flush();
    const std::string savedBefore = readFile(NativeInterface::savedGamePath());
    auto storeBefore = engine::readPlistFile(store().filePath());
    ASSERT_TRUE(storeBefore);

    restart();
    ASSERT_TRUE(app->applicationDidFinishLaunching());

    EXPECT_EQ(readFile(NativeInterface::savedGamePath()), savedBefore);
    auto storeAfter = engine::readPlistFile(store().filePath());
    ASSERT_TRUE(storeAfter);
    ASSERT_EQ(storeAfter->count("ScaleRatio"), 1u);
    // ScaleRatio is the one key expected to change, from 0.75 to 1.0. It is checked by itself and
    // then erased from both maps, so comparing the remainder catches any other key that was added,
    // lost or altered.
    EXPECT_EQ((*storeAfter)["ScaleRatio"].number().value_or(0.0), 1.0);
    storeAfter->erase("ScaleRatio");
    storeBefore->erase("ScaleRatio");
    EXPECT_EQ(*storeAfter, *storeBefore);
    // boot() had reset the global, so 9 must have been read from the store during the launch.
    EXPECT_EQ(lastBee, 9);
}

TEST_F(StartupTest, LastBeeIsOneWhenNeverStored) {
    ASSERT_TRUE(app->applicationDidFinishLaunching());
    EXPECT_EQ(lastBee, 1);
}

TEST_F(StartupTest, BackgroundAndForegroundOnlyStopAndRestartTheLoop) {
    ASSERT_TRUE(app->applicationDidFinishLaunching());
    engine::Scene* scene = engine::Director::instance().getRunningScene();
    auto node = engine::Node::create();
    engine::Node* mover = scene->addChild(std::move(node));
    // One second of movement is far more than the frames run here: at 60 frames a second, 10
    // frames cover about 10 of the 60 units. The node is thus still moving when the loop stops and
    // has distance left when it resumes.
    mover->runAction(engine::moveBy(1.0f, {60.f, 0.f}));
    int updates = 0;
    // With an interval of 0 the callback runs on every frame, so updates counts the frames the
    // loop has processed.
    mover->schedule(
        "tick", [&](float) { ++updates; }, 0.f);
    runtime->stepFrames(10);
    const float xBefore = mover->getPositionX();
    const int updatesBefore = updates;
    // Totals taken just before the switch; equal totals afterwards show that going to the
    // background neither saves nor touches the audio.
    const auto writesBefore = engine::storageStats().writeCalls;
    const auto audioBefore = engine::AudioEngine::instance().recorded().size();

    app->applicationDidEnterBackground();
    // Thirty frames are requested while the loop is stopped, and neither the action nor the
    // callback may advance.
    runtime->stepFrames(30);
    EXPECT_EQ(mover->getPositionX(), xBefore);
    EXPECT_EQ(updates, updatesBefore);
    EXPECT_EQ(engine::storageStats().writeCalls, writesBefore);
    EXPECT_EQ(engine::AudioEngine::instance().recorded().size(), audioBefore);
    EXPECT_TRUE(engine::AudioEngine::instance().isMusicPlaying());
    EXPECT_EQ(engine::Director::instance().getRunningScene(), scene);

    app->applicationWillEnterForeground();
    runtime->stepFrames(1);
    EXPECT_GT(mover->getPositionX(), xBefore);
    // Exactly one more: the thirty frames spent in the background are not made up for.
    EXPECT_EQ(updates, updatesBefore + 1);
    EXPECT_EQ(engine::storageStats().writeCalls, writesBefore);
    EXPECT_EQ(engine::Director::instance().getRunningScene(), scene);
}

TEST(GameAppInstance, CreatingAgainReplacesTheEarlierApp) {
    GameApp& first = GameApp::create();
    // Set on the first app so that the false read from the second proves its state is not carried
    // over. The reference first must not be used once create() has run again.
    first.setRenderViewReady(true);
    GameApp& second = GameApp::create();
    EXPECT_EQ(GameApp::instance(), &second);
    EXPECT_FALSE(second.isRenderViewReady());
    GameApp::destroy();
    EXPECT_EQ(GameApp::instance(), nullptr);
}

TEST(GameAppSurface, AsksForEightBitColourDepthAndStencilWithoutMultisampling) {
    // Asked of a plain GameApp, without create() or a launch, so the attributes are available
    // before either.
    const GameApp::SurfaceAttributes s = GameApp().surfaceAttributes();
    EXPECT_EQ((std::vector<int>{s.redBits, s.greenBits, s.blueBits, s.alphaBits, s.depthBits,
                                s.stencilBits, s.multisamplingCount}),
              (std::vector<int>{8, 8, 8, 8, 24, 8, 0}));
}

TEST_F(StartupTest, FirstSceneIsTheSplash) {
    // Removes the empty scene set by boot(), so the launch falls back to the app's own first
    // scene.
    app->setFirstScene(nullptr);
    ASSERT_TRUE(app->applicationDidFinishLaunching());
    engine::Scene* scene = engine::Director::instance().getRunningScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->getChildrenCount(), 1u);
    EXPECT_NE(dynamic_cast<testSplash*>(scene->getChildren()[0].get()), nullptr);
}
