// The SDL renderer on an offscreen canvas: transforms, the y flip and the exact fit, texture
// coordinates, opacity, placeholders, and labels rasterised only when their text changes.
#include "engine/backend/sdl/SdlRenderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Globals.h"
#include "NativeInterface.h"
#include "PlayArea.h"
#include "StillBoard.h"
#include "XvfbDisplay.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/backend/sdl/OffscreenCanvas.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/core/Director.h"
#include "engine/core/Random.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "services/AdService.h"
#include "services/Analytics.h"
#include "support/TempFolder.h"

namespace engine::sdl {
namespace {

namespace fs = std::filesystem;

// A picture whose left half is red and right half blue, 40 x 20.
std::string writeTwoColourPng(const fs::path& dir) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 40, 20, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Rect left{0, 0, 20, 20}, right{20, 0, 20, 20};
    SDL_FillRect(s, &left, SDL_MapRGBA(s->format, 255, 0, 0, 255));
    SDL_FillRect(s, &right, SDL_MapRGBA(s->format, 0, 0, 255, 255));
    std::string path = (dir / "two.png").string();
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return path;
}

Quad rect(float x, float y, float w, float h) {
    return {Vec2{x, y}, Vec2{x + w, y}, Vec2{x + w, y + h}, Vec2{x, y + h}};
}

class SdlRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("melvane_sdl_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        picture_ = writeTwoColourPng(dir_);
        std::string error;
        // Half the design size: every design unit is half a pixel on each axis.
        canvas_ = OffscreenCanvas::create(512, 384, &error);
        ASSERT_TRUE(canvas_) << error;
    }
    void TearDown() override { fs::remove_all(dir_); }

    SdlRenderer& r() { return canvas_->renderer(); }
    void begin() { r().beginFrame({1024, 768}); }
    bool isColour(Color4B c, int red, int green, int blue, int tolerance = 8) {
        return std::abs(c.r - red) <= tolerance && std::abs(c.g - green) <= tolerance &&
               std::abs(c.b - blue) <= tolerance;
    }

    fs::path dir_;
    std::string picture_;
    std::unique_ptr<OffscreenCanvas> canvas_;
};

TEST_F(SdlRendererTest, DesignOriginIsBottomLeftAndAxesStretchToTheCanvas) {
    begin();
    r().fillQuad(rect(0, 0, 200, 100), {0, 255, 0, 255});  // bottom-left corner of the design
    r().endFrame();
    EXPECT_TRUE(isColour(canvas_->pixel(5, 380), 0, 255, 0));
    EXPECT_TRUE(isColour(canvas_->pixel(95, 340), 0, 255, 0));  // 190 x 90 design units in
    EXPECT_TRUE(isColour(canvas_->pixel(105, 380), 0, 0, 0));   // past x = 200 units
    EXPECT_TRUE(isColour(canvas_->pixel(5, 330), 0, 0, 0));     // above y = 100 units
    EXPECT_TRUE(isColour(canvas_->pixel(5, 5), 0, 0, 0));
}

TEST_F(SdlRendererTest, TexturedQuadKeepsItsAffineShapeAndTextureCoordinates) {
    begin();
    // The picture rotated a quarter turn clockwise about (512, 384): its left (red) half now
    // lies above the centre, its right (blue) half below.
    Vec2 c{512, 384};
    Quad turned{c + Vec2{-100, 200}, c + Vec2{-100, -200}, c + Vec2{100, -200}, c + Vec2{100, 200}};
    r().drawTexturedQuad(picture_, turned, {}, {255, 255, 255, 255});
    r().endFrame();
    EXPECT_TRUE(isColour(canvas_->pixel(256, 192 - 50), 255, 0, 0));  // above the centre
    EXPECT_TRUE(isColour(canvas_->pixel(256, 192 + 50), 0, 0, 255));  // below
    EXPECT_TRUE(isColour(canvas_->pixel(256 + 70, 192), 0, 0, 0));    // outside its width

    // Only the right half of the picture: all blue.
    begin();
    r().drawTexturedQuad(picture_, rect(0, 0, 1024, 768), {0.5f, 0.f, 1.f, 1.f},
                         {255, 255, 255, 255});
    r().endFrame();
    EXPECT_TRUE(isColour(canvas_->pixel(20, 20), 0, 0, 255));
    EXPECT_TRUE(isColour(canvas_->pixel(490, 360), 0, 0, 255));
    EXPECT_EQ(r().textureLoads(), 1u);  // decoded once for both frames
}

