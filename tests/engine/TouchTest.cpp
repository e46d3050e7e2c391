// Touch dispatch: front-most first, claiming, swallowing, the global switch.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/core/Touch.h"

namespace enginetest {
namespace {

using namespace engine;

class TouchTest : public EngineTest {
protected:
    // Tests fill this by position: {} claims without swallowing, {false} declines, {false, true}
    // declines yet asks to swallow.
    struct Behaviour {
        bool claims = true;
        bool swallows = false;
    };
    // Listens on `node` and logs "<name> <phase>" for every event it receives.
    TouchListener* listen(Node* node, const std::string& name, Behaviour behaviour) {
        auto l = TouchListener::create();
        l->swallowTouches = behaviour.swallows;
        // name and behaviour are captured by value because the callbacks run after listen has
        // returned and its arguments are gone.
        l->onBegan = [this, name, behaviour](const Touch&) {
            log.push_back(name + " began");
            return behaviour.claims;
        };
        l->onMoved = [this, name](const Touch&) { log.push_back(name + " moved"); };
        l->onEnded = [this, name](const Touch&) { log.push_back(name + " ended"); };
        l->onCancelled = [this, name](const Touch&) { log.push_back(name + " cancelled"); };
        // The listener is handed to the node here; the returned pointer lets a test change it
        // later, as with enabled.
        return node->addTouchListener(std::move(l));
    }
    // Both boxes cover the same square, so a touch at (10, 10) hits both and only z decides who is
    // asked first.
    Node* back = addBox(scene, {100, 100}, {0, 0}, 0);
    Node* front = addBox(scene, {100, 100}, {0, 0}, 1);
    std::vector<std::string> log;
    using Log = std::vector<std::string>;
};

TEST_F(TouchTest, FrontMostIsAskedFirstAndClaimersGetMovesAndTheEnd) {
    listen(back, "back", {});
    listen(front, "front", {});
    runtime.touchDown({10, 10});
    runtime.touchMove({20, 10});
    runtime.touchUp({20, 10});
    EXPECT_EQ(log, (Log{"front began", "back began", "front moved", "back moved", "front ended",
                        "back ended"}));
}

TEST_F(TouchTest, SwallowingClaimerStopsTheTouchFromReachingLowerListeners) {
    listen(back, "back", {});
    listen(front, "front", {true, true});
    runtime.tap({10, 10});
    EXPECT_EQ(log, (Log{"front began", "front ended"}));
}

TEST_F(TouchTest, NonClaimingFrontListenerLetsTheTouchThrough) {
    listen(back, "back", {});
    // swallows is set but has no effect without a claim: back still gets the touch, and front
    // hears nothing after its began.
    listen(front, "front", {false, true});
    runtime.tap({10, 10});
    EXPECT_EQ(log, (Log{"front began", "back began", "back ended"}));
}

TEST_F(TouchTest, OrderFollowsDrawingReversed) {
    // A node's z < 0 children are drawn behind it, so they are asked after it.
    Node* parent = addBox(scene, {10, 10}, {0, 0}, 2);
    Node* under = addBox(parent, {10, 10}, {0, 0}, -1);
    Node* over = addBox(parent, {10, 10}, {0, 0}, 0);
    Node* later = addBox(scene, {10, 10}, {0, 0}, 2);  // same z, inserted later: in front
    // All five decline, so the touch goes on to the last one and the log shows the full order.
    listen(under, "under", {false});
    listen(parent, "parent", {false});
    listen(over, "over", {false});
    listen(later, "later", {false});
    listen(front, "front", {false});
    runtime.touchDown({1, 1});
    // Drawing goes front (z 1), under, parent, over, later; the log has to be that list backwards.
    EXPECT_EQ(log,
              (Log{"later began", "over began", "parent began", "under began", "front began"}));
}

TEST_F(TouchTest, GlobalSwitchStopsEverythingAndCancelsATouchInFlight) {
    listen(front, "front", {});
    TouchDispatcher& d = director().getTouchDispatcher();
    runtime.touchDown({10, 10});
    // The held touch ends as cancelled, and the move, the up and the new tap that follow add
    // nothing to the log.
    d.setEnabled(false);
    runtime.touchMove({12, 10});
    runtime.touchUp({12, 10});
    runtime.tap({10, 10});
    EXPECT_EQ(log, (Log{"front began", "front cancelled"}));
    d.setEnabled(true);
    log.clear();
    runtime.tap({10, 10});
    EXPECT_EQ(log, (Log{"front began", "front ended"}));
}

TEST_F(TouchTest, PausedRemovedAndDisabledListenersAreSkipped) {
    listen(back, "back", {});
    TouchListener* fl = listen(front, "front", {});
    Node* gone = addBox(scene, {10, 10}, {0, 0}, 5);
    listen(gone, "gone", {});
    gone->removeFromParent();
    front->pause();
    runtime.tap({10, 10});
    EXPECT_EQ(log, (Log{"back began", "back ended"}));
    front->resume();
    // front is resumed first, so here the listener's own flag is the only thing keeping it silent.
    fl->enabled = false;
    log.clear();
    runtime.tap({10, 10});
    EXPECT_EQ(log, (Log{"back began", "back ended"}));
}

TEST_F(TouchTest, LocationsAreInDesignUnitsWithStartAndPrevious) {
    std::vector<Touch> seen;
    auto l = TouchListener::create();
    l->onBegan = [&](const Touch& t) {
        seen.push_back(t);
        return true;
    };
    l->onMoved = [&](const Touch& t) { seen.push_back(t); };
    front->addTouchListener(std::move(l));
    director().setWindowSize({512, 384});
    // Window pixels count down from the top and this window is half the design width: x 10 becomes
    // 20, and y 384, the bottom edge, becomes 0. touchMove takes design units directly.
    runtime.touchDownPixels({10, 384});
    runtime.touchMove({40, 50});
    runtime.touchMove({60, 70});
    // One began and two moves: the start stays at the first point while previous moves on to that
    // of the event before.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].location, (Vec2{20, 0}));
    EXPECT_EQ(seen[2].startLocation, (Vec2{20, 0}));
    EXPECT_EQ(seen[2].previousLocation, (Vec2{40, 50}));
    EXPECT_EQ(seen[2].location, (Vec2{60, 70}));
}

TEST_F(TouchTest, UnclaimedTouchSendsNoMovesOrEnd) {
    listen(front, "front", {false});
    runtime.drag({0, 0}, {50, 50}, 0.1f);
    EXPECT_EQ(log, (Log{"front began"}));
}

}  // namespace
}  // namespace enginetest
