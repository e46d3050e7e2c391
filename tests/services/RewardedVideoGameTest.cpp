// The game scene with the desktop video: a boost is granted once, and only for a video the
// player watched to the end and then closed with the overlay's button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "GameApp.h"
#include "Globals.h"
#include "HostBridge.h"
#include "NativeInterface.h"
#include "PlayArea.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/media/Audio.h"
#include "engine/media/Sprite.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "services/Analytics.h"
#include "services/DesktopAdService.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Runs the real start-up of GameApp with PlayArea as first scene and a desktop video of 3 seconds.
// The cases tap a boost button, let some of the video pass, close it with tapClose() and read the
// result from the globals and the scene.
class RewardedVideoGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stores are reloaded first because the engine now sits on this test's own folder;
        // values held in memory from an earlier test would otherwise carry over. Services and host
        // bridge must be in place before the launch call, which already uses them.
        engine::KeyValueStore::instance().reload();
        NativeInterface::reloadSavedGame();
        engine::AudioEngine::instance().reset();
        resetGlobals();
        auto ads = std::make_unique<services::DesktopAdService>(3.0f);
        // The plain pointer is taken before the service is moved away; it serves the cases until
        // TearDown() replaces the service.
        video = ads.get();
        services::setAds(std::move(ads));
        services::setAnalytics(std::make_unique<services::RecordingAnalytics>());
        // The built content stands in for the host's unpacked cache.
        auto bridge = std::make_unique<RecordingHostBridge>();
        bridge->cashPath = MELVANE_TEST_CONTENT_DIR;
        setHostBridge(std::move(bridge));
        GameApp& app = GameApp::create();
        // Replaces the splash, so the game scene is there at once without an unzip report.
        app.setFirstScene([] { return PlayArea::createScene(); });
        ASSERT_TRUE(app.applicationDidFinishLaunching());
        engine::Scene* scene = engine::Director::instance().getRunningScene();
        play = dynamic_cast<PlayArea*>(scene->getChildren().front().get());
        ASSERT_NE(play, nullptr);
        runtime.stepFrames(1);
    }
    void TearDown() override {
        // The app and the director's state go before the bridge and the services, so that whatever
        // still runs during the reset finds them in place.
        GameApp::destroy();
        engine::Director::instance().reset();
        setHostBridge(nullptr);
        services::setAds(nullptr);
        services::setAnalytics(nullptr);
    }

    engine::Vec2 onScreen(const engine::Node* node) const {
        // A node's position is given in its parent's space, so the parent converts it; the node
        // must therefore have a parent.
        return node->getParent()->convertToWorldSpace(node->getPosition());
    }
    void tapClose() {
        const engine::Size design = engine::Director::instance().getDesignSize();
        // The button is reached 60 units in from the far edge on both axes: a 1024 x 768 design
        // gives (964, 708).
        runtime.tap({design.width - 60, design.height - 60});
    }

    testsupport::TempFolder folder_;
    std::unique_ptr<engine::Runtime> engine_ = testsupport::runtimeOn(folder_.path());
    engine::HeadlessRuntime runtime;
    services::DesktopAdService* video = nullptr;
    PlayArea* play = nullptr;
};

}  // namespace

TEST_F(RewardedVideoGameTest, WatchedVideoGrantsTheBoosterOnce) {
    runtime.tap(onScreen(play->boosterButton));
    ASSERT_TRUE(video->isShowing());
    EXPECT_EQ(engine::AudioEngine::instance().getMusicVolume(), 0.0f);
    // Just past the 3 seconds, so the video has ended but its overlay is still open.
    runtime.advance(3.1);
    EXPECT_EQ(speedBoost, 1u);  // nothing until the video is closed
    tapClose();
    EXPECT_FALSE(video->isShowing());
    EXPECT_EQ(speedBoost, 2u);
    // One here and zero after an early close: the count goes with a video watched to the end.
    EXPECT_EQ(video->cacheCalls(), 1);
    EXPECT_FALSE(Isrewarded);
}