TEST_F(SdlRendererTest, OpacityBlendsAndAMissingPictureShowsAPlaceholder) {
    begin();
    r().drawTexturedQuad(picture_, rect(0, 0, 200, 200), {}, {255, 255, 255, 128});
    r().drawTexturedQuad("", rect(600, 400, 100, 100), {}, {255, 255, 255, 255});
    r().drawTexturedQuad((dir_ / "missing.png").string(), rect(800, 400, 100, 100), {},
                         {255, 255, 255, 255});
    r().endFrame();
    EXPECT_TRUE(isColour(canvas_->pixel(10, 370), 128, 0, 0, 12));  // half red over black
    EXPECT_TRUE(isColour(canvas_->pixel(325, 160), 255, 0, 255));
    EXPECT_TRUE(isColour(canvas_->pixel(425, 160), 255, 0, 255));
}

TEST_F(SdlRendererTest, LabelsAreRasterisedOnlyWhenTheirTextChanges) {
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!fs::exists(font)) GTEST_SKIP() << "no DejaVu font on this machine";
    TextRun run{"12345", font, 60.f, TextAlign::Center, Size{300, 80}};
    Quad box = rect(362, 344, 300, 80);
    for (int frame = 0; frame < 3; ++frame) {
        begin();
        r().drawText(run, box, {255, 255, 0, 255});
        r().endFrame();
    }
    EXPECT_EQ(r().textRenders(), 1u);
    // Some pixel inside the box is the text's yellow; everything outside stays black.
    int yellow = 0;
    for (int y = 172; y < 212; ++y) {
        for (int x = 181; x < 331; ++x) yellow += isColour(canvas_->pixel(x, y), 255, 255, 0, 40);
    }
    EXPECT_GT(yellow, 100);
    EXPECT_TRUE(isColour(canvas_->pixel(100, 192), 0, 0, 0));

    run.text = "12346";
    begin();
    r().drawText(run, box, {255, 255, 0, 255});
    r().endFrame();
    EXPECT_EQ(r().textRenders(), 2u);
}

TEST_F(SdlRendererTest, APictureAsLargeAsTheFrameDrawsAtAndJustPastTheEdges) {
    // SDL's own rectangle shortcut in its software renderer crashed on exactly this.
    auto canvas = OffscreenCanvas::create(1024, 768);
    ASSERT_TRUE(canvas);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1024, 768, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 200, 0, 255));
    std::string path = (dir_ / "frame.png").string();
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    for (float x : {0.f, -7.6e-6f, -10.f, 0.5f}) {
        canvas->renderer().beginFrame({1024, 768});
        canvas->renderer().drawTexturedQuad(path, rect(x, 0, 1024, 768), {}, {255, 255, 255, 255});
        canvas->renderer().endFrame();
        EXPECT_TRUE(isColour(canvas->pixel(512, 384), 0, 200, 0)) << x;
    }
}

// A picture without an alpha channel (the background) is copied straight at full opacity and
// still blends once it fades.
TEST_F(SdlRendererTest, APictureWithoutAlphaCoversAtFullOpacityAndBlendsWhenFaded) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 24, SDL_PIXELFORMAT_RGB24);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 200, 0));
    const std::string path = (dir_ / "opaque.png").string();
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    for (uint8_t alpha : {uint8_t{255}, uint8_t{128}}) {
        begin();
        r().fillQuad(rect(0, 0, 1024, 768), {200, 0, 0, 255});
        r().drawTexturedQuad(path, rect(0, 0, 1024, 768), {}, {255, 255, 255, alpha});
        r().endFrame();
        const Color4B c = canvas_->pixel(256, 192);
        if (alpha == 255) {
            EXPECT_TRUE(isColour(c, 0, 200, 0, 0));
        } else {
            EXPECT_TRUE(isColour(c, 100, 100, 0, 4)) << int(c.r) << "," << int(c.g);
        }
    }
}

