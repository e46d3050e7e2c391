// Offscreen frames through SDL's software renderer.
#include "engine/backend/sdl/OffscreenCanvas.h"

#include <SDL.h>
#include <SDL_image.h>

#include "engine/core/Director.h"

namespace engine::sdl {

// Surface, software renderer and SdlRenderer are made in that order, each needing the one before.
// On failure the half-built canvas goes to the destructor, which checks each pointer.
std::unique_ptr<OffscreenCanvas> OffscreenCanvas::create(int widthPixels, int heightPixels,
                                                         std::string* error) {
    auto canvas = std::make_unique<OffscreenCanvas>(Token{});
    canvas->width_ = widthPixels;
    canvas->height_ = heightPixels;
    canvas->surface_ =
        SDL_CreateRGBSurfaceWithFormat(0, widthPixels, heightPixels, 32, SDL_PIXELFORMAT_ARGB8888);
    // Skipped without a surface, so the single check below covers both failures and SDL_GetError()
    // still tells the first one.
    if (canvas->surface_) canvas->software_ = SDL_CreateSoftwareRenderer(canvas->surface_);
    if (!canvas->software_) {
        if (error) *error = std::string("cannot make an offscreen frame: ") + SDL_GetError();
        return nullptr;
    }
    canvas->renderer_ = std::make_unique<SdlRenderer>(canvas->software_);
    return canvas;
}

OffscreenCanvas::~OffscreenCanvas() {
    renderer_.reset();  // its textures belong to the software renderer
    if (software_) SDL_DestroyRenderer(software_);
    // The surface goes last because the software renderer draws into it.
    if (surface_) SDL_FreeSurface(surface_);
}

void OffscreenCanvas::drawCurrentScene() {
    engine::Director::instance().drawScene(*renderer_);
    // SDL may queue draw commands until the present; without it pixel() and savePng() could read
    // an unfinished frame.
    SDL_RenderPresent(software_);
}

Color4B OffscreenCanvas::pixel(int x, int y) const {
    // Points outside the canvas read as transparent black instead of memory beyond the surface.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
    // The pitch is in bytes and may include padding, so the row is found in bytes before it is
    // read as 32-bit pixels.
    const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
    Uint32 value = reinterpret_cast<const Uint32*>(row)[x];
    Color4B c;
    SDL_GetRGBA(value, surface_->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

bool OffscreenCanvas::savePng(const std::string& path, std::string* error) const {
    if (IMG_SavePNG(surface_, path.c_str()) != 0) {
        if (error) *error = "cannot write " + path + ": " + IMG_GetError();
        return false;
    }
    return true;
}

}  // namespace engine::sdl
