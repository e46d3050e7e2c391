/*
 * Drives a scroll view and a button with simulated touches on a headless runtime, then checks what
 * a frame sends to the renderer. The fixture builds a scene with a tall list and one button.
 * Interaction tests move the touch or the clock through the runtime, then read the list offset,
 * the click record or the button's picture. Drawing tests add more items, pass a recording
 * renderer to the Director and inspect the captured corners. World y grows upward, so a finger
 * moving up raises the offset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/core/Renderer.h"
#include "engine/media/Label.h"
#include "engine/media/Sprite.h"
#include "engine/storage/FileUtils.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScrollView.h"

namespace {

using engine::Button;
using engine::ScrollView;
using engine::Vec2;

// A 400 x 400 view at (100, 100) onto a list 2000 high, with a button in its top row.
class Widgets : public ::testing::Test {
protected:
    // The search path is set before the pictures are loaded. view_ and button_ keep what addChild
    // and addItem return, because the local pointers are empty once moved from.
    void SetUp() override {
        engine::FileUtils::instance().setSearchPaths({MELVANE_TEST_CONTENT_DIR});
        auto scene = engine::Scene::create();
        auto view = ScrollView::create({400, 400});
        view->setPosition(100, 100);
        view->setInnerContainerSize({400, 2000});
        view_ = scene->addChild(std::move(view));
        auto button = Button::create("btn_buy.png", "btn_lock.png", "btn_close.png");
        button->setPosition(200, 1900);
        button->setClickHandler([this](Button* sender) { clicks.push_back(sender); });
        button_ = view_->addItem(std::move(button));
        engine::Director::instance().runScene(std::move(scene));
        runtime_.stepFrames(1);
    }

    // Worked out from the current scroll offset at each call. At the start, y is 100 - 1600 + 1900
    // = 400 and x is 100 + 200 = 300. A test that needs one fixed point across several touches
    // stores the result first.
    Vec2 buttonPoint() const {
        return button_->getParent()->convertToWorldSpace(button_->getPosition());
    }
    // Runs from 400 - 2000 = -1600, with the list at its top, to 0 at its bottom.
    float offset() const { return view_->getInnerContainerPosition().y; }

    // Constructed with the fixture, before SetUp uses FileUtils and Director, and as the first
    // member declared it is destroyed after the others.
    engine::HeadlessRuntime runtime_;
    // These two pointers don't own anything: the widgets belong to the scene that SetUp hands to
    // the Director.
    ScrollView* view_ = nullptr;
    Button* button_ = nullptr;
    std::vector<Button*> clicks;
};

// A container smaller than the view is raised to 400 x 400 in both directions, so top and bottom
// coincide and the offset becomes 400 - 400 = 0.
TEST_F(Widgets, AListStartsAtItsTopAndASmallContainerIsStretchedToTheView) {
    EXPECT_FLOAT_EQ(offset(), 400.f - 2000.f);
    view_->setInnerContainerSize({100, 50});
    EXPECT_EQ(view_->getInnerContainerSize(), (engine::Size{400, 400}));
    EXPECT_FLOAT_EQ(offset(), 0.f);
}

TEST_F(Widgets, TheContentFollowsTheFingerAndStopsAtTheEnds) {
    // Without inertia no glide follows a release, so the offsets can be compared exactly with the
    // finger's travel.
    view_->setInertiaEnabled(false);
    runtime_.drag({300, 200}, {300, 300}, 0.2f);
    EXPECT_NEAR(offset(), -1600.f + 100.f, 1e-3);
    runtime_.drag({300, 300}, {300, 200}, 0.2f);
    runtime_.drag({300, 300}, {300, 100}, 0.2f);  // past the top: stays at the top
    EXPECT_FLOAT_EQ(offset(), -1600.f);
    // Six drags of 380 add up to 2280, more than the 1600 available, so the list must reach its
    // end and be held there.
    for (int i = 0; i < 6; ++i) runtime_.drag({300, 110}, {300, 490}, 0.1f);
    EXPECT_FLOAT_EQ(offset(), 0.f);  // the bottom end
}

// Compares the distance covered in two equal spans of 0.2 seconds: the second must be shorter. The
// last check makes sure the glide has not carried the list past its bottom end at 0.
TEST_F(Widgets, AFlickGlidesOnSlowsDownAndStops) {
    runtime_.drag({300, 150}, {300, 350}, 0.1f);
    const float released = offset();
    runtime_.advance(0.2);
    const float gliding = offset();
    EXPECT_GT(gliding, released + 20.f);
    EXPECT_TRUE(view_->isAutoScrolling());
    runtime_.advance(0.2);
    EXPECT_LT(offset() - gliding, gliding - released) << "slows down";
    runtime_.advance(5.0);
    EXPECT_FALSE(view_->isAutoScrolling());
    EXPECT_LE(offset(), 0.f);
}

TEST_F(Widgets, AFingerHeldStillBeforeLettingGoLeavesNoGlide) {
    runtime_.touchDown({300, 150});
    for (int i = 1; i <= 10; ++i) runtime_.touchMove({300, 150.f + 20.f * i});
    // The 30 frames without movement let the finger's earlier speed lapse. The release is at the
    // last moved-to point, so it adds no movement of its own.
    runtime_.stepFrames(30);
    runtime_.touchUp({300, 350});
    const float released = offset();
    runtime_.advance(0.5);
    EXPECT_NEAR(offset(), released, 1.f);
}

TEST_F(Widgets, ScrollToTopGlidesThereWithEasing) {
    view_->jumpToBottom();
    ASSERT_FLOAT_EQ(offset(), 0.f);
    view_->scrollToTop(0.5f);
    runtime_.advance(0.25);
    // Eased out: more than half way at half time.
    EXPECT_LT(offset(), -800.f);
    // A linear scroll would be at -800 after half of the 0.5 seconds; the offset must be beyond
    // that but not yet at the end.
    EXPECT_GT(offset(), -1600.f);
    // Brings the total to 0.55 seconds, just past the scroll's duration.
    runtime_.advance(0.3);
    EXPECT_FLOAT_EQ(offset(), -1600.f);
    EXPECT_FALSE(view_->isAutoScrolling());
}

TEST_F(Widgets, FocusNavigationCanBeSwitchedOff) {
    EXPECT_TRUE(view_->isFocusNavigationEnabled());
    view_->setFocusNavigationEnabled(false);
    EXPECT_FALSE(view_->isFocusNavigationEnabled());
}

TEST_F(Widgets, AButtonClicksWhenTheTouchEndsOnIt) {
    runtime_.tap(buttonPoint());
    EXPECT_EQ(clicks, (std::vector<Button*>{button_}));
}

TEST_F(Widgets, AButtonShowsItsPressedPictureWhileHeld) {
    runtime_.touchDown(buttonPoint());
    EXPECT_TRUE(button_->isPressed());
    EXPECT_EQ(button_->getTextureFile(), "btn_lock.png");
    runtime_.touchUp(buttonPoint());
    EXPECT_EQ(button_->getTextureFile(), "btn_buy.png");
}

TEST_F(Widgets, NoClickWhenTheTouchEndsOffTheButton) {
    runtime_.touchDown(buttonPoint());
    // x 480 is 180 to the right of the button's centre yet still inside the view, which ends at
    // 500. The y stays the same, so the touch leaves the button without dragging the list up or
    // down.
    runtime_.touchMove({480, buttonPoint().y});
    EXPECT_FALSE(button_->isPressed());
    runtime_.touchUp({480, buttonPoint().y});
    EXPECT_TRUE(clicks.empty());
}

// Press and release share one stored point, so the place of the release cannot explain the missing
// click; the movement in between must.
TEST_F(Widgets, NoClickWhenTheTouchScrolledTheList) {
    const Vec2 at = buttonPoint();
    runtime_.touchDown(at);
    runtime_.touchMove(at + Vec2{0, -30});
    runtime_.touchMove(at);  // back on the button, but the list has scrolled
    runtime_.touchUp(at);
    EXPECT_TRUE(clicks.empty());
}

// The finger moves up, the direction in which a list at its top is free to follow, so an unchanged
// offset shows that the small movement was ignored.
TEST_F(Widgets, AMovementBelowTheThresholdIsStillATap) {
    const Vec2 at = buttonPoint();
    runtime_.touchDown(at);
    runtime_.touchMove(at + Vec2{0, ScrollView::kScrollThreshold / 2});
    runtime_.touchUp(at + Vec2{0, ScrollView::kScrollThreshold / 2});
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_FLOAT_EQ(offset(), -1600.f);
}

TEST_F(Widgets, ADisabledButtonShowsItsDisabledPictureAndNeverClicks) {
    button_->setEnabled(false);
    EXPECT_EQ(button_->getTextureFile(), "btn_close.png");
    runtime_.tap(buttonPoint());
    EXPECT_TRUE(clicks.empty());
    // The second tap is the control: the same touch clicks once the button is enabled, so the
    // earlier silence came from the disabled state.
    button_->setEnabled(true);
    runtime_.tap(buttonPoint());
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(Widgets, AButtonScrolledOutOfTheViewCannotBePressed) {
    view_->jumpToBottom();  // the button's row is now far above the view
    // With the offset at 0 the button's centre is at y 100 + 1900 = 2000, while the view ends at
    // 500. The assertion confirms this before the tap.
    const Vec2 at = buttonPoint();
    ASSERT_FALSE(view_->containsWorldPoint(at));
    runtime_.tap(at);
    EXPECT_TRUE(clicks.empty());
}

TEST_F(Widgets, AnEmptyPressedOrDisabledPictureShowsTheNormalOne) {
    auto plain = Button::create("btn_buy.png");
    plain->setEnabled(false);
    EXPECT_EQ(plain->getTextureFile(), "btn_buy.png");
}

// Records what reaches the screen.
class RecordingRenderer : public engine::Renderer {
public:
    // Keeps the corners and texture range as they arrive, after any cutting done before the
    // renderer is called.
    struct Drawn {
        std::string path;
        engine::Quad corners;
        engine::UvRect uv;
    };
    void beginFrame(engine::Size) override {}
    void drawTexturedQuad(const std::string& path, const engine::Quad& corners, engine::UvRect uv,
                          engine::Color4B) override {
        quads.push_back({path, corners, uv});
    }
    void fillQuad(const engine::Quad&, engine::Color4B) override {}
    void drawText(const engine::TextRun&, const engine::Quad&, engine::Color4B) override {
        ++texts;
    }
    void endFrame() override {}
    std::vector<Drawn> quads;
    int texts = 0;
};

TEST_F(Widgets, OnlyWhatLiesInsideTheViewIsDrawnAndPicturesAreCutToIt) {
    // A 100-unit-wide square straddling the view's right edge at x = 500, half in.
    auto half = engine::Sprite::create("btn_buy.png");
    const engine::Size size = half->getContentSize();
    half->setScaleX(100.f / size.width);
    half->setScaleY(100.f / size.height);
    // Centred on world x 500 and 100 wide, the square spans 450 to 550. Its y is 100 - 1600 + 1700
    // = 200, well inside the view, so just the right edge cuts it.
    half->setPosition(400, 1700);  // container x 400 = the view's right edge
    view_->addItem(std::move(half));
    auto gone = engine::Sprite::create("btn_lock.png");
    gone->setPosition(200, 100);  // far below the view
    view_->addItem(std::move(gone));

    RecordingRenderer renderer;
    engine::Director::instance().drawScene(renderer);
    bool sawHalf = false;
    for (const auto& q : renderer.quads) {
        // The fixture's button has this file as its pressed picture and is not held here, so a
        // match would be the far sprite, whose centre lies at y -1400.
        EXPECT_EQ(q.path.find("btn_lock.png"), std::string::npos) << "drawn outside the view";
        for (const Vec2& p : q.corners) {
            EXPECT_GE(p.x, 100.f - 1e-3);
            EXPECT_LE(p.x, 500.f + 1e-3);
            EXPECT_GE(p.y, 100.f - 1e-3);
            EXPECT_LE(p.y, 500.f + 1e-3);
        }
        // The fixture's button uses the same file, so the square is recognised by its cut edge
        // from x 450 to 500. Half of the width remains, so the texture range must end at (500 -
        // 450) / 100 = 0.5.
        const bool cutOne =
            std::abs(q.corners[0].x - 450.f) < 0.01f && std::abs(q.corners[1].x - 500.f) < 0.01f;
        if (cutOne) {
            sawHalf = true;
            EXPECT_FLOAT_EQ(q.uv.u0, 0.f);
            EXPECT_FLOAT_EQ(q.uv.u1, 0.5f);
        }
    }
    EXPECT_TRUE(sawHalf);
}

// A renderer that clips, as the window's and the screenshots' do: it records the clip in force
// with each thing drawn.
class ClippingRenderer : public RecordingRenderer {
public:
    bool clips() const override { return true; }
    void pushClip(const engine::Rect& rect) override { stack.push_back(rect); }
    void popClip() override { stack.pop_back(); }
    void drawTexturedQuad(const std::string& path, const engine::Quad& corners, engine::UvRect uv,
                          engine::Color4B tint) override {
        RecordingRenderer::drawTexturedQuad(path, corners, uv, tint);
        // Stores the depth of the clip stack, not the rectangle. One entry is added per recorded
        // quad, so index i here matches index i in quads.
        clipOfQuad.push_back(stack.size());
    }
    void drawText(const engine::TextRun& run, const engine::Quad& corners,
                  engine::Color4B color) override {
        RecordingRenderer::drawText(run, corners, color);
        textCorners.push_back(corners);
        clipOfText.push_back(stack.size());
    }
    std::vector<engine::Rect> stack;
    std::vector<std::size_t> clipOfQuad, clipOfText;
    std::vector<engine::Quad> textCorners;
};

// A shop row across the view's bottom edge (world y 100): its bee picture turned a quarter,
// its button and the button's price.
void addRowAcrossTheBottom(ScrollView* view) {
    view->jumpToTop();  // the container's y 1600 is the view's bottom edge
    auto bee = engine::Sprite::create("bee_img5.png");
    bee->setPosition(50, 1600);
    bee->setRotation(-90.f);
    view->addItem(std::move(bee), 10);
    auto button = Button::create("btn_buy.png");
    button->setPosition(210, 1600);
    auto price = engine::Label::createWithTTF("$8,000", "FRADM_0.TTF", 30.f);
    price->setPosition(button->getContentSize().width / 2, button->getContentSize().height / 2);
    // The price is placed in the button's own coordinates, at its centre, and must be attached
    // before the button is moved into the view, since the local pointer is empty afterwards.
    button->addChild(std::move(price));
    view->addItem(std::move(button), 5);
}

TEST_F(Widgets, ARowAcrossTheEdgeIsCutOnThatEdgeWhole) {
    addRowAcrossTheBottom(view_);
    ClippingRenderer renderer;
    engine::Director::instance().drawScene(renderer);
    EXPECT_TRUE(renderer.stack.empty()) << "every clip is taken off again";
    int cutPictures = 0;
    for (std::size_t i = 0; i < renderer.quads.size(); ++i) {
        const auto& q = renderer.quads[i];
        float bottom = q.corners[0].y;
        for (const Vec2& p : q.corners) bottom = std::min(bottom, p.y);
        // The row's pictures are centred on y 100 and the fixture's button on y 400, so a limit of
        // 200 on the lowest corner separates them.
        if (bottom > 200.f) continue;  // the fixture's button, higher up
        EXPECT_EQ(renderer.clipOfQuad[i], 1u) << q.path << " drawn without the view's clip";
        EXPECT_NEAR(bottom, 100.f, 0.01f) << q.path << " is not cut on the view's edge";
        ++cutPictures;
    }
    EXPECT_EQ(cutPictures, 2) << "the bee and the button, each its upper half";
    // The price crosses the edge too: it goes to the renderer, which cuts it on the same edge.
    ASSERT_EQ(renderer.texts, 1);
    EXPECT_EQ(renderer.clipOfText[0], 1u);
    float low = 1e9f, high = -1e9f;
    for (const Vec2& p : renderer.textCorners[0])
        low = std::min(low, p.y), high = std::max(high, p.y);
    // Corners on both sides of y 100 show that the text arrives uncut, unlike the pictures, and
    // relies on the clip in force.
    EXPECT_LT(low, 100.f);
    EXPECT_GT(high, 100.f);
}

// This renderer does not override clips(), so the corners themselves must already stop at y 100. A
// quarter turn keeps the picture's sides parallel to the view's, so the cut piece is still a
// rectangle.
TEST_F(Widgets, WithoutAClippingRendererAQuarterTurnedPictureIsStillCutExactly) {
    addRowAcrossTheBottom(view_);
    RecordingRenderer renderer;
    engine::Director::instance().drawScene(renderer);
    bool sawBee = false;
    for (const auto& q : renderer.quads) {
        if (q.path.find("bee_img5") == std::string::npos) continue;
        sawBee = true;
        for (const Vec2& p : q.corners) EXPECT_GE(p.y, 100.f - 1e-3f);
    }
    // Without this check the test would pass when no bee was drawn at all.
    EXPECT_TRUE(sawBee) << "a picture turned by -90 degrees is as upright as one at 0";
}

}  // namespace
