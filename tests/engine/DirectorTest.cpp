// The director: order of a frame, the render loop switch, fades between scenes, reset.
#include <gtest/gtest.h>

#include <thread>

#include "EngineFixture.h"
#include "engine/core/Action.h"
#include "engine/core/Platform.h"
#include "engine/core/Touch.h"
#include "engine/media/Audio.h"

namespace enginetest {
namespace {

using namespace engine;

// Drives the director singleton through the fixture's headless runtime, where time passes only
// when a test steps frames, so each count and position can be worked out exactly. The first tests
// share one string log between nodes, callbacks and a renderer to show the order inside a frame.
// The fade tests start from a transition their fixture has already begun, and the letterbox tests
// resize the window and follow points between window and design space. A renderer handed to the
// director is borrowed, so whoever installs one takes it out again before it dies.
class DirectorTest : public EngineTest {};

class FrameLogger : public Node {
public:
    // The log is borrowed and must outlive the last frame in which this node is updated.
    explicit FrameLogger(std::vector<std::string>* log) : log_(log) {}
    void update(float) override { log_->push_back("update"); }

private:
    std::vector<std::string>* log_;
};

class LoggingRenderer : public RecordingRenderer {
public:
    explicit LoggingRenderer(std::vector<std::string>* log) : log_(log) {}
    void beginFrame(Size s) override {
        // The base call keeps the inherited frame count going; the override only adds the log
        // entry.
        RecordingRenderer::beginFrame(s);
        log_->push_back("draw");
    }

private:
    std::vector<std::string>* log_;
};

TEST_F(DirectorTest, OneFrameRunsItsPartsInOrder) {
    std::vector<std::string> log;
    Node* n = scene->addChild(std::make_unique<FrameLogger>(&log));
    n->scheduleUpdate();
    // An interval of 0 makes the timer due on every frame, so the single step below is enough to
    // fire it.
    n->schedule(
        "timer", [&](float) { log.push_back("timer"); }, 0.f);
    n->runAction(callFunc([&] { log.push_back("action"); }));
    auto l = TouchListener::create();
    l->onBegan = [&](const Touch&) {
        log.push_back("touch");
        return true;
    };
    n->addTouchListener(std::move(l));
    bool destroyed = false;
    Probe* doomed = scene->addChild(std::make_unique<Probe>(&destroyed));
    doomed->runAction(callFunc([&] {
        doomed->removeFromParent();
        // The flag is read right after the removal, from inside the node's own action. It must
        // still be false here, because destruction waits until the frame no longer needs the node.
        log.push_back(destroyed ? "destroyed early" : "removed");
    }));
    LoggingRenderer renderer(&log);
    director().setRenderer(&renderer);
    // The touch is queued before the task, yet the expected log has the task first: the order
    // comes from the frame itself and not from the order of these calls.
    director().queueDesignTouch(TouchPhase::Began, {1, 1});
    director().runOnMainThread([&] { log.push_back("task"); });

    runtime.stepFrames(1);
    // The renderer is a local, so the director has to let go of it before the test body ends.
    director().setRenderer(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"task", "touch", "action", "removed", "update",
                                             "timer", "draw"}));
    EXPECT_TRUE(destroyed);
}

TEST_F(DirectorTest, StoppedLoopRunsNothingUntilRestarted) {
    Node* n = addBox(scene, {1, 1}, {0, 0});
    n->runAction(moveBy(1.f, {60, 0}));
    int calls = 0;
    n->schedule(
        "t", [&](float) { ++calls; }, 0.f);
    // Ten frames of 1/60 s move the box 10 of its 60 units, since the action covers 60 units in
    // one second.
    runtime.stepFrames(10);
    director().stopAnimation();
    // These hundred steps must leave frame count, total time, timer and action exactly where the
    // tenth frame left them.
    runtime.stepFrames(100);
    EXPECT_EQ(director().getFrameCount(), 10u);
    EXPECT_NEAR(director().getTotalTime(), 10.0 / 60.0, 1e-6);
    EXPECT_EQ(calls, 10);
    EXPECT_NEAR(n->getPositionX(), 10.f, 1e-3f);
    director().startAnimation();
    runtime.stepFrames(1);
    // One call more, not 101: frames stepped while the loop was stopped are not made up for later.
    EXPECT_EQ(calls, 11);
}