TEST_F(RewardedVideoGameTest, VideoClosedEarlyGrantsNothing) {
    runtime.tap(onScreen(play->speedUpButton));
    ASSERT_TRUE(video->isShowing());
    // One second of three. The further second after closing gives a late grant time to show.
    runtime.advance(1.0);
    tapClose();
    EXPECT_FALSE(video->isShowing());
    runtime.advance(1.0);
    EXPECT_FALSE(play->speedUpActive);
    EXPECT_EQ(speedBoost, 1u);
    EXPECT_EQ(video->cacheCalls(), 0);
}

namespace {

// The order is that of the names in caseName(), which uses the value as an index; change both
// together.
enum class VideoOutcome { Watched, ClosedEarly, NoneAvailable };

struct MusicAfterVideoCase {
    VideoOutcome outcome;
    bool musicOn;
};

// Adds the parameter to the fixture and inherits its SetUp(), so each case starts from a freshly
// launched game.
class MusicAfterVideoTest : public RewardedVideoGameTest,
                            public ::testing::WithParamInterface<MusicAfterVideoCase> {};

std::string caseName(const ::testing::TestParamInfo<MusicAfterVideoCase>& info) {
    static const char* const kOutcomes[] = {"Watched", "ClosedEarly", "NoneAvailable"};
    // Test names must be unique and made of letters and digits, so the parts are joined without a
    // separator: {ClosedEarly, false} takes index 1 and becomes "ClosedEarlyMusicOff".
    return std::string(kOutcomes[static_cast<int>(info.param.outcome)]) +
           (info.param.musicOn ? "MusicOn" : "MusicOff");
}

}  // namespace

// However the video ends (or when there is none), the music plays at what its switch says.
TEST_P(MusicAfterVideoTest, MusicComesBackToItsSwitch) {
    const MusicAfterVideoCase c = GetParam();
    auto& audio = engine::AudioEngine::instance();
    isMusicOn = c.musicOn;
    // The switch global and the engine's volume are set as a pair, because no settings button is
    // tapped here to bring them into line.
    audio.setMusicVolume(c.musicOn ? 1.0f : 0.0f);
    // Must come before the tap, which is when the game asks for a video.
    video->setAvailable(c.outcome != VideoOutcome::NoneAvailable);

    runtime.tap(onScreen(play->boosterButton));
    if (c.outcome == VideoOutcome::NoneAvailable) {
        EXPECT_FALSE(video->isShowing());
    } else {
        ASSERT_TRUE(video->isShowing());
        EXPECT_EQ(audio.getMusicVolume(), 0.0f);
        runtime.advance(c.outcome == VideoOutcome::Watched ? 3.1 : 1.0);
        tapClose();
        ASSERT_FALSE(video->isShowing());
    }
    // Leaves the music half a second to return before its volume is compared with the switch.
    runtime.advance(0.5);
    EXPECT_EQ(audio.getMusicVolume(), c.musicOn ? 1.0f : 0.0f);
    // The boost starts at 1, so 2 means one grant and 1 means none, as when no video was
    // available.
    EXPECT_EQ(speedBoost, c.outcome == VideoOutcome::Watched ? 2u : 1u);
}

// Each outcome is paired with both switch positions, since a volume that always came back at 1
// would pass with music on alone.
INSTANTIATE_TEST_SUITE_P(Outcomes, MusicAfterVideoTest,
                         ::testing::Values(MusicAfterVideoCase{VideoOutcome::Watched, true},
                                           MusicAfterVideoCase{VideoOutcome::Watched, false},
                                           MusicAfterVideoCase{VideoOutcome::ClosedEarly, true},
                                           MusicAfterVideoCase{VideoOutcome::ClosedEarly, false},
                                           MusicAfterVideoCase{VideoOutcome::NoneAvailable, true},
                                           MusicAfterVideoCase{VideoOutcome::NoneAvailable, false}),
                         caseName);