TEST_F(SdlRendererTest, CanvasWritesAPng) {
    begin();
    r().fillQuad(rect(0, 0, 1024, 768), {10, 20, 30, 255});
    r().endFrame();
    std::string path = (dir_ / "frame.png").string();
    std::string error;
    ASSERT_TRUE(canvas_->savePng(path, &error)) << error;
    SDL_Surface* back = IMG_Load(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->w, 512);
    EXPECT_EQ(back->h, 384);
    SDL_FreeSurface(back);
    EXPECT_FALSE(canvas_->savePng((dir_ / "no" / "such" / "x.png").string(), &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
}

// Letterboxed into a tall frame: the design area is drawn whole at one scale between even black
// bars, and nothing drawn past the design area's edge spills into them.
TEST_F(SdlRendererTest, AClipCutsTiltedPicturesAndNestsUntilPopped) {
    begin();
    r().pushClip({200, 200, 400, 200});  // pixels 100..300 across, rows 184..284
    // Turned by 45 degrees across the clip's bottom edge: only its part inside is drawn.
    Vec2 c{400, 200};
    Quad tilted{c + Vec2{0, -150}, c + Vec2{150, 0}, c + Vec2{0, 150}, c + Vec2{-150, 0}};
    r().fillQuad(tilted, {0, 255, 0, 255});
    r().pushClip({500, 0, 500, 768});  // within the first: x 500..600 only
    r().fillQuad(rect(0, 0, 1024, 768), {255, 0, 0, 255});
    r().popClip();
    r().popClip();
    r().fillQuad(rect(0, 0, 50, 50), {0, 0, 255, 255});  // no clip left
    r().endFrame();
    EXPECT_TRUE(isColour(canvas_->pixel(200, 270), 0, 255, 0));  // inside, above the edge
    EXPECT_TRUE(isColour(canvas_->pixel(200, 295), 0, 0, 0));    // the same picture, below it
    EXPECT_TRUE(isColour(canvas_->pixel(275, 230), 255, 0, 0));  // the inner clip
    EXPECT_TRUE(isColour(canvas_->pixel(230, 230), 0, 0, 0));    // first clip, not the inner
    EXPECT_TRUE(isColour(canvas_->pixel(320, 230), 0, 0, 0));    // past both
    EXPECT_TRUE(isColour(canvas_->pixel(5, 380), 0, 0, 255));
}

TEST_F(SdlRendererTest, ALetterboxKeepsTheShapeAndLeavesTheBarsBlack) {
    Director& director = Director::instance();
    director.reset();
    director.setLetterbox(4.f / 3.f);
    director.setWindowSize({400, 500});
    auto canvas = OffscreenCanvas::create(400, 500);
    ASSERT_TRUE(canvas);
    SdlRenderer& tall = canvas->renderer();
    tall.beginFrame({1024, 768});
    tall.fillQuad(rect(-200, -200, 1424, 1168), {255, 0, 0, 255});  // past every edge
    tall.fillQuad(rect(0, 0, 100, 100), {0, 255, 0, 255});          // a square stays square
    tall.endFrame();
    director.reset();
    // The box is 400 x 300 at y 100: bars of 100 pixels above and below.
    EXPECT_TRUE(isColour(canvas->pixel(200, 50), 0, 0, 0));
    EXPECT_TRUE(isColour(canvas->pixel(200, 450), 0, 0, 0));
    EXPECT_TRUE(isColour(canvas->pixel(200, 250), 255, 0, 0));
    EXPECT_TRUE(isColour(canvas->pixel(200, 102), 255, 0, 0));
    EXPECT_TRUE(isColour(canvas->pixel(200, 397), 255, 0, 0));
    // 100 units are 39 pixels on both axes, from the box's bottom-left corner (0, 400).
    EXPECT_TRUE(isColour(canvas->pixel(37, 363), 0, 255, 0));
    EXPECT_TRUE(isColour(canvas->pixel(41, 380), 255, 0, 0));
    EXPECT_TRUE(isColour(canvas->pixel(20, 359), 255, 0, 0));
}

// A picture with a double-size twin is drawn from the twin where a design unit covers 1.5
// pixels or more, and from itself below that; a picture without a twin is drawn as it is.
TEST_F(SdlRendererTest, DenseFramesDrawTheDoubleSizeTwin) {
    auto write = [&](const std::string& name, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, r, g, b, 255));
        const std::string path = (dir_ / name).string();
        IMG_SavePNG(surface, path.c_str());
        SDL_FreeSurface(surface);
        return path;
    };
    const std::string picture = write("dot.png", 10, 10, 255, 0, 0);
    write("dot@2x.png", 20, 20, 0, 0, 255);
    const std::string single = write("plain.png", 10, 10, 0, 255, 0);

    struct Case {
        int window;  // pixels across a 1024-unit design
        bool twin;   // the @2x picture is drawn
    };
    for (const Case& c :
         {Case{1024, false}, Case{1500, false}, Case{1536, true}, Case{2048, true}}) {
        SCOPED_TRACE(c.window);
        Director& director = Director::instance();
        director.reset();
        director.setWindowSize({static_cast<float>(c.window), c.window * 0.75f});
        auto canvas = OffscreenCanvas::create(c.window, c.window * 3 / 4);
        ASSERT_TRUE(canvas);
        SdlRenderer& dense = canvas->renderer();
        dense.beginFrame({1024, 768});
        dense.drawTexturedQuad(picture, rect(0, 0, 100, 100), {}, {255, 255, 255, 255});
        dense.drawTexturedQuad(single, rect(200, 0, 100, 100), {}, {255, 255, 255, 255});
        dense.endFrame();
        const float unit = c.window / 1024.f;
        const int bottom = c.window * 3 / 4 - 1;
        EXPECT_TRUE(isColour(
            canvas->pixel(static_cast<int>(50 * unit), bottom - static_cast<int>(50 * unit)),
            c.twin ? 0 : 255, 0, c.twin ? 255 : 0));
        EXPECT_TRUE(isColour(
            canvas->pixel(static_cast<int>(250 * unit), bottom - static_cast<int>(50 * unit)), 0,
            255, 0));
        // Both pass through the same 100 x 100 design units.
        EXPECT_TRUE(isColour(
            canvas->pixel(static_cast<int>(105 * unit), bottom - static_cast<int>(50 * unit)), 0, 0,
            0));
    }
    Director::instance().reset();
}