TEST_F(DirectorTest, TasksFromOtherThreadsRunAtTheStartOfTheNextFrame) {
    int ran = 0;
    std::thread worker([&] { director().runOnMainThread([&] { ++ran; }); });
    // Joining first means the task is surely queued, and that the plain int can be read here
    // without a lock. The count is still 0 because the worker only hands the task over; it runs
    // inside the next step.
    worker.join();
    EXPECT_EQ(ran, 0);
    runtime.stepFrames(1);
    EXPECT_EQ(ran, 1);
}

// Begins every test at the start of a one-second fade. Both scenes hold a node with a running
// move, so a position shows whether its scene is being stepped.
class FadeTest : public DirectorTest {
protected:
    FadeTest() {
        oldNode = scene->addChild(std::make_unique<Probe>(&oldDestroyed));
        oldNode->runAction(moveBy(10.f, {100, 0}));
        auto next = Scene::create();
        // The raw pointer is taken before ownership moves to the director, and serves later for
        // comparison.
        newScene = next.get();
        newNode = next->addChild(Node::create());
        newNode->runAction(moveBy(1.f, {60, 0}));
        auto l = TouchListener::create();
        l->onBegan = [this](const Touch&) {
            ++newTouches;
            return true;
        };
        newNode->addTouchListener(std::move(l));
        director().setRenderer(&renderer);
        director().replaceScene(std::move(next), 1.f, {10, 20, 30});
    }
    // The renderer is a member of this class and dies before the base fixture's runtime, so it is
    // taken out of the director here, while both still exist.
    ~FadeTest() override { director().setRenderer(nullptr); }

    bool oldDestroyed = false;
    Node* oldNode = nullptr;
    Scene* newScene = nullptr;
    Node* newNode = nullptr;
    int newTouches = 0;
    RecordingRenderer renderer;
};

TEST_F(FadeTest, NewSceneRunsAtOnceOldStopsAtOnceAndGoesWhenTheFadeEnds) {
    EXPECT_EQ(director().getRunningScene(), newScene);
    EXPECT_TRUE(director().isInTransition());
    EXPECT_TRUE(newNode->isRunning());
    EXPECT_FALSE(oldNode->isRunning());
    runtime.advance(0.5);
    EXPECT_NEAR(newNode->getPositionX(), 30.f, 1e-3f);
    // The comparison is exact: even one frame of the old move would have shifted the node by about
    // 0.17 units.
    EXPECT_EQ(oldNode->getPositionX(), 0.f);
    // 30 frames have run, so these bring the count to 59 of 60. The old scene must survive them
    // and go with the next one.
    runtime.stepFrames(29);
    EXPECT_FALSE(oldDestroyed);
    runtime.stepFrames(1);
    EXPECT_TRUE(oldDestroyed);
    EXPECT_FALSE(director().isInTransition());
}

TEST_F(FadeTest, TouchesReachTheNewSceneOnlyAfterTheFade) {
    runtime.tap({1, 1});
    runtime.advance(0.9);
    EXPECT_EQ(newTouches, 0);
    runtime.advance(0.1);
    runtime.tap({1, 1});
    // A count of 1 rather than 2 shows that the tap made during the fade was dropped, not kept for
    // later.
    EXPECT_EQ(newTouches, 1);
}

