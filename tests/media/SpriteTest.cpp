// Pictures: sizes from the PNG header, placeholders for missing or damaged files, sprites whose
// bounding box follows their picture, and what a sprite hands the renderer.
#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "engine/core/Log.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture.h"

namespace {

using engine::Rect;
using engine::Size;
using engine::Sprite;
using engine::TextureRegistry;
using media_test::RecordingRenderer;
using media_test::ScratchFolder;

// Signature and an IHDR chunk start for a picture of w x h.
std::string pngHeader(uint32_t w, uint32_t h) {
    // The first four parts of the file are signature, chunk length, chunk name and size: 8 + 4 + 4
    // + 8 = 24 bytes in all.
    std::string s("\x89PNG\r\n\x1a\n", 8);
    // The length argument is needed because the literal starts with a zero byte; without it the
    // string would be empty.
    s += std::string("\0\0\0\x0d", 4) + "IHDR";
    for (uint32_t v : {w, h}) {
        // PNG stores numbers with the highest byte first, so 120 is written as 00 00 00 78.
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
    }
    return s;
}

TEST(ReadPngSize, AcceptsOnlyAPngHeaderWithAPlausibleSize) {
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        int w, h;
    };
    std::string badSignature = pngHeader(10, 10);
    // Index 1 is the P of PNG, so one wrong letter has to be enough for a refusal.
    badSignature[1] = 'Q';
    std::string otherChunk = pngHeader(10, 10);
    // The chunk name starts at byte 12, after 8 bytes of signature and 4 of length.
    otherChunk.replace(12, 4, "IDAT");
    // The truncated row keeps 20 bytes, which holds the width but no height. The widths 0x7fffffff
    // and 0x80000000 lie on either side of the largest value a signed 32-bit int can hold.
    const Case cases[] = {
        {"plain header", pngHeader(120, 124), true, 120, 124},
        {"largest PNG size", pngHeader(0x7fffffff, 1), true, 0x7fffffff, 1},
        {"truncated", pngHeader(120, 124).substr(0, 20), false, 0, 0},
        {"empty", "", false, 0, 0},
        {"bad signature", badSignature, false, 0, 0},
        {"first chunk not IHDR", otherChunk, false, 0, 0},
        {"zero width", pngHeader(0, 5), false, 0, 0},
        {"width past 2^31-1", pngHeader(0x80000000u, 5), false, 0, 0},
        {"JPEG bytes", std::string("\xff\xd8\xff\xe0", 4) + std::string(30, 'x'), false, 0, 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(engine::readPngSize(c.bytes, w, h), c.ok) << c.what;
        // After a refusal the two outputs are not looked at, so callers should go by the return
        // value.
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.what;
            EXPECT_EQ(h, c.h) << c.what;
        }
    }
}

TEST(TextureRegistry, MissingAndDamagedPicturesLogOnceAndBecomePlaceholders) {
    ScratchFolder folder;
    folder.write("broken.png", "this is not a picture");
    // Twelve bytes hold the signature and the chunk length but nothing of the size.
    folder.write("cut.png", pngHeader(50, 50).substr(0, 12));
    engine::LogCapture log;
    for (const char* name : {"absent.png", "broken.png", "cut.png"}) {
        const auto& info = TextureRegistry::instance().lookup(name);
        EXPECT_TRUE(info.placeholder) << name;
        EXPECT_EQ(info.size, TextureRegistry::kPlaceholderSize) << name;
        // Empty also for broken.png and cut.png, which do exist: a path is given only with a
        // usable picture.
        EXPECT_TRUE(info.fullPath.empty()) << name;
        // Asking again is answered from the cache, without another line.
        TextureRegistry::instance().lookup(name);
    }
    // Six lookups of three names give three lines.
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_TRUE(log.contains("absent.png"));
    EXPECT_TRUE(log.contains("broken.png"));
}