// The phone draws with SDL's GLES2 renderer. The same still frame of the board, drawn by it in
// an X11 window (Mesa under Xvfb) and by the software renderer offscreen, must agree pixel by
// pixel within a small tolerance: filtering and edge coverage differ a little between them,
// a wrong transform, texture coordinate, blend or colour order does not stay small.
// MELVANE_SHOTS_DIR, when set, receives both pictures and their difference.
TEST(SdlRendererPair, TheGles2AndTheSoftwareRendererDrawTheBoardAlike) {
    if (!fs::exists(std::string(MELVANE_TEST_CONTENT_DIR) + "/bg.png")) {
        GTEST_SKIP() << "content not built";
    }
    const std::string& display = melvane::testing::XvfbDisplay::name();
    if (display.empty()) GTEST_SKIP() << "Xvfb is not installed";
    melvane::testing::XvfbDisplay::ignoreSystemLeaks();

    testsupport::TempFolder folder;
    auto engine = testsupport::runtimeOn(folder.path());
    HeadlessRuntime runtime({1024, 768});
    melvane::testing::showStillBoard(runtime);

    auto software = OffscreenCanvas::create(1024, 768);
    ASSERT_TRUE(software);
    software->drawCurrentScene();

    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_RENDER_DRIVER", "opengles2", 1);
    std::string error;
    auto window = SdlWindow::open("still", 1024, 768, &error);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_RENDER_DRIVER");
    ASSERT_TRUE(window) << error;
    SDL_Renderer* gles = SDL_GetRenderer(window->sdlWindow());
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(gles, &info);
    ASSERT_STREQ(info.name, "opengles2");
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(gles, &w, &h);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);
    Director::instance().drawScene(window->renderer());
    SDL_Surface* drawn = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_EQ(
        SDL_RenderReadPixels(gles, nullptr, SDL_PIXELFORMAT_ARGB8888, drawn->pixels, drawn->pitch),
        0)
        << SDL_GetError();

    auto gles2Pixel = [&](int x, int y) {
        Color4B c;
        SDL_GetRGBA(static_cast<const Uint32*>(drawn->pixels)[y * drawn->pitch / 4 + x],
                    drawn->format, &c.r, &c.g, &c.b, &c.a);
        return c;
    };
    auto channelGap = [](Color4B a, Color4B b) {
        return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    };
    SDL_Surface* difference = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    double sum = 0.0;
    // Pixels more than 48 of 255 apart from every pixel of the other picture within one
    // pixel: the two rasterise edges half a pixel apart, a real fault is wider than that.
    long far = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Color4B a = software->pixel(x, y), b = gles2Pixel(x, y);
            const int dr = std::abs(a.r - b.r), dg = std::abs(a.g - b.g), db = std::abs(a.b - b.b);
            sum += dr + dg + db;
            int nearest = channelGap(a, b);
            for (int dy = -1; dy <= 1 && nearest > 48; ++dy) {
                for (int dx = -1; dx <= 1 && nearest > 48; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    nearest = std::min(nearest, channelGap(a, gles2Pixel(nx, ny)));
                }
            }
            if (nearest > 48) ++far;
            static_cast<Uint32*>(difference->pixels)[y * difference->pitch / 4 + x] =
                SDL_MapRGBA(difference->format, static_cast<Uint8>(std::min(255, dr * 4)),
                            static_cast<Uint8>(std::min(255, dg * 4)),
                            static_cast<Uint8>(std::min(255, db * 4)), 255);
        }
    }
    const double mean = sum / (3.0 * w * h);
    const double farShare = static_cast<double>(far) / (static_cast<double>(w) * h);
    std::printf(
        "gles2 against software: mean difference %.2f of 255, %.3f%% of pixels more "
        "than 48 apart from their neighbourhood\n",
        mean, 100.0 * farShare);
    if (const char* shots = std::getenv("MELVANE_SHOTS_DIR")) {
        ASSERT_TRUE(software->savePng(std::string(shots) + "/board-software.png"));
        IMG_SavePNG(drawn, (std::string(shots) + "/board-gles2.png").c_str());
        IMG_SavePNG(difference, (std::string(shots) + "/board-difference-x4.png").c_str());
    }
    SDL_FreeSurface(difference);
    SDL_FreeSurface(drawn);
    EXPECT_LT(mean, 4.0);
    EXPECT_LT(farShare, 0.005);
    window.reset();
    Director::instance().reset();
}

}  // namespace
}  // namespace engine::sdl