TEST_F(FadeTest, VeilRisesToFullAtTheHalfThenFalls) {
    runtime.advance(1.0);
    // One fill per frame for 60 frames makes the index a frame number: 0 is the clear start and 30
    // the half, where the veil is opaque and hides the change of scene.
    ASSERT_EQ(renderer.fills.size(), 60u);
    const auto& peak = renderer.fills[30];
    EXPECT_EQ(peak.color, (Color4B{10, 20, 30, 255}));
    EXPECT_EQ(renderer.fills[0].color.a, 0);
    EXPECT_LT(renderer.fills[15].color.a, 255);
    EXPECT_GT(renderer.fills[15].color.a, renderer.fills[5].color.a);
    EXPECT_LT(renderer.fills[45].color.a, peak.color.a);
    // The far corner is that of the design area, so the veil covers the whole view.
    EXPECT_EQ(peak.corners[2], (Vec2{1024, 768}));
    runtime.stepFrames(1);
    EXPECT_EQ(renderer.fills.size(), 60u) << "no veil once the fade is over";
}

TEST_F(FadeTest, ReplacingDuringAFadeCutsTheFirstFadeShort) {
    // No duration is given, so this change is immediate. The scene that was fading in becomes the
    // outgoing one and stops, and the first scene is released without waiting for the rest of its
    // second.
    director().replaceScene(Scene::create());
    EXPECT_FALSE(director().isInTransition());
    EXPECT_FALSE(newNode->isRunning());
    runtime.stepFrames(1);
    EXPECT_TRUE(oldDestroyed);
}

TEST_F(DirectorTest, ResetDestroysScenesAndForgetsEverything) {
    bool destroyed = false;
    Probe* p = scene->addChild(std::make_unique<Probe>(&destroyed));
    p->runAction(moveBy(1.f, {1, 0}));
    p->schedule(
        "t", [](float) { ADD_FAILURE() << "timer survived a reset"; }, 0.f);
    // A size other than the default is set so that the return to 1024 x 768 is a visible effect of
    // the reset.
    director().setDesignResolution({768, 1024});
    director().reset();
    // No frame is stepped before this check: a reset destroys the scene at once, unlike a removal,
    // which waits for the end of a frame.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(director().getRunningScene(), nullptr);
    EXPECT_EQ(director().getDesignSize(), (Size{1024, 768}));
    EXPECT_EQ(director().getFrameCount(), 0u);
    // Stepping with no running scene must work, and gives a surviving timer two chances to fail
    // the test.
    runtime.stepFrames(2);
}

TEST_F(DirectorTest, HeadlessRuntimeStartsWithAnEmptySoundRecord) {
    AudioEngine::instance().playEffect("btn.mp3");
    // Proves the record is filled first; otherwise the final check could pass without anything
    // being cleared.
    ASSERT_EQ(AudioEngine::instance().playedEffects(), std::vector<std::string>{"btn.mp3"});
    // Constructing another runtime is enough to clear the sound record, even while the fixture's
    // own is alive.
    HeadlessRuntime next;
    EXPECT_TRUE(AudioEngine::instance().recorded().empty());
}

TEST_F(DirectorTest, HeadlessRuntimeRecordsLinksAndMessageBoxes) {
    openUrl("https://example.org/melvane");
    messageBox("Saved", "Melvane");
    ASSERT_EQ(runtime.recorded().links.size(), 1u);
    EXPECT_EQ(runtime.recorded().links[0], "https://example.org/melvane");
    ASSERT_EQ(runtime.recorded().messageBoxes.size(), 1u);
    // The title is the second argument of the call, after the message.
    EXPECT_EQ(runtime.recorded().messageBoxes[0].title, "Melvane");
}

TEST_F(DirectorTest, AdvanceStepsWholeFrames) {
    runtime.advance(1.0);
    EXPECT_EQ(director().getFrameCount(), 60u);
    // A fraction of a frame is rounded up to a whole one, while an exact second gives 60 and not
    // 61.
    runtime.advance(0.001);
    EXPECT_EQ(director().getFrameCount(), 61u);
}

