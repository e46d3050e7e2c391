/*
 * Follows the two screens before the game by the engine's clock: the splash, which asks the host
 * for the archive and waits for its report, and the title, which fills its bar and fades into the
 * game scene. Both fixtures start their scene with run(), which notes the time, so advanceTo()
 * counts from the scene's start while runtime().advance() counts from now. Deadlines are bracketed
 * by a frame or two, since time moves in whole frames.
 */
#include <gtest/gtest.h>

#include "BuildSettings.h"
#include "HostBridge.h"
#include "MainScreen.h"
#include "ScreenTest.h"
#include "engine/media/ProgressBar.h"
#include "testSplash.h"

namespace {

using screentest::ScreenTest;

constexpr double kFrame = engine::HeadlessRuntime::kFrameSeconds;

class Splash : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        run(testSplash::createScene());
    }
    // The screen is told by the type of the running scene's first child; front() gives null for
    // another type.
    bool onSplash() { return front<testSplash>() != nullptr; }
    bool onTitle() { return front<MainScreen>() != nullptr; }
};

TEST_F(Splash, AsksForTheArchiveOnceAfterOneAndAHalfSecondsWithTheBuildCredential) {
    advanceTo(1.5 - 2 * kFrame);
    EXPECT_TRUE(host_->credentials.empty());
    advanceTo(1.5 + kFrame);
    ASSERT_EQ(host_->credentials.size(), 1u);
    EXPECT_EQ(host_->credentials[0], archiveCredential());
    // Five more seconds would reveal a second request.
    runtime().advance(5.0);
    EXPECT_EQ(host_->credentials.size(), 1u);
    EXPECT_TRUE(analytics_->screens.empty());  // the splash reports no screen
}

TEST_F(Splash, ShowsTheTitleTwoTenthsOfASecondAfterTheSuccessReport) {
    advanceTo(2.0);
    nativeUnzipCallBack(true);
    const double reported = director().getTotalTime();
    runtime().advance(0.2 - kFrame);
    EXPECT_TRUE(onSplash());
    // Counted again from the report, not added to the first step, so frame rounding in that step
    // cannot shift the deadline.
    runtime().advance(reported + 0.2 + kFrame - director().getTotalTime());
    EXPECT_TRUE(onTitle()) << "0.2 s plus at most one frame";
    EXPECT_EQ(zipFlag.load(), 0);
}

TEST_F(Splash, AFailureReportKeepsTheSplashAndShowsTheMessage) {
    runtime().advance(2.0);
    nativeUnzipCallBack(false);
    // Far longer than the 0.2 s a success needs, so neither a late title nor a repeated request
    // could go unnoticed.
    runtime().advance(30.0);
    EXPECT_TRUE(onSplash());
    ASSERT_EQ(runtime().recorded().messageBoxes.size(), 1u);
    EXPECT_EQ(runtime().recorded().messageBoxes[0].message, kUnzipFailedMessage);
    EXPECT_EQ(host_->credentials.size(), 1u);  // nothing retries
}

TEST_F(Splash, TouchesChangeNothing) {
    runtime().tap({512, 384});
    runtime().drag({100, 100}, {900, 700});
    // These three seconds pass the request at 1.5 s, so the last tap comes after it; one
    // credential means that no touch caused another request.
    runtime().advance(3.0);
    runtime().tap({10, 10});
    EXPECT_TRUE(onSplash());
    EXPECT_EQ(host_->credentials.size(), 1u);
    EXPECT_TRUE(effects().empty());
    EXPECT_TRUE(runtime().recorded().links.empty());
}

class Title : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        run(MainScreen::createScene());
        title_ = front<MainScreen>();
        // A fatal failure in SetUp() keeps the test body from running, so the cases use title_
        // without checking it.
        ASSERT_NE(title_, nullptr);
    }
    MainScreen* title_ = nullptr;
};

TEST_F(Title, FillsTheBarInElevenSecondsFadesAtTwelveAndShowsTheGameAtThirteen) {
    engine::ProgressBar* bar = title_->loadingBar();
    advanceTo(11.0 - 2 * kFrame);
    EXPECT_LT(bar->getPercentage(), 100.f);
    advanceTo(11.0 + kFrame);
    EXPECT_FLOAT_EQ(bar->getPercentage(), 100.f);
    // The full bar rests for a second before the fade starts at 12 s; the fade then lasts until 13
    // s.
    advanceTo(12.0 - 2 * kFrame);
    EXPECT_FLOAT_EQ(bar->getPercentage(), 100.f);
    EXPECT_FALSE(director().isInTransition());
    EXPECT_NE(front<MainScreen>(), nullptr);
    advanceTo(12.0 + kFrame);
    EXPECT_TRUE(director().isInTransition());
    advanceTo(13.0 - 2 * kFrame);
    EXPECT_TRUE(director().isInTransition());
    advanceTo(13.0 + 2 * kFrame);
    EXPECT_FALSE(director().isInTransition());
    EXPECT_NE(front<PlayArea>(), nullptr);
}

TEST_F(Title, ReportsItselfPlaysTheBeeAndIsNarrowedOnEveryDevice) {
    EXPECT_EQ(analytics_->screens, (std::vector<std::string>{"MainScreen"}));
    EXPECT_EQ(effects(), (std::vector<std::string>{"bee.mp3"}));
    EXPECT_FLOAT_EQ(title_->getScaleX(), 0.8f);
    EXPECT_FLOAT_EQ(title_->getScaleY(), 1.0f);
}

TEST_F(Title, TouchesChangeNothing) {
    runtime().tap({512, 384});
    runtime().drag({323, 280}, {715, 280});
    // At 11.8 s the bar is full but the fade is not yet due, so this tap would expose a touch that
    // skips the wait.
    advanceTo(11.8);
    runtime().tap({512, 279});
    EXPECT_NE(front<MainScreen>(), nullptr);
    EXPECT_FALSE(director().isInTransition());
    EXPECT_EQ(effects(), (std::vector<std::string>{"bee.mp3"}));
}

}  // namespace
