// A lost GL context in a real window (X11 under Xvfb): the board is drawn, the SDL renderer is
// destroyed and made again on the same window, as a phone's lost context leaves it (every
// texture gone), and SDL's render-device reset is delivered through the window's events. The
// window's own pixels, read back from its renderer, must be the same before and after. On the
// software renderer the same event comes alone (nothing was lost) and must change nothing on
// screen either. MELVANE_SHOTS_DIR, when set, receives the pictures and their difference.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "Globals.h"
#include "NativeInterface.h"
#include "PlayArea.h"
#include "StillBoard.h"
#include "XvfbDisplay.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "services/AdService.h"
#include "services/Analytics.h"
#include "support/TempFolder.h"

namespace engine::sdl {
namespace {

namespace fs = std::filesystem;

using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// What the window shows now: the director's scene drawn by the window's renderer and read
// back from the SDL renderer (before the present, while the back buffer holds it).
Surface drawAndRead(SdlWindow& window) {
    Director::instance().drawScene(window.renderer());
    SDL_Renderer* sdl = SDL_GetRenderer(window.sdlWindow());
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(sdl, &w, &h);
    Surface shot(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888),
                 SDL_FreeSurface);
    if (SDL_RenderReadPixels(sdl, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) !=
        0) {
        ADD_FAILURE() << "cannot read the window's pixels: " << SDL_GetError();
    }
    SDL_RenderPresent(sdl);
    return shot;
}

struct Difference {
    long pixels = 0;  ///< pixels that differ in any channel
    int largest = 0;  ///< the largest channel difference
    long lit = 0;     ///< pixels of `b` that are not black
};

Difference compare(const SDL_Surface& a, const SDL_Surface& b, const char* shotName) {
    Difference d;
    Surface picture(SDL_CreateRGBSurfaceWithFormat(0, a.w, a.h, 32, SDL_PIXELFORMAT_ARGB8888),
                    SDL_FreeSurface);
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            const Uint32 pa = static_cast<const Uint32*>(a.pixels)[y * a.pitch / 4 + x];
            const Uint32 pb = static_cast<const Uint32*>(b.pixels)[y * b.pitch / 4 + x];
            int gap = 0;
            for (int shift : {0, 8, 16}) {
                gap = std::max(gap, std::abs(static_cast<int>((pa >> shift) & 0xff) -
                                             static_cast<int>((pb >> shift) & 0xff)));
            }
            if (gap > 0) ++d.pixels;
            if ((pb & 0xffffff) != 0) ++d.lit;
            d.largest = std::max(d.largest, gap);
            const auto grey = static_cast<Uint8>(std::min(255, gap * 4));
            static_cast<Uint32*>(picture->pixels)[y * picture->pitch / 4 + x] =
                SDL_MapRGBA(picture->format, grey, grey, grey, 255);
        }
    }
    if (const char* shots = std::getenv("MELVANE_SHOTS_DIR")) {
        IMG_SavePNG(picture.get(), (std::string(shots) + "/" + shotName).c_str());
    }
    return d;
}

void save(const Surface& shot, const char* name) {
    if (const char* shots = std::getenv("MELVANE_SHOTS_DIR")) {
        IMG_SavePNG(shot.get(), (std::string(shots) + "/" + name).c_str());
    }
}

struct Case {
    const char* render;
    bool loseContext;  ///< the SDL renderer is destroyed and made again before the event
};

// Printed in the test's listing: without it GoogleTest shows the pointer's bytes, and ctest's
// names would change with every build.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.render << (c.loseContext ? ", context lost" : ", the event alone");
}

class SdlContextLossXvfb : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!fs::exists(std::string(MELVANE_TEST_CONTENT_DIR) + "/bg.png")) {
            GTEST_SKIP() << "content not built";
        }
        const std::string& display = melvane::testing::XvfbDisplay::name();
        if (display.empty()) GTEST_SKIP() << "Xvfb is not installed";
        melvane::testing::XvfbDisplay::ignoreSystemLeaks();

        engine_ = testsupport::runtimeOn(folder_.path());
        runtime_ = std::make_unique<HeadlessRuntime>(Size{1024, 768});
        melvane::testing::showStillBoard(*runtime_);

        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_RENDER_DRIVER", GetParam().render, 1);
        std::string error;
        window_ = SdlWindow::open("context", 1024, 768, &error);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_RENDER_DRIVER");
        ASSERT_TRUE(window_) << error;
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(SDL_GetRenderer(window_->sdlWindow()), &info);
        ASSERT_STREQ(info.name, GetParam().render);
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(SDL_GetRenderer(window_->sdlWindow()), &w, &h);
        ASSERT_EQ(w, 1024);
        ASSERT_EQ(h, 768);
    }
    void TearDown() override {
        window_.reset();
        runtime_.reset();
        engine_.reset();
    }

    testsupport::TempFolder folder_;
    std::unique_ptr<engine::Runtime> engine_;
    std::unique_ptr<HeadlessRuntime> runtime_;
    std::unique_ptr<SdlWindow> window_;
};

TEST_P(SdlContextLossXvfb, TheFrameAfterARenderDeviceResetMatchesTheFrameBefore) {
    const Case c = GetParam();
    const std::string name = c.render;
    Surface before = drawAndRead(*window_);
    save(before, (name + "-before.png").c_str());
    const std::size_t loads = window_->renderer().textureLoads();
    const std::size_t texts = window_->renderer().textRenders();
    ASSERT_GT(loads, 0u);
    ASSERT_GT(texts, 0u);

    if (c.loseContext) {
        std::string error;
        ASSERT_TRUE(window_->remakeRenderer(&error)) << error;
        // Lost and not yet told: the textures are gone, so nothing of the board is drawn.
        Surface lost = drawAndRead(*window_);
        save(lost, (name + "-lost.png").c_str());
        const Difference dark = compare(*before, *lost, (name + "-lost-difference-x4.png").c_str());
        std::printf("%s, context lost, no event yet: %ld pixels differ, %ld lit\n", c.render,
                    dark.pixels, dark.lit);
        EXPECT_EQ(dark.lit, 0);
    }

    LogCapture log;
    SDL_Event reset{};
    reset.type = SDL_RENDER_DEVICE_RESET;
    ASSERT_EQ(SDL_PushEvent(&reset), 1) << SDL_GetError();
    ASSERT_TRUE(window_->pumpEvents());
    EXPECT_TRUE(log.contains("render device reset:")) << "the window did not take the event";

    Surface after = drawAndRead(*window_);
    save(after, (name + "-after.png").c_str());
    const Difference d = compare(*before, *after, (name + "-difference-x4.png").c_str());
    const std::size_t reloaded = window_->renderer().textureLoads() - loads;
    const std::size_t rerendered = window_->renderer().textRenders() - texts;
    std::printf(
        "%s renderer%s: %zu pictures and %zu texts loaded again; before/after: %ld of %d "
        "pixels differ, largest channel difference %d\n",
        c.render, c.loseContext ? ", destroyed and made again" : ", the event alone", reloaded,
        rerendered, d.pixels, before->w * before->h, d.largest);
    // Everything drawn was made again from the files, and shows as it did.
    EXPECT_EQ(reloaded, loads);
    EXPECT_EQ(rerendered, texts);
    EXPECT_EQ(d.pixels, 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, SdlContextLossXvfb,
                         ::testing::Values(Case{"opengles2", true}, Case{"software", false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.render);
                         });

}  // namespace
}  // namespace engine::sdl
