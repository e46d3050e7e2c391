// The desktop rewarded video: overlay, count-down, reward only at the end, the dismissal
// callbacks, and the game's grant-once protocol on top of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/backend/headless/HeadlessRuntime.h"
#include "services/DesktopAdService.h"

namespace {

// A listener that writes down the callbacks in order.
class Trail : public services::AdListener {
public:
    void adViewDidReceiveAd(const std::string& n) override { calls.push_back("receive " + n); }
    void adViewDidFailToReceiveAdWithError(const std::string& n, const std::string&) override {
        calls.push_back("fail " + n);
    }
    void adViewWillPresentScreen(const std::string& n) override { calls.push_back("present " + n); }
    void adViewDidDismissScreen(const std::string& n) override {
        calls.push_back("didDismiss " + n);
    }
    void adViewWillDismissScreen(const std::string& n) override {
        calls.push_back("willDismiss " + n);
    }
    void adViewWillLeaveApplication(const std::string& n) override {
        calls.push_back("leave " + n);
    }
    void reward(const std::string& n, const std::string&, double) override {
        calls.push_back("reward " + n);
    }
    // Each entry is a short verb, a space and the ad's name, so one comparison of this vector
    // checks which callbacks came, how often and in what order. The error text and the reward's
    // type and amount are dropped.
    std::vector<std::string> calls;
};

class DesktopAdServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The director takes ownership of the scene, so the raw pointer is taken before the move.
        // It is what the tests compare the overlay's parent with.
        auto s = engine::Scene::create();
        scene = s.get();
        engine::Director::instance().runScene(std::move(s));
        ads.init();
        ads.setListener(&trail);
    }

    engine::HeadlessRuntime runtime;
    engine::Scene* scene = nullptr;
    // The times in the tests are chosen around these two seconds: 1.0 is halfway, 1.5 is still too
    // early for a reward and 2.1 is just past the end.
    services::DesktopAdService ads{2.0f};
    Trail trail;
};

// The reward comes before both dismissal callbacks, so a listener already knows the result when
// the screen goes away.
const std::vector<std::string> kWatched = {"present rewarded", "reward rewarded",
                                           "willDismiss rewarded", "didDismiss rewarded"};
const std::vector<std::string> kClosedEarly = {"present rewarded", "willDismiss rewarded",
                                               "didDismiss rewarded"};

}  // namespace

TEST_F(DesktopAdServiceTest, VideoCoversTheSceneAndCountsDown) {
    ASSERT_TRUE(ads.isAvailable("rewarded"));
    ads.show("rewarded");
    ASSERT_TRUE(ads.isShowing());
    // A video on screen makes the service unavailable, even for the name that was available a
    // moment ago.
    EXPECT_FALSE(ads.isAvailable("rewarded"));
    EXPECT_EQ(ads.overlay()->getParent(), scene);
    EXPECT_EQ(scene->getChildByTag(services::DesktopAdService::kOverlayTag), ads.overlay());
    runtime.advance(1.0);
    EXPECT_NEAR(ads.secondsLeft(), 1.0f, 0.05f);
    EXPECT_EQ(trail.calls, std::vector<std::string>{"present rewarded"});
}

TEST_F(DesktopAdServiceTest, RewardOnlyWhenWatchedToTheEnd) {
    ads.show("rewarded");
    runtime.advance(2.1);
    // The reward is due when the count-down ends, not when the overlay is closed: at 2.1 s it is
    // already the last entry and no dismissal has followed.
    EXPECT_EQ(trail.calls.back(), "reward rewarded");
    EXPECT_TRUE(ads.isShowing());  // the player closes it
    ads.close();
    EXPECT_EQ(trail.calls, kWatched);
    EXPECT_FALSE(ads.isShowing());
    // isShowing() must be false at once, but the overlay node is given one frame to leave the
    // scene before it is looked up.
    runtime.stepFrames(1);
    EXPECT_EQ(scene->getChildByTag(services::DesktopAdService::kOverlayTag), nullptr);
    EXPECT_TRUE(ads.isAvailable("rewarded"));
}

TEST_F(DesktopAdServiceTest, ClosedEarlyGivesNoReward) {
    ads.show("rewarded");
    runtime.advance(1.5);
    ads.close();
    // 1.5 + 3.0 = 4.5 s is well past the end of the video, so a count-down that went on after the
    // close would show up here as a late reward.
    runtime.advance(3.0);
    EXPECT_EQ(trail.calls, kClosedEarly);
}

TEST_F(DesktopAdServiceTest, WatchPlaysToTheEndAndCloses) {
    ads.show("rewarded");
    // No time is advanced in this test: watch() itself brings the reward and both dismissals
    // before it returns.
    ads.watch();
    EXPECT_EQ(trail.calls, kWatched);
    // With no video showing, both calls must be silent. A repeated callback would make the trail
    // longer than kWatched.
    ads.watch();
    ads.close();
    EXPECT_EQ(trail.calls, kWatched);
}

TEST_F(DesktopAdServiceTest, CloseButtonClosesAndOtherTouchesAreSwallowed) {
    bool gameSawTouch = false;
    auto gameListener = engine::TouchListener::create();
    // The assignment also yields true, so this listener would claim any touch that reached it. It
    // joins the scene before the overlay does.
    gameListener->onBegan = [&](const engine::Touch&) { return gameSawTouch = true; };
    scene->addTouchListener(std::move(gameListener));

    ads.show("rewarded");
    runtime.tap({512, 384});
    EXPECT_FALSE(gameSawTouch);
    EXPECT_TRUE(ads.isShowing());
    const engine::Size design = engine::Director::instance().getDesignSize();
    // The button is 60 units in from the far edge on both axes, so in a 1024 by 768 design the tap
    // lands at (964, 708).
    runtime.tap({design.width - 60, design.height - 60});
    EXPECT_FALSE(ads.isShowing());
    EXPECT_EQ(trail.calls, kClosedEarly);
}

TEST_F(DesktopAdServiceTest, UnavailableServiceShowsNothing) {
    ads.setAvailable(false);
    EXPECT_FALSE(ads.isAvailable("rewarded"));
    // An unavailable video is ignored without a failure callback, so callers have to ask
    // isShowing() or isAvailable() to find out.
    ads.show("rewarded");
    EXPECT_FALSE(ads.isShowing());
    EXPECT_TRUE(trail.calls.empty());
}

TEST_F(DesktopAdServiceTest, SceneReplacedUnderTheVideoEndsIt) {
    ads.show("rewarded");
    engine::Director::instance().replaceScene(engine::Scene::create());
    runtime.stepFrames(2);
    EXPECT_FALSE(ads.isShowing());
    ads.close();  // nothing left to close
    // Neither dismissal callback comes when the scene is replaced, so a listener that waits for
    // one to tidy up gets nothing in this case.
    EXPECT_EQ(trail.calls, std::vector<std::string>{"present rewarded"});
}
