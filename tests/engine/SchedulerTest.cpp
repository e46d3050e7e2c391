// Keyed timers and per-frame updates.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "EngineFixture.h"

namespace enginetest {
namespace {

using namespace engine;

constexpr float kFrame = HeadlessRuntime::kFrameSeconds;

class TimerTest : public EngineTest {
protected:
    // Default member initialisers run after the EngineTest constructor and before SetUp, so scene
    // has to exist by the end of that constructor.
    Node* node = addBox(scene, {10, 10}, {0, 0});
    std::vector<float> calls;  // the dt each call got
    TimerCallback record() {
        return [this](float dt) { calls.push_back(dt); };
    }
};

TEST_F(TimerTest, FirstCallComesOneIntervalAfterScheduling) {
    node->schedule("honey", record(), 0.5f);
    // At 60 frames a second 29 frames make 0.483 s, short of the interval; the 30th reaches 0.5 s,
    // and dt is the whole time since scheduling, not one frame.
    runtime.stepFrames(29);
    EXPECT_TRUE(calls.empty());
    runtime.stepFrames(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls[0], 0.5f, 1e-5f);
    runtime.stepFrames(30);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(TimerTest, FirstDelayThenTheInterval) {
    TimerOptions options;
    // The first delay stands in for the interval once: calls fall at 0.2 s and 1.2 s, so 1.1 s
    // still shows one.
    options.firstDelay = 0.2f;
    node->schedule("honey", record(), 1.f, options);
    runtime.advance(0.2);
    EXPECT_EQ(calls.size(), 1u);
    runtime.advance(0.9);
    EXPECT_EQ(calls.size(), 1u);
    runtime.advance(0.1);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(TimerTest, MaxCallsIsHonoured) {
    TimerOptions options;
    options.maxCalls = 3;
    node->schedule("honey", record(), 0.1f, options);
    runtime.advance(2.0);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_FALSE(node->isScheduled("honey"));
}

TEST_F(TimerTest, ReschedulingAKeyRestartsItWithTheNewInterval) {
    node->schedule("honey", record(), 0.5f);
    runtime.advance(0.3);
    // By 1.2 s the old timer would have fired at 0.5 and 1.0; the new one counts from this call
    // and is due at 1.3.
    node->schedule("honey", record(), 1.f);
    runtime.advance(0.9);
    EXPECT_TRUE(calls.empty()) << "the old 0.5 s timer must be gone";
    runtime.advance(0.1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls[0], 1.f, 1e-5f);
}

TEST_F(TimerTest, ScheduleOnceFiresOnce) {
    node->scheduleOnce("egg", record(), 0.25f);
    EXPECT_TRUE(node->isScheduled("egg"));
    runtime.advance(3.0);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(node->isScheduled("egg"));
}

TEST_F(TimerTest, UnscheduleByKeyLeavesTheOthers) {
    node->schedule("a", record(), 0.1f);
    int other = 0;
    node->schedule(
        "b", [&](float) { ++other; }, 0.1f);
    node->unschedule("a");
    runtime.advance(1.0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(other, 10);
}

TEST_F(TimerTest, IntervalShorterThanAFrameFiresOncePerFrame) {
    // About 16 intervals fit in a frame, yet missed ones are not made up: one call gets the whole
    // frame as dt.
    node->schedule("fast", record(), 0.001f);
    runtime.stepFrames(10);
    ASSERT_EQ(calls.size(), 10u);
    for (float dt : calls) EXPECT_FLOAT_EQ(dt, kFrame);
}

TEST_F(TimerTest, ZeroIntervalRunsEveryFrame) {
    node->schedule("tick", record(), 0.f);
    runtime.stepFrames(5);
    EXPECT_EQ(calls.size(), 5u);
}

TEST_F(TimerTest, IntervalNotAWholeNumberOfFramesKeepsItsRate) {
    // The interval is 6.5 frames, so calls come 7 and 6 frames apart in turn when the remainder is
    // carried; without it each gap is 7 frames, 0.1167 s.
    node->schedule("honey", record(), 0.1f + kFrame / 2.f);
    runtime.advance(10.0);
    // 10 / 0.10833 = 92.3 calls; dropping the remainder each time would give 85.
    EXPECT_EQ(calls.size(), 92u);
}

TEST_F(TimerTest, TimersCountOnlyWhileTheNodeRunsUnpaused) {
    auto fresh = Node::create();
    Node* offstage = fresh.get();
    offstage->schedule("honey", record(), 0.5f);
    runtime.advance(1.0);
    EXPECT_TRUE(calls.empty());
    scene->addChild(std::move(fresh));
    runtime.advance(0.25);
    // 0.25 s is already counted here and is kept through the pause, so another 0.25 s after resume
    // completes the interval.
    offstage->pause();
    runtime.advance(1.0);
    EXPECT_TRUE(calls.empty());
    offstage->resume();
    runtime.advance(0.25);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(TimerTest, CallbackMayRescheduleOrUnscheduleItsOwnKey) {
    int calls1 = 0;
    std::function<void(float)> second = [&](float) {
        ++calls1;
        node->unschedule("self");
    };
    node->schedule(
        "self",
        [&](float) {
            ++calls1;
            // Replaces the timer whose callback is still running. The new 1 s counts from this
            // call at 0.1 s, so second runs at 1.1 s and not at 1.0.
            node->schedule("self", second, 1.f);
        },
        0.1f);
    runtime.advance(0.1);
    EXPECT_EQ(calls1, 1);
    runtime.advance(0.9);
    EXPECT_EQ(calls1, 1);
    runtime.advance(0.1);
    EXPECT_EQ(calls1, 2);
    runtime.advance(3.0);
    EXPECT_EQ(calls1, 2);
    EXPECT_FALSE(node->isScheduled("self"));
}

// Logs its id on each update. The vector is borrowed, so no frame may run once it is gone.
class Updating : public Node {
public:
    explicit Updating(std::vector<int>* order, int id) : order_(order), id_(id) {}
    void update(float) override { order_->push_back(id_); }

private:
    std::vector<int>* order_;
    int id_;
};

TEST_F(TimerTest, UpdatesRunEveryFrameInSchedulingOrder) {
    std::vector<int> order;
    // Added in the order 2, 1 but scheduled 1, 2, so the result shows which of the two orders
    // counts.
    Node* second = scene->addChild(std::make_unique<Updating>(&order, 2));
    Node* first = scene->addChild(std::make_unique<Updating>(&order, 1));
    first->scheduleUpdate();
    second->scheduleUpdate();
    second->scheduleUpdate();  // twice is still once
    runtime.stepFrames(2);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
    first->unscheduleUpdate();
    order.clear();
    runtime.stepFrames(1);
    EXPECT_EQ(order, std::vector<int>{2});
}

}  // namespace
}  // namespace enginetest
