/*
 * Runs one scene on the headless runtime for 60 frames, one second, to show that a node's action
 * and its keyed timer both advance through Director.
 */
#include <gtest/gtest.h>

#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Action.h"

using namespace engine;

TEST(EngineSmoke, SceneRunsActionsAndTimers) {
    HeadlessRuntime rt;
    auto scene = Scene::create();
    Node* n = scene->addChild(Node::create());
    n->runAction(moveTo(1.f, {60, 0}));
    int calls = 0;
    n->schedule(
        "t", [&](float) { ++calls; }, 0.5f);
    Director::instance().runScene(std::move(scene));
    rt.stepFrames(60);
    EXPECT_FLOAT_EQ(n->getPositionX(), 60.f);
    EXPECT_EQ(calls, 2);
}
