// Ownership and lifecycle: removal stops a node at once and destroys it at the end of the
// frame, also when the node removes itself from inside its own action, timer or handler.
// These are the cases the sanitizer build watches.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/core/Action.h"
#include "engine/core/Touch.h"

namespace enginetest {
namespace {

using namespace engine;

// Removes nodes from a running scene in the awkward places, such as inside their own actions,
// timers and touch handlers, and checks that they stop at once but are destroyed only when the
// frame ends. The fixture adds a probe to the scene and watches a flag that its destructor sets,
// so a test can tell a stopped node from a destroyed one. Further tests cover nodes that never
// joined a scene, nodes moved to another parent, the order of enter and exit calls, and lookup of
// children.
class NodeLifecycle : public EngineTest {
protected:
    bool destroyed = false;
    Probe* probe = scene->addChild(std::make_unique<Probe>(&destroyed));
};

TEST_F(NodeLifecycle, RemovedNodeStopsAtOnceAndGoesAtTheEndOfTheFrame) {
    Node* child = probe->addChild(Node::create());
    child->runAction(moveBy(1.f, {10, 0}));
    child->schedule(
        "t", [](float) {}, 0.1f);
    probe->scheduleUpdate();

    probe->removeFromParent();
    // No frame has run since the removal, so everything checked up to the next step is the
    // immediate effect: the subtree is stopped and out of the child list, but still alive.
    EXPECT_FALSE(destroyed);
    EXPECT_FALSE(probe->isRunning());
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(child->getNumberOfRunningActions(), 0u);
    EXPECT_FALSE(child->isScheduled("t"));
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    runtime.stepFrames(1);
    EXPECT_TRUE(destroyed);
}

TEST_F(NodeLifecycle, SelfRemovalFromACallbackInsideASequence) {
    int after = 0;
    // The second callback takes no time and would run in this very frame, so a count of 0 shows
    // that the sequence is dropped as soon as its node is removed.
    probe->runAction(sequence(callFunc([&] {
                                  probe->removeFromParent();
                                  // Still a valid object for the rest of the frame.
                                  EXPECT_FALSE(probe->isRunning());
                                  EXPECT_EQ(probe->getPositionX(), 0.f);
                              }),
                              callFunc([&] { ++after; }), moveBy(1.f, {10, 0})));
    // A second, endless action on the same node: removal has to end this one too while the actions
    // are being stepped.
    probe->runAction(repeatForever(rotateBy(0.1f, 10.f)));
    runtime.stepFrames(1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(after, 0);
    // Further frames would run into any entry that still pointed at the destroyed node.
    runtime.stepFrames(30);
}

TEST_F(NodeLifecycle, RemoveSelfActionInsideRepeatAndSpawn) {
    // The inner sequence removes the node after 0.05 s, halfway through the first of five rounds
    // of 0.1 s, so both the spawn and the repeat around it are cut off unfinished.
    probe->runAction(repeat(spawn(delayTime(0.1f), sequence(delayTime(0.05f), removeSelf())), 5));
    runtime.advance(0.05);
    EXPECT_TRUE(destroyed);
    runtime.advance(1.0);
}

TEST_F(NodeLifecycle, SelfRemovalFromATimerAndFromUpdate) {
    int calls = 0;
    // Both timers are due in the same frame, and this one runs first. The second must then be
    // skipped although it was already due.
    probe->schedule(
        "gone",
        [&](float) {
            ++calls;
            probe->removeFromParent();
        },
        0.f);
    probe->schedule(
        "other", [&](float) { ++calls; }, 0.f);
    runtime.stepFrames(1);
    EXPECT_EQ(calls, 1) << "a removed node's other timers stop at once";
    EXPECT_TRUE(destroyed);
    runtime.stepFrames(5);
    EXPECT_EQ(calls, 1);
}

class RemovesSibling : public Node {
public:
    Node* victim = nullptr;
    void update(float) override {
        if (victim) victim->removeFromParent();
        // The victim is destroyed at the end of this frame while updates here go on, so the
        // pointer is cleared to keep later frames from using it.
        victim = nullptr;
    }
};

TEST_F(NodeLifecycle, NodeRemovedByAnotherNodesUpdateBeforeItsOwnTurn) {
    auto* killer = scene->addChild(std::make_unique<RemovesSibling>());
    killer->victim = probe;
    // Scheduled ahead of the probe, so the removal happens while the probe's own update and timer
    // are still to come in the same frame.
    killer->scheduleUpdate();
    probe->scheduleUpdate();
    probe->schedule(
        "t", [](float) { ADD_FAILURE() << "timer of a removed node ran"; }, 0.f);
    runtime.stepFrames(3);
    EXPECT_TRUE(destroyed);
}

TEST_F(NodeLifecycle, SelfRemovalFromATouchHandler) {
    probe->setContentSize({100, 100});
    auto listener = TouchListener::create();
    listener->onBegan = [&](const Touch&) {
        probe->removeFromParent();
        return true;
    };
    // The tap is a press and a release. The press removes the node, so the release must find no
    // listener, even though the press was claimed by returning true.
    listener->onEnded = [&](const Touch&) { ADD_FAILURE() << "removed node got the end"; };
    probe->addTouchListener(std::move(listener));
    runtime.tap({50, 50});
    EXPECT_TRUE(destroyed);
}

TEST_F(NodeLifecycle, NodeDestroyedOutsideTheGraphLeavesNoRegistrations) {
    // Never added to a scene, so the only thing that can clear its registrations is its own
    // destruction. The null flag is allowed: the probe tests it before writing.
    auto loose = std::make_unique<Probe>(nullptr);
    loose->runAction(moveBy(1.f, {1, 1}));
    loose->schedule(
        "t", [](float) {}, 0.1f);
    loose->scheduleUpdate();
    loose.reset();
    // Stepping would touch freed memory if the managers still knew the node.
    runtime.stepFrames(3);
    // The list names the nodes with running actions; the fixture's probe has none, so an empty
    // list means that no trace of the loose node is left.
    EXPECT_EQ(director().getActionManager().pauseAllRunningActions(), std::vector<Node*>{});
}

TEST_F(NodeLifecycle, DetachedChildKeepsItsActionsForItsNewParent) {
    Node* mover = probe->addChild(Node::create());
    mover->runAction(moveBy(1.f, {60, 0}));
    runtime.advance(0.5);
    // Unlike removal, detaching hands ownership to the caller, and the actions are kept, paused.
    std::unique_ptr<Node> held = probe->detachChild(mover);
    ASSERT_EQ(held.get(), mover);
    EXPECT_FALSE(mover->isRunning());
    runtime.advance(1.0);
    // Half of the 60 units were covered before the detach, and a full second outside the scene
    // adds nothing.
    EXPECT_NEAR(mover->getPositionX(), 30.f, 1e-3f);
    scene->addChild(std::move(held));
    runtime.advance(0.5);
    // The action takes up where it stopped: the remaining half second covers the remaining 30
    // units.
    EXPECT_FLOAT_EQ(mover->getPositionX(), 60.f);
}

class Lifecycle : public Node {
public:
    // Must be set before the node enters a running scene, since both callbacks use it without a
    // check.
    std::vector<std::string>* log = nullptr;
    std::string name;
    void onEnter() override { log->push_back("enter " + name); }
    void onExit() override { log->push_back("exit " + name); }
};

TEST_F(NodeLifecycle, EnterAndExitReachTheWholeSubtree) {
    std::vector<std::string> log;
    auto parent = std::make_unique<Lifecycle>();
    parent->log = &log;
    parent->name = "parent";
    auto child = std::make_unique<Lifecycle>();
    child->log = &log;
    child->name = "child";
    // The parent is not in the scene yet, so nothing is logged here. Adding the parent below
    // enters both, parent first; leaving runs the other way round, so a child exits while its
    // parent has not yet done so.
    parent->addChild(std::move(child));
    Node* p = scene->addChild(std::move(parent));
    p->removeFromParent();
    EXPECT_EQ(log, (std::vector<std::string>{"enter parent", "enter child", "exit child",
                                             "exit parent"}));
}

TEST_F(NodeLifecycle, ChildrenAreFoundByTagAndName) {
    // The tag is the third argument, after the z order.
    Node* a = probe->addChild(Node::create(), 0, 11);
    Node* b = probe->addChild(Node::create());
    b->setName("bee");
    EXPECT_EQ(probe->getChildByTag(11), a);
    EXPECT_EQ(probe->getChildByName("bee"), b);
    EXPECT_EQ(probe->getChildByTag(12), nullptr);
    probe->removeChildByTag(11);
    // The lookup fails at once, without a frame in between.
    EXPECT_EQ(probe->getChildByTag(11), nullptr);
    probe->removeAllChildren();
    EXPECT_EQ(probe->getChildrenCount(), 0u);
    // Lets the removed children be destroyed within the test.
    runtime.stepFrames(1);
}

}  // namespace
}  // namespace enginetest