// A placeholder is not a final answer: the name is logged once, but the picture is picked up when
// the file appears. A found picture, in contrast, stays as first read.
TEST(TextureRegistry, APictureThatArrivesLaterIsFoundWithoutAnotherLogLine) {
    ScratchFolder folder;
    engine::LogCapture log;
    EXPECT_TRUE(TextureRegistry::instance().lookup("late.png").placeholder);
    EXPECT_TRUE(TextureRegistry::instance().lookup("late.png").placeholder);
    EXPECT_EQ(log.lines().size(), 1u);
    folder.writePng("late.png", 30, 40);
    auto sprite = Sprite::create("late.png");
    EXPECT_FALSE(sprite->isPlaceholder());
    EXPECT_EQ(sprite->getContentSize(), Size(30, 40));
    EXPECT_EQ(sprite->getTexturePath(), folder.path("late.png"));

    // A found picture is remembered until the registry is cleared.
    folder.writePng("late.png", 50, 60);
    // The file now holds 50 by 60, yet the remembered 30 by 40 is returned until the registry is
    // cleared.
    EXPECT_EQ(TextureRegistry::instance().lookup("late.png").size, Size(30, 40));
    TextureRegistry::instance().clear();
    EXPECT_EQ(TextureRegistry::instance().lookup("late.png").size, Size(50, 60));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(Sprite, BoundingBoxFollowsThePictureAndItsChanges) {
    ScratchFolder folder;
    folder.writePng("block.png", 120, 124);
    folder.writePng("egg.png", 70, 90);
    auto sprite = Sprite::create("block.png");
    sprite->setPosition(200, 300);
    EXPECT_EQ(sprite->getContentSize(), Size(120, 124));
    // The position marks the centre: 200 - 60 = 140 and 300 - 62 = 238.
    EXPECT_EQ(sprite->getBoundingBox(), Rect(140, 238, 120, 124));

    sprite->setTexture("egg.png");
    EXPECT_EQ(sprite->getTextureFile(), "egg.png");
    EXPECT_EQ(sprite->getTexturePath(), folder.path("egg.png"));
    // The position is kept and the box is worked out again around it: 200 - 35 = 165 and 300 - 45
    // = 255.
    EXPECT_EQ(sprite->getBoundingBox(), Rect(165, 255, 70, 90));

    engine::LogCapture log;
    // A missing file does not leave the old picture in place; the sprite takes the placeholder and
    // its size.
    sprite->setTexture("gone.png");
    EXPECT_TRUE(sprite->isPlaceholder());
    EXPECT_EQ(sprite->getContentSize(), TextureRegistry::kPlaceholderSize);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(Sprite, DrawsItsContentRectThroughTheWorldTransformWithFlipsAndTint) {
    ScratchFolder folder;
    folder.writePng("bee.png", 40, 20);
    auto sprite = Sprite::create("bee.png");
    sprite->setColor({255, 128, 0});
    sprite->setFlippedX(true);
    RecordingRenderer renderer;
    // Content (0,0)-(40,20) doubled and moved to (100, 50).
    engine::Affine world{2.f, 0.f, 0.f, 2.f, 100.f, 50.f};
    // The last argument is the opacity, which comes back as the alpha of the tint.
    sprite->draw(renderer, world, 200);
    ASSERT_EQ(renderer.quads.size(), 1u);
    const auto& q = renderer.quads[0];
    EXPECT_EQ(q.path, folder.path("bee.png"));
    EXPECT_EQ(q.corners[0], engine::Vec2(100, 50));
    // The content's far corner (40, 20) doubled and moved: 80 + 100 and 40 + 50.
    EXPECT_EQ(q.corners[2], engine::Vec2(180, 90));
    // Flipping swaps the texture's left and right while the corners stay where they are.
    EXPECT_EQ(q.uv.u0, 1.f);
    EXPECT_EQ(q.uv.u1, 0.f);
    EXPECT_EQ(q.uv.v0, 0.f);
    EXPECT_EQ(q.uv.v1, 1.f);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(q.tint, (engine::Color4B{255, 128, 0, 200}));
}

}  // namespace
