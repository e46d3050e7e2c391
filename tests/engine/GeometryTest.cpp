// Transforms, bounding boxes, view-to-design conversion and drawing order.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/core/Touch.h"

namespace enginetest {
namespace {

using namespace engine;

// Checks the engine's geometry against numbers worked out by hand, then the order and opacity with
// which the scene graph is drawn. The geometry tests share a scaled layer holding a turned and
// scaled node, and compare boxes and points within a small tolerance because the transforms use
// floats. The drawing tests build trees of nodes that log their own draw calls into one list, then
// draw the scene directly without stepping a frame.
void expectRect(const Rect& r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.minX(), x, 1e-3f);
    EXPECT_NEAR(r.minY(), y, 1e-3f);
    EXPECT_NEAR(r.size.width, w, 1e-3f);
    EXPECT_NEAR(r.size.height, h, 1e-3f);
}

class GeometryTest : public EngineTest {
protected:
    GeometryTest() {
        // A picture-like node: 100 x 50, centred anchor, turned a quarter clockwise and
        // doubled, inside a layer shrunk to 0.8 about the screen centre.
        layer = scene->addChild(Layer::create());
        layer->setScale(0.8f);
        bee = addBox(layer, {100, 50}, {200, 300});
        bee->setAnchorPoint({0.5f, 0.5f});
        bee->setRotation(90.f);
        bee->setScale(2.f);
    }
    Layer* layer = nullptr;
    Node* bee = nullptr;
};

TEST_F(GeometryTest, LayerCoversTheDesignAreaAndScalesAboutItsCentre) {
    EXPECT_EQ(layer->getContentSize(), (Size{1024, 768}));
    EXPECT_EQ(layer->getPosition(), (Vec2{0, 0}));
    // The layer's position is (0, 0), yet it shrinks about its centre: 1024 * 0.8 = 819.2 wide,
    // leaving (1024 - 819.2) / 2 = 102.4 on either side, and 76.8 above and below.
    expectRect(layer->getBoundingBox(), 102.4f, 76.8f, 819.2f, 614.4f);
    Vec2 centre = layer->convertToWorldSpace({512, 384});
    EXPECT_NEAR(centre.x, 512.f, 1e-3f);
    EXPECT_NEAR(centre.y, 384.f, 1e-3f);
}

TEST_F(GeometryTest, BoundingBoxOfARotatedScaledAnchoredNodeInsideAScaledLayer) {
    // 200 x 100 after scaling, standing upright after the quarter turn, centred on its position.
    expectRect(bee->getBoundingBox(), 150.f, 200.f, 100.f, 200.f);
    // The node's box is in layer space; the layer's transform takes it to the scene. Its left edge
    // becomes 512 + (150 - 512) * 0.8 = 222.4 and its bottom 384 + (200 - 384) * 0.8 = 236.8.
    Rect world = layer->nodeToParentTransform().applyToRect(bee->getBoundingBox());
    expectRect(world, 222.4f, 236.8f, 80.f, 160.f);
}

TEST_F(GeometryTest, RotationIsClockwise) {
    // The right-hand middle of the content ends up below the centre after a clockwise turn.
    Vec2 right = layer->convertToNodeSpace(bee->convertToWorldSpace({100, 25}));
    // The point lies 50 right of the content's centre, which the scale makes 100. With y upwards,
    // a clockwise quarter turn puts it 100 below (200, 300).
    EXPECT_NEAR(right.x, 200.f, 1e-3f);
    EXPECT_NEAR(right.y, 200.f, 1e-3f);
}

TEST_F(GeometryTest, WorldAndNodeConversionsInvertEachOther) {
    // The last point lies outside the content, so the conversions must not clamp to it.
    for (Vec2 p : {Vec2{0, 0}, Vec2{100, 50}, Vec2{-30, 77.5f}}) {
        Vec2 back = bee->convertToNodeSpace(bee->convertToWorldSpace(p));
        EXPECT_NEAR(back.x, p.x, 1e-3f);
        EXPECT_NEAR(back.y, p.y, 1e-3f);
    }
}

TEST_F(GeometryTest, TouchAtAViewPixelLandsOnTheExpectedLayerPoint) {
    // A window of another shape: exact fit halves x and keeps y.
    director().setWindowSize({512, 768});
    Vec2 got;
    auto listener = TouchListener::create();
    listener->onBegan = [&](const Touch& t) {
        got = layer->convertToNodeSpace(t.location);
        return true;
    };
    layer->addTouchListener(std::move(listener));
    runtime.touchDownPixels({100, 168});  // design (200, 600)
    // Going into the layer undoes its scale, so distances from the centre are divided by 0.8,
    // which gives (122, 654).
    EXPECT_NEAR(got.x, 512.f + (200.f - 512.f) / 0.8f, 1e-3f);
    EXPECT_NEAR(got.y, 384.f + (600.f - 384.f) / 0.8f, 1e-3f);
}

TEST_F(GeometryTest, ViewAndDesignConversionsUseExactFit) {
    director().setWindowSize({2048, 1024});
    Vec2 d = director().viewToDesign({1024, 256});
    EXPECT_FLOAT_EQ(d.x, 512.f);
    // y is flipped before it is scaled: (1024 - 256) * 768 / 1024 = 576.
    EXPECT_FLOAT_EQ(d.y, 576.f);
    Vec2 v = director().designToView(d);
    EXPECT_FLOAT_EQ(v.x, 1024.f);
    EXPECT_FLOAT_EQ(v.y, 256.f);
}

TEST_F(GeometryTest, IgnoringTheAnchorForPositionOnAPlainNode) {
    Node* n = addBox(scene, {40, 20}, {10, 10});
    n->setAnchorPoint({0.5f, 0.5f});
    expectRect(n->getBoundingBox(), -10.f, 0.f, 40.f, 20.f);
    // Now the position names the lower left corner instead of the anchor, so the box moves by half
    // its size.
    n->setIgnoreAnchorPointForPosition(true);
    expectRect(n->getBoundingBox(), 10.f, 10.f, 40.f, 20.f);
    n->setScale(0.5f);
    // The anchor still serves as the pivot for scaling: the centre stays at (30, 20) and the
    // halved box starts at (20, 15).
    expectRect(n->getBoundingBox(), 20.f, 15.f, 20.f, 10.f);
}

TEST_F(GeometryTest, RectContainsAndMeetsIncludeTheEdges) {
    Rect r{0, 0, 10, 10};
    EXPECT_TRUE(r.containsPoint({10, 10}));
    EXPECT_FALSE(r.containsPoint({10.01f, 5}));
    // The two rectangles share only the line x = 10, and that counts as meeting.
    EXPECT_TRUE(r.intersectsRect({10, 0, 5, 5}));
    EXPECT_FALSE(r.intersectsRect({10.01f, 0, 5, 5}));
}

// Each node added here logs into the same list, which is never cleared, so a test draws once and
// compares the whole list.
class DrawOrder : public EngineTest {
protected:
    Drawn* add(Node* parent, const char* name, int z) {
        return parent->addChild(std::make_unique<Drawn>(name, &drawn), z);
    }
    void draw() {
        RecordingRenderer r;
        director().drawScene(r);
    }
    std::vector<std::string> drawn;
};

TEST_F(DrawOrder, ChildrenByZThenInsertionWithNegativeZBehindTheParent) {
    Drawn* parent = add(scene, "parent", 0);
    add(parent, "front", 2);
    add(parent, "behind", -1);
    add(parent, "first", 0);
    add(parent, "second", 0);
    Drawn* moved = add(parent, "raised", 0);
    // Raised after insertion, it must be drawn after the node with z 2, so a later change of z has
    // to reorder the children.
    moved->setLocalZOrder(3);
    draw();
    EXPECT_EQ(drawn,
              (std::vector<std::string>{"behind", "parent", "first", "second", "front", "raised"}));
}

TEST_F(DrawOrder, OpacityMultipliesDownAndInvisibleSubtreesAreSkipped) {
    Drawn* parent = add(scene, "parent", 0);
    parent->setOpacity(128);
    Drawn* child = add(parent, "child", 0);
    child->setOpacity(128);
    Drawn* hidden = add(scene, "hidden", 0);
    // This node is itself visible; only its hidden parent keeps it from being drawn.
    add(hidden, "underHidden", 0);
    hidden->setVisible(false);
    draw();
    EXPECT_EQ(drawn, (std::vector<std::string>{"parent", "child"}));
    // Opacities multiply as fractions of 255: 128 * 128 / 255 is about 64.
    EXPECT_EQ(child->lastOpacity, 64);
}

TEST_F(DrawOrder, DepthDoesNotMoveTheDrawing) {
    Drawn* n = add(scene, "n", 0);
    n->setPosition(30, 40);
    n->setPositionZ(5.f);
    draw();
    EXPECT_FLOAT_EQ(n->lastWorld.tx, 30.f);
    EXPECT_FLOAT_EQ(n->lastWorld.ty, 40.f);
}

}  // namespace
}  // namespace enginetest
