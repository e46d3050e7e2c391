// A frame drawn into memory instead of a window: SDL's software renderer on a surface, with
// the same SdlRenderer the window uses. Needs no display, so headless runs take screenshots.
#pragma once

#include <memory>
#include <string>

#include "engine/backend/sdl/SdlRenderer.h"
#include "engine/core/Geometry.h"

struct SDL_Surface;

namespace engine::sdl {

class OffscreenCanvas {
public:
    /// Null, with the reason in `error`, when SDL cannot make the surface or the renderer.
    static std::unique_ptr<OffscreenCanvas> create(int widthPixels, int heightPixels,
                                                   std::string* error = nullptr);
    ~OffscreenCanvas();
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    /// Draws the director's current scene (and a fade in progress) into the canvas.
    void drawCurrentScene();
    /// The colour of one pixel of the last frame, origin top-left.
    Color4B pixel(int x, int y) const;
    /// Writes the last frame as a PNG; false and a reason in `error` when it cannot.
    bool savePng(const std::string& path, std::string* error = nullptr) const;
    /// The last frame as the bytes of a PNG file, for a caller that puts them in place itself;
    /// false and a reason in `error` when it cannot be encoded.
    bool encodePng(std::string& png, std::string* error = nullptr) const;
    SdlRenderer& renderer() { return *renderer_; }

private:
    struct Token {};  // only create() makes canvases

public:
    explicit OffscreenCanvas(Token) {}

private:
    int width_ = 0, height_ = 0;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* software_ = nullptr;
    std::unique_ptr<SdlRenderer> renderer_;
};

}  // namespace engine::sdl
