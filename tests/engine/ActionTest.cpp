// Actions as the game sees them: timing, end values, composites, easing and the speed wrapper.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "EngineFixture.h"
#include "engine/core/Action.h"

namespace enginetest {
namespace {

using namespace engine;

// The length of one headless frame, for actions that must last exactly a frame.
constexpr float kFrame = HeadlessRuntime::kFrameSeconds;

class ActionTest : public EngineTest {
protected:
    // This initializer runs after the EngineTest constructor but before SetUp, so scene must be
    // ready by the end of that constructor.
    Node* node = addBox(scene, {10, 10}, {0, 0});
};

// moveTo also drives the depth, from its value at the start down to 0. After 15 of 60 frames, t is
// 0.25, the depth 0.75 and x 25.
TEST_F(ActionTest, MoveToBringsDepthLinearlyToZero) {
    node->setPositionZ(1.f);
    node->runAction(moveTo(1.f, {100, 40}));
    for (int frame = 1; frame <= 60; ++frame) {
        runtime.stepFrames(1);
        float t = frame / 60.f;
        ASSERT_NEAR(node->getPositionZ(), 1.f - t, 1e-4f) << "frame " << frame;
        ASSERT_NEAR(node->getPositionX(), 100.f * t, 1e-3f) << "frame " << frame;
    }
    // Compared exactly: the last frame must set the end values themselves, not a sum of steps with
    // its rounding error.
    EXPECT_EQ(node->getPositionZ(), 0.f);
    EXPECT_EQ(node->getPosition(), (Vec2{100, 40}));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

// The collection marks a delivered lap by setting the depth in the middle of a move; the mark
// must last to the end of that move and fade over the next one, or a bee delivers every frame.
TEST_F(ActionTest, DepthSetDuringAMoveToLastsUntilTheNextMoveBringsItBack) {
    node->runAction(sequence(moveTo(0.5f, {50, 0}), moveTo(0.5f, {100, 0})));
    runtime.stepFrames(10);
    node->setPositionZ(1.f);
    runtime.stepFrames(19);  // up to the last frame of the first move
    EXPECT_EQ(node->getPositionZ(), 1.f);
    // Frame 30 ends the first move and the next 15 are half of the second, which took depth 1 as
    // its start, so 0.5 is left.
    runtime.stepFrames(16);
    EXPECT_NEAR(node->getPositionZ(), 0.5f, 1e-4f);
    runtime.stepFrames(15);
    EXPECT_EQ(node->getPositionZ(), 0.f);
    EXPECT_EQ(node->getPosition(), (Vec2{100, 0}));
}

// The counterpart of moveTo: a relative move must not clear a depth that was set before it.
TEST_F(ActionTest, MoveByLeavesDepthAlone) {
    node->setPositionZ(1.f);
    node->runAction(moveBy(0.5f, {30, 0}));
    runtime.advance(1.0);
    EXPECT_EQ(node->getPositionZ(), 1.f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 30.f);
}

TEST_F(ActionTest, IntervalActionFinishesOnTheFrameItsDurationIsReached) {
    bool called = false;
    node->runAction(sequence(delayTime(1.f), callFunc([&] { called = true; })));
    // 60 frames make 1 s. Rounding in the summed frame times must bring the end neither to frame
    // 59 nor to frame 61.
    runtime.stepFrames(59);
    EXPECT_FALSE(called);
    runtime.stepFrames(1);
    EXPECT_TRUE(called);
}

TEST_F(ActionTest, InstantActionActsOnTheFirstFrameAfterItStarts) {
    node->runAction(place({7, 8}));
    // runAction just registers the action; even an instant one waits for the next frame.
    EXPECT_EQ(node->getPosition(), (Vec2{0, 0}));
    runtime.stepFrames(1);
    EXPECT_EQ(node->getPosition(), (Vec2{7, 8}));
}

TEST_F(ActionTest, SequenceCarriesLeftOverTimeIntoTheNextPart) {
    node->runAction(sequence(delayTime(0.25f), moveBy(0.5f, {100, 0})));
    // The delay uses 0.25 s of the 0.3 s, and the other 0.05 s is a tenth of the move, so x is 10.
    // Without the carry each part would start a little late and a long sequence would lag.
    director().stepFrame(0.3f);
    // 0.05 s of the frame went into the move.
    EXPECT_NEAR(node->getPositionX(), 10.f, 1e-3f);
    // Exactly what is left of the move, which must end and be removed in this same frame.
    director().stepFrame(0.45f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, SpawnLastsAsLongAsItsLongestPart) {
    node->runAction(spawn(moveBy(0.5f, {50, 0}), rotateBy(1.f, 90.f)));
    runtime.advance(0.5);
    EXPECT_FLOAT_EQ(node->getPositionX(), 50.f);
    // The move is over but the rotation is not, so the spawn still counts as one running action.
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    runtime.advance(0.5);
    EXPECT_FLOAT_EQ(node->getRotation(), 90.f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, SpeedFactorChangedMidRunChangesTheRemainingDuration) {
    // runAction keeps ownership and returns a plain pointer, which is used here while the action
    // is still running.
    Action* fast = node->runAction(speed(moveBy(2.f, {120, 0}), 1.f));
    runtime.advance(1.0);
    EXPECT_NEAR(node->getPositionX(), 60.f, 1e-3f);
    // Twice as fast: the second half of the move takes 0.5 s instead of 1 s.
    static_cast<SpeedAction*>(fast)->setSpeed(2.f);
    // 29 frames at factor 2 cover 58/60 of the second that is left, so x is 118 and the action
    // still runs; the next frame finishes it.
    runtime.stepFrames(29);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    EXPECT_NEAR(node->getPositionX(), 60.f + 60.f * 29.f / 30.f, 1e-3f);
    runtime.stepFrames(1);
    EXPECT_FLOAT_EQ(node->getPositionX(), 120.f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, RepeatOfTheLargestCountKeepsRunning) {
    int calls = 0;
    Action* a = node->runAction(
        repeat(sequence(delayTime(kFrame), callFunc([&] { ++calls; })), 4294967295u));
    // 4294967295 rounds of 1/60 s are about 71.6 million seconds, so the count must not turn
    // negative or wrap on its way into the duration.
    EXPECT_GT(a->duration(), 7e7f);
    runtime.stepFrames(10);
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
}

TEST_F(ActionTest, RepeatRunsExactlyItsCountAndAnInstantInnerOncePerFrame) {
    int calls = 0;
    node->runAction(repeat(callFunc([&] { ++calls; }), 3));
    // An inner action without duration uses no time, so the repeat takes one round per frame and
    // not all three at once.
    runtime.stepFrames(1);
    EXPECT_EQ(calls, 1);
    // More frames than the two rounds left, to show that the count is not exceeded.
    runtime.stepFrames(5);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);

    // The largest count with an instant inner must not spin inside one frame.
    int many = 0;
    node->runAction(repeat(callFunc([&] { ++many; }), 4294967295u));
    runtime.stepFrames(4);
    EXPECT_EQ(many, 4);
}

TEST_F(ActionTest, RepeatForeverOfInstantStepsRunsOncePerFrame) {
    int a = 0, b = 0;
    // The sequence is the unit repeated, so both of its callbacks run in the same frame.
    node->runAction(repeatForever(sequence(callFunc([&] { ++a; }), callFunc([&] { ++b; }))));
    runtime.stepFrames(100);
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 100);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
}

TEST_F(ActionTest, RepeatForeverRestartsTimedInnerWithoutDrift) {
    node->runAction(repeatForever(moveBy(0.5f, {10, 0})));
    runtime.advance(10.0);
    // 10 s hold 20 rounds of 10 units. If each restart dropped the time left over from the round
    // before, the node would fall short of 200.
    EXPECT_NEAR(node->getPositionX(), 200.f, 1e-2f);
}

// At factor 2 a frame of 1/60 s feeds 0.033 s to a lap of 0.03 s, and one of 1/20 s feeds 0.1 s,
// over three laps. A frame must therefore be able to finish several laps and carry the rest. The
// rotation of zero length must not use up time or halt the loop.
TEST_F(ActionTest, LoopOfPartsShorterThanAFrameKeepsItsTimeAtEveryFrameTime) {
    for (float dt : {1.f / 60.f, 1.f / 30.f, 1.f / 20.f}) {
        // The previous round's loop never ends by itself and its callback refers to that round's
        // laps, so it has to go before the next frame is stepped.
        node->stopAllActions();
        node->setPosition({0, 0});
        int laps = 0;
        // 0.03 s a lap at factor 1, run at factor 2: 200 laps and 600 units in 3 s.
        node->runAction(
            speed(repeatForever(sequence(moveBy(0.01f, {1, 0}), rotateTo(0.f, 90.f),
                                         moveBy(0.02f, {2, 0}), callFunc([&] { ++laps; }))),
                  2.f));
        // Rounded, because 3.0 / dt may come out just under a whole number and a plain cast would
        // lose a frame.
        const int frames = static_cast<int>(std::lround(3.0 / dt));
        for (int i = 0; i < frames; ++i) director().stepFrame(dt);
        EXPECT_EQ(laps, 200) << "frame time " << dt;
        EXPECT_NEAR(node->getPositionX(), 600.f, 0.1f) << "frame time " << dt;
    }
}

struct EndCase {
    const char* name;
    // A factory and not an action, because running an action hands it over to the node.
    std::function<ActionPtr()> make;
    // Picks the one property whose end value the case checks.
    std::function<float(const Node&)> read;
    float expected;
};

class ActionEndValues : public ActionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ActionEndValues, LandExactlyOnTheAskedValue) {
    // The start values differ from the defaults so that relative and absolute actions give
    // different results, and the expected column is worked out from them.
    node->setPosition(10, 20);
    node->setRotation(350.f);
    node->setScale(2.f);
    node->setOpacity(100);
    node->runAction(GetParam().make());
    // Equals the duration of the timed actions in the table, so they must have landed by its last
    // frame.
    runtime.advance(0.5);
    EXPECT_FLOAT_EQ(GetParam().read(*node), GetParam().expected);
}

// Relative cases add to the start: the jump lands at y 20 + 5 = 25, the rotation at 350 - 20 =
// 330, the scale at 2 * 1.5 = 3. rotateTo passes 360 and must read 10, not 370. The eased move
// overshoots on the way but must still land at x 10 + 100 = 110.
INSTANTIATE_TEST_SUITE_P(
    All, ActionEndValues,
    ::testing::Values(EndCase{"moveTo",
                              [] {
                                  return moveTo(0.5f, {3, 4});
                              },
                              [](const Node& n) { return n.getPositionY(); }, 4.f},
                      EndCase{"jumpByLands",
                              [] {
                                  return jumpBy(0.5f, {30, 5}, 40.f, 3);
                              },
                              [](const Node& n) { return n.getPositionY(); }, 25.f},
                      EndCase{"jumpTo",
                              [] {
                                  return jumpTo(0.5f, {-5, 0}, 40.f, 2);
                              },
                              [](const Node& n) { return n.getPositionX(); }, -5.f},
                      EndCase{"rotateToTheShortWay", [] { return rotateTo(0.5f, 10.f); },
                              [](const Node& n) { return n.getRotation(); }, 10.f},
                      EndCase{"rotateBy", [] { return rotateBy(0.5f, -20.f); },
                              [](const Node& n) { return n.getRotation(); }, 330.f},
                      EndCase{"scaleToXY", [] { return scaleTo(0.5f, 0.5f, 3.f); },
                              [](const Node& n) { return n.getScaleY(); }, 3.f},
                      EndCase{"scaleBy", [] { return scaleBy(0.5f, 1.5f); },
                              [](const Node& n) { return n.getScaleX(); }, 3.f},
                      EndCase{"fadeIn", [] { return fadeIn(0.5f); },
                              [](const Node& n) { return float(n.getOpacity()); }, 255.f},
                      EndCase{"fadeOut", [] { return fadeOut(0.5f); },
                              [](const Node& n) { return float(n.getOpacity()); }, 0.f},
                      EndCase{"fadeTo", [] { return fadeTo(0.5f, 180); },
                              [](const Node& n) { return float(n.getOpacity()); }, 180.f},
                      EndCase{"hide", [] { return hide(); },
                              [](const Node& n) { return float(n.isVisible()); }, 0.f},
                      EndCase{"easedBackOut",
                              [] {
                                  return easeBackOut(moveBy(0.5f, {100, 0}));
                              },
                              [](const Node& n) { return n.getPositionX(); }, 110.f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActionTest, RotateToTurnsTheShortWay) {
    node->setRotation(350.f);
    node->runAction(rotateTo(1.f, 10.f));
    runtime.advance(0.5);
    // Halfway through the 20 degrees forward the node stands at 360, which the remainder folds to
    // 0; the long way round would be at 180.
    EXPECT_NEAR(std::fmod(node->getRotation() + 360.f, 360.f), 0.f, 1e-3f);
}

TEST_F(ActionTest, JumpRisesToItsHeightBetweenLandings) {
    node->runAction(jumpBy(1.f, {0, 0}, 40.f, 2));
    // Two jumps share the second, so each takes 0.5 s: the first peaks at 0.25 s and lands at 0.5
    // s.
    runtime.advance(0.25);
    EXPECT_NEAR(node->getPositionY(), 40.f, 1e-2f);
    runtime.advance(0.25);
    EXPECT_NEAR(node->getPositionY(), 0.f, 1e-2f);
}

struct EaseCase {
    const char* name;
    // A plain function pointer: the easing takes ownership of the action it wraps and returns the
    // wrapper.
    ActionPtr (*ease)(ActionPtr);
    // Both seconds and the fraction of time passed, because the move lasts 1 s.
    float at;
    float expected;  // the eased fraction at `at`
};

class Easing : public ActionTest, public ::testing::WithParamInterface<EaseCase> {};

TEST_P(Easing, ShapesTheFractionAndEndsAtOne) {
    node->runAction(GetParam().ease(moveBy(1.f, {100, 0})));
    runtime.advance(GetParam().at);
    EXPECT_NEAR(node->getPositionX(), 100.f * GetParam().expected, 1e-2f);
    // Runs past the end, where an easing that overshoots must also have settled on the full
    // distance.
    runtime.advance(1.0);
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.f);
}

// The sine values follow from the curves, such as 1 - cos(45 degrees) = 0.292893 for sineIn at
// half time. The back curves leave the range 0 to 1: backIn at half time puts the node at x -8.77,
// behind its start, so the fraction must not be clamped.
INSTANTIATE_TEST_SUITE_P(All, Easing,
                         ::testing::Values(EaseCase{"sineIn", easeSineIn, 0.5f, 0.292893f},
                                           EaseCase{"sineOut", easeSineOut, 0.5f, 0.707107f},
                                           EaseCase{"sineInOut", easeSineInOut, 0.25f, 0.146447f},
                                           EaseCase{"backIn", easeBackIn, 0.5f, -0.0876975f},
                                           EaseCase{"backOut", easeBackOut, 0.5f, 1.0876975f},
                                           EaseCase{"backInOut", easeBackInOut, 0.25f,
                                                    -0.0996818f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActionTest, TaggedActionsAreFoundAndStoppedByTag) {
    node->runAction(tagged(moveBy(1.f, {100, 0}), 7));
    node->runAction(tagged(rotateBy(1.f, 90.f), 8));
    ASSERT_NE(node->getActionByTag(7), nullptr);
    EXPECT_EQ(node->getActionByTag(9), nullptr);
    node->stopActionByTag(7);
    EXPECT_EQ(node->getActionByTag(7), nullptr);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    runtime.advance(1.0);
    // The move was stopped before a frame ran, so it left no trace, while the action with the
    // other tag runs to its end.
    EXPECT_EQ(node->getPositionX(), 0.f);
    EXPECT_FLOAT_EQ(node->getRotation(), 90.f);
}

TEST_F(ActionTest, ActionsGivenBeforeTheNodeIsAddedStartWhenItEnters) {
    auto fresh = Node::create();
    fresh->runAction(moveBy(0.5f, {50, 0}));
    // The node is not in the scene, so this second must not count toward its move.
    runtime.advance(1.0);
    EXPECT_EQ(fresh->getPositionX(), 0.f);
    // The scene takes over the node and fresh gives it up, so the returned pointer is the one to
    // use from here on.
    Node* added = scene->addChild(std::move(fresh));
    runtime.advance(0.5);
    EXPECT_FLOAT_EQ(added->getPositionX(), 50.f);
}

TEST_F(ActionTest, PausedNodeHoldsItsActions) {
    node->runAction(moveBy(1.f, {60, 0}));
    runtime.advance(0.5);
    node->pause();
    // Time spent paused is not made up later: the move resumes at 30 and still needs its other 0.5
    // s.
    runtime.advance(1.0);
    EXPECT_NEAR(node->getPositionX(), 30.f, 1e-3f);
    node->resume();
    runtime.advance(0.5);
    EXPECT_FLOAT_EQ(node->getPositionX(), 60.f);
}

TEST_F(ActionTest, PauseAllReturnsExactlyTheNodesWithRunningActionsAndResumesThose) {
    Node* moving = addBox(scene, {1, 1}, {0, 0});
    Node* idle = addBox(scene, {1, 1}, {0, 0});
    Node* finished = addBox(scene, {1, 1}, {0, 0});
    Node* pausedByGame = addBox(scene, {1, 1}, {0, 0});
    moving->runAction(moveBy(1.f, {60, 0}));
    // A second action on the same node, which must still be listed just once.
    moving->runAction(rotateBy(1.f, 60.f));
    finished->runAction(place({1, 1}));
    pausedByGame->runAction(moveBy(1.f, {60, 0}));
    // Paused by the game itself, so it must stay out of the list; otherwise resuming the list
    // would also wake nodes that the game wants held.
    pausedByGame->pause();
    auto offstage = Node::create();
    offstage->runAction(moveBy(1.f, {60, 0}));
    (void)idle;
    // Lets the instant action of finished complete, so that this node has nothing running when the
    // list is made.
    runtime.stepFrames(1);

    ActionManager& manager = director().getActionManager();
    std::vector<Node*> paused = manager.pauseAllRunningActions();
    EXPECT_EQ(paused, std::vector<Node*>{moving});

    Vec2 held = moving->getPosition();
    runtime.advance(1.0);
    EXPECT_EQ(moving->getPosition(), held);

    pausedByGame->resume();
    manager.resume(paused);
    // moving has one frame behind it, whereas pausedByGame was paused before any frame and needs
    // the full second.
    runtime.advance(1.0);
    EXPECT_FLOAT_EQ(moving->getPositionX(), 60.f);
    EXPECT_FLOAT_EQ(moving->getRotation(), 60.f);
    EXPECT_FLOAT_EQ(pausedByGame->getPositionX(), 60.f);
}

// Action storage is recycled: the next action may sit where the last one was and must start
// with nothing of it.
TEST_F(ActionTest, ARecycledActionStartsAfresh) {
    // Plays one pulse to its end and records the scale after each frame. It ends at scale 1, where
    // it began, so two runs can be compared value by value.
    auto pulseScales = [&] {
        std::vector<float> scales;
        node->runAction(sequence(scaleTo(0.1f, 1.3f), scaleTo(0.1f, 1.f)));
        while (node->getNumberOfRunningActions() > 0) {
            runtime.stepFrames(1);
            scales.push_back(node->getScaleX());
        }
        return scales;
    };
    const std::vector<float> first = pulseScales();
    EXPECT_EQ(pulseScales(), first);
    // 0.2 s are 12 frames, and the sixth, at index 5, ends the growing half at its peak.
    EXPECT_EQ(first.size(), 12u);
    EXPECT_FLOAT_EQ(first[5], 1.3f);

#ifdef MELVANE_SANITIZE
    // Storage is not reused in this build, so the address comparison below would not hold; the
    // checks above have already run.
    GTEST_SKIP() << "the sanitizer build takes every action from the heap";
#else
    ActionPtr gone = moveBy(1.f, {50, 0});
    // Kept for comparing the address and never dereferenced, since the action is released on the
    // next line.
    const void* storage = gone.get();
    gone.reset();
    ActionPtr next = scaleTo(0.5f, 2.f);
    // The storage is reused even for an action of another type.
    EXPECT_EQ(static_cast<const void*>(next.get()), storage);
    node->runAction(std::move(next));
    runtime.advance(0.5);
    EXPECT_FLOAT_EQ(node->getScaleX(), 2.f);
    // Had the target of the released move survived in the storage, the node would have shifted.
    EXPECT_EQ(node->getPositionX(), 0.f);
#endif
}

// Short composites keep their parts inline and longer ones in a list; both run every part in
// order and leave out null parts.
TEST_F(ActionTest, CompositesOfManyPartsRunEveryPartInOrder) {
    std::vector<int> order;
    // n is captured by value, because the callback runs after the loop that supplied it has ended.
    auto mark = [&](int n) { return callFunc([&order, n] { order.push_back(n); }); };
    std::vector<ActionPtr> parts;
    for (int n = 0; n < 6; ++n) {
        parts.push_back(mark(n));
        // One of the six moves is null, so five moves of 10 units make the end position 50 and the
        // whole sequence lasts 0.5 s.
        parts.push_back(n == 2 ? nullptr : moveBy(0.1f, {10, 0}));
    }
    node->runAction(sequence(std::move(parts)));
    node->runAction(spawn(rotateBy(0.3f, 30.f), ActionPtr{}, mark(6), scaleTo(0.1f, 2.f),
                          fadeTo(0.2f, 0), delayTime(0.4f)));
    runtime.advance(1.0);
    // Actions of a node run in the order they were given: in the first frame the sequence reaches
    // mark 0, then the spawn calls mark 6. Marks 2 and 3 follow each other directly, as the part
    // between them is null.
    EXPECT_EQ(order, (std::vector<int>{0, 6, 1, 2, 3, 4, 5}));
    EXPECT_EQ(node->getPosition(), (Vec2{50, 0}));
    EXPECT_FLOAT_EQ(node->getRotation(), 30.f);
    EXPECT_FLOAT_EQ(node->getScaleX(), 2.f);
    EXPECT_EQ(node->getOpacity(), 0);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

}  // namespace
}  // namespace enginetest
