// TrueType labels: content size from the font's metrics, measured again only on change, and a
// logged fallback for fonts that cannot be used.
#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "engine/core/Log.h"
#include "engine/media/Label.h"

namespace {

using engine::Label;
using engine::TextAlign;
using engine::VerticalAlign;
using media_test::ScratchFolder;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

TEST(Label, SizeComesFromTheFontsRealMetrics) {
    auto wide = Label::createWithTTF("WWWW", kFont, 30);
    auto narrow = Label::createWithTTF("iiii", kFont, 30);
    // A per-character estimate would make these equal.
    EXPECT_GT(wide->getContentSize().width, 1.5f * narrow->getContentSize().width);

    // One line of a common font stands a little taller than its size.
    float line = wide->getContentSize().height;
    EXPECT_GT(line, 30.f);
    EXPECT_LT(line, 45.f);
    EXPECT_EQ(narrow->getContentSize().height, line);

    // Unhinted metrics scale with the size.
    auto big = Label::createWithTTF("WWWW", kFont, 60);
    EXPECT_NEAR(big->getContentSize().width, 2.f * wide->getContentSize().width, 0.5f);
    EXPECT_NEAR(big->getContentSize().height, 2.f * line, 0.5f);
}

TEST(Label, LinesStackAndTheWidestLineSetsTheWidth) {
    auto one = Label::createWithTTF("Level 12", kFont, 24);
    auto two = Label::createWithTTF("Up\nLevel 12", kFont, 24);
    EXPECT_FLOAT_EQ(two->getContentSize().width, one->getContentSize().width);
    EXPECT_FLOAT_EQ(two->getContentSize().height, 2.f * one->getContentSize().height);
    auto empty = Label::createWithTTF("", kFont, 24);
    EXPECT_EQ(empty->getContentSize(), engine::Size(0, 0));
}

TEST(Label, MeasuresAgainOnlyWhenTextOrSizeChange) {
    auto label = Label::createWithTTF("100", kFont, 20);
    int measured = label->measureCount();
    float width = label->getContentSize().width;
    label->setString("100");
    label->setAlignment(TextAlign::Right, VerticalAlign::Center);
    label->setTextColor({10, 20, 30, 255});
    EXPECT_EQ(label->measureCount(), measured);

    label->setString("1000");
    EXPECT_EQ(label->measureCount(), measured + 1);
    EXPECT_GT(label->getContentSize().width, width);
    label->setFontSize(40);
    EXPECT_EQ(label->measureCount(), measured + 2);
}

TEST(Label, UnusableFontLogsOnceAndMeasuresWithTheFallback) {
    ScratchFolder folder;
    folder.write("fake.ttf", "not a font at all");
    for (const char* font : {"missing.ttf", "fake.ttf"}) {
        engine::LogCapture log;
        auto a = Label::createWithTTF("abcd", font, 10);
        auto b = Label::createWithTTF("ab\nc", font, 10);
        EXPECT_EQ(log.lines().size(), 1u) << font;
        EXPECT_TRUE(log.contains(font)) << font;
        EXPECT_FLOAT_EQ(a->getContentSize().width, 4 * 0.6f * 10) << font;
        EXPECT_FLOAT_EQ(b->getContentSize().width, 2 * 0.6f * 10) << font;
        EXPECT_FLOAT_EQ(b->getContentSize().height, 2 * a->getContentSize().height) << font;
    }
}

TEST(Label, BrokenUtf8IsMeasuredWithoutReadingPastTheText) {
    // A lone lead byte at the end, a lead byte followed by ASCII, a stray continuation.
    for (std::string text : {std::string("ab\xe2"),
                             std::string("\xc3"
                                         "a"),
                             std::string("\x80")}) {
        auto label = Label::createWithTTF(text, kFont, 20);
        EXPECT_GT(label->getContentSize().width, 0.f);
    }
}

TEST(Label, DrawHandsTheRendererTheRunAndTheTintedColour) {
    auto label = Label::createWithTTF("Buy", kFont, 28, TextAlign::Center);
    label->setTextColor({200, 100, 50, 255});
    label->setColor({255, 0, 255});
    media_test::RecordingRenderer renderer;
    label->draw(renderer, engine::Affine{}, 128);
    ASSERT_EQ(renderer.texts.size(), 1u);
    const auto& t = renderer.texts[0];
    EXPECT_EQ(t.run.text, "Buy");
    EXPECT_EQ(t.run.fontPath, kFont);
    EXPECT_EQ(t.run.fontSize, 28.f);
    EXPECT_EQ(t.run.align, TextAlign::Center);
    EXPECT_EQ(t.run.box, label->getContentSize());
    EXPECT_EQ(t.corners[2],
              engine::Vec2(label->getContentSize().width, label->getContentSize().height));
    EXPECT_EQ(t.color, (engine::Color4B{200, 0, 50, 128}));
}

// A label wider (or taller) than the picture it sits on is drawn scaled down about its anchor
// to fit; a pulse's scale multiplies on top; one that fits is drawn as it is.
TEST(Label, TextLargerThanItsBoxIsDrawnScaledDownToFitWithThePulseOnTop) {
    auto label = Label::createWithTTF("$999,999K", kFont, 25, TextAlign::Center);
    const engine::Size text = label->getContentSize();
    label->setPosition(100, 50);
    struct Case {
        engine::Size box;
        float pulse;
        float drawnWidth;  // on screen
    };
    for (const Case& c : {Case{{text.width / 2, 0}, 1.f, text.width / 2},
                          Case{{text.width / 2, 0}, 1.3f, 1.3f * text.width / 2},
                          Case{{0, text.height / 4}, 1.f, text.width / 4},
                          Case{{text.width + 10, text.height + 10}, 1.3f, 1.3f * text.width},
                          Case{{}, 1.f, text.width}}) {
        SCOPED_TRACE(c.box.width + c.box.height * 1000 + c.pulse);
        label->setFitBox(c.box);
        label->setScale(c.pulse);
        media_test::RecordingRenderer renderer;
        label->visit(renderer, engine::Affine{}, 255);
        ASSERT_EQ(renderer.texts.size(), 1u);
        const engine::Quad& q = renderer.texts[0].corners;
        EXPECT_NEAR(q[1].x - q[0].x, c.drawnWidth, 1e-3f);
        EXPECT_NEAR((q[3].y - q[0].y) / (q[1].x - q[0].x), text.height / text.width, 1e-4f);
        // Still centred where the label stands; its content size is the text's own.
        EXPECT_NEAR((q[0].x + q[2].x) / 2, 100.f, 1e-3f);
        EXPECT_NEAR((q[0].y + q[2].y) / 2, 50.f, 1e-3f);
        EXPECT_EQ(label->getContentSize(), text);
    }
}

// An outline is the same text drawn first in the rim colour, eight times round the text's
// place at the rim's width, fading with the label; the text itself comes last, unmoved.
TEST(Label, OutlineIsTheTextRoundItsPlaceUnderTheText) {
    auto label = Label::createWithTTF("+ $10", kFont, 25, TextAlign::Center);
    label->setTextColor({255, 255, 255, 255});
    label->setOutline({48, 48, 48, 255}, 2.f);
    media_test::RecordingRenderer plain, rimmed;
    label->draw(rimmed, engine::Affine{}, 128);
    label->setOutline({}, 0.f);
    label->draw(plain, engine::Affine{}, 128);
    ASSERT_EQ(plain.texts.size(), 1u);
    ASSERT_EQ(rimmed.texts.size(), 9u);
    EXPECT_EQ(rimmed.texts.back().corners, plain.texts[0].corners);
    EXPECT_EQ(rimmed.texts.back().color, plain.texts[0].color);
    for (std::size_t i = 0; i < 8; ++i) {
        const auto& rim = rimmed.texts[i];
        EXPECT_EQ(rim.run.text, "+ $10");
        EXPECT_EQ(rim.color, (engine::Color4B{48, 48, 48, 128}));
        EXPECT_NEAR(rim.corners[0].distance(plain.texts[0].corners[0]), 2.f, 1e-4f);
    }
}

}  // namespace