// The desktop's letterbox: the 4:3 view sits whole and centred in any window; the game is
// offered the box as its window, and touches map through the same box.
TEST_F(DirectorTest, LetterboxMapsTouchesThroughTheBoxAtEveryWindowShape) {
    // The box is worked out by hand. For 1920 x 1080 the full height allows a width of 1080 * 4/3
    // = 1440, leaving bars of (1920 - 1440) / 2 = 240. For 800 x 1000 the width limits it: 800 /
    // (4/3) = 600 high, with bars of 200.
    struct Case {
        Size window;
        Rect box;
    };
    for (const Case& c :
         {Case{{1024, 768}, {0, 0, 1024, 768}}, Case{{1920, 1080}, {240, 0, 1440, 1080}},
          Case{{800, 1000}, {0, 200, 800, 600}}}) {
        SCOPED_TRACE(c.window.width);
        // Each round starts from a clean director. This also destroys the fixture's scene, so its
        // pointer must not be used from here on; the local of the same name below hides it.
        director().reset();
        director().setLetterbox(4.f / 3.f);
        director().setWindowSize(c.window);
        director().setDesignResolution({1024, 768});
        EXPECT_EQ(director().getViewBox(), c.box);
        EXPECT_EQ(director().getWindowSize(), c.box.size);
        EXPECT_EQ(director().getWindowPixels(), c.window);

        const float left = c.box.origin.x, top = c.box.origin.y;
        const float right = left + c.box.size.width, bottom = top + c.box.size.height;
        auto near = [](Vec2 a, Vec2 b) {
            return std::abs(a.x - b.x) < 1e-3f && std::abs(a.y - b.y) < 1e-3f;
        };
        // View y runs down and design y runs up, so the box's top left is design (0, 768).
        EXPECT_TRUE(near(director().viewToDesign({left, top}), {0, 768}));
        EXPECT_TRUE(near(director().viewToDesign({right, bottom}), {1024, 0}));
        EXPECT_TRUE(
            near(director().viewToDesign({(left + right) / 2, (top + bottom) / 2}), {512, 384}));
        // In the 1920 x 1080 window this is (240 + 360, 1080 - 270) = (600, 810).
        EXPECT_TRUE(near(director().designToView({256, 192}),
                         {left + c.box.size.width / 4, bottom - c.box.size.height / 4}));
        // A press in a bar lands outside the design area, where nothing of the game is.
        const Vec2 inBar = director().viewToDesign({1, 1});
        // With side bars, x = 1 lies 239 pixels left of the box, which gives about -170 in design
        // units: points outside are not clamped.
        if (left > 0) {
            EXPECT_LT(inBar.x, 0.f);
        }
        if (top > 0) {
            EXPECT_GT(inBar.y, 768.f);
        }

        // A touch in window pixels reaches a listener at the design point it covers.
        auto scene = Scene::create();
        Vec2 received{-1, -1};
        auto listener = std::make_unique<TouchListener>();
        listener->onBegan = [&](const Touch& t) {
            received = t.location;
            return true;
        };
        scene->addTouchListener(std::move(listener));
        director().runScene(std::move(scene));
        // The point goes out to window pixels and comes back through the touch path. In the 800 x
        // 1000 window (100, 700) becomes (78.125, 253.125). The listener hears of it only when the
        // frame is stepped.
        director().queueTouch(TouchPhase::Began, director().designToView({100, 700}));
        director().stepFrame(1.f / 60.f);
        EXPECT_TRUE(near(received, {100, 700}));
    }
}

TEST_F(DirectorTest, WithoutALetterboxTheDesignStretchesToTheWholeWindow) {
    director().setWindowSize({800, 1000});
    director().setDesignResolution({768, 1024});
    EXPECT_EQ(director().getViewBox(), (Rect{0, 0, 800, 1000}));
    // Each axis scales by itself: 400 * 768 / 800 = 384, and the top edge of the window is design
    // y 1024.
    const Vec2 p = director().viewToDesign({400, 0});
    EXPECT_NEAR(p.x, 384.f, 1e-3f);
    EXPECT_NEAR(p.y, 1024.f, 1e-3f);
}

}  // namespace
}  // namespace enginetest
