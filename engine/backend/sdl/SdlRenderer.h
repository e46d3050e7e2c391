// Draws the scene graph's quads with SDL2's geometry API into any SDL renderer: a window's or
// a software renderer on a surface (offscreen screenshots), so both show the same pixels.
//
// Design units map to the target's pixels through the director's view box (the whole target,
// each axis stretched on its own, or a letterbox inside it), with y flipped: design origin
// bottom-left, pixel origin top-left.
//
// Where a design unit covers 1.5 target pixels or more, a picture "NAME.png" is drawn from
// "NAME@2x.png" beside it when there is one: the same picture at twice the pixels, so the
// same texture coordinates show the same part of it. Sizes in design units never change.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/core/Renderer.h"

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace engine::sdl {

class SdlRenderer : public Renderer {
public:
    /// Target pixels per design unit from which double-size pictures are drawn.
    static constexpr float kDoubleSizeFrom = 1.5f;
    /// Observes `target`; the caller keeps it alive longer than this renderer.
    explicit SdlRenderer(SDL_Renderer* target);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    void beginFrame(Size designSize) override;
    void drawTexturedQuad(const std::string& texturePath, const Quad& corners, UvRect uv,
                          Color4B tint) override;
    void fillQuad(const Quad& corners, Color4B color) override;
    void drawText(const TextRun& run, const Quad& corners, Color4B color) override;
    void endFrame() override;
    bool clips() const override { return true; }
    void pushClip(const Rect& rect) override;
    void popClip() override;

    /// Pictures decoded so far (each once, however often it is drawn).
    std::size_t textureLoads() const { return textureLoads_; }
    /// Texts rasterised so far: a label drawn again with the same text costs none.
    std::size_t textRenders() const { return textRenders_; }

    struct Released {
        std::size_t pictures = 0, texts = 0, fonts = 0;
        std::size_t bytes = 0;  ///< of the pictures and texts, at 4 bytes a pixel
    };
    /// Low memory: frees what a later frame can rebuild from the files: the pictures and texts
    /// the last frame did not draw, and every open font with its glyph cache.
    Released releaseUnused();

    /// SDL's render-targets or render-device reset (a phone's GL context was lost in the
    /// background, and every texture with it): every picture, text and font cache is dropped,
    /// and the next frame loads what it draws again from the content files, so it shows what
    /// the frame before showed. `target` is the SDL renderer drawn into from now on.
    Released resetDevice(SDL_Renderer* target);
    /// The SDL renderer went, and every texture made on it (what a lost context does): they
    /// are forgotten, never touched again, and frames stay black until resetDevice().
    void targetLost(SDL_Renderer* target);
    bool deviceLost() const { return lost_; }

private:
    struct CachedTexture {
        SDL_Texture* texture = nullptr;  // null: the file could not be read
        uint64_t lastUsedFrame = 0;
    };
    struct CachedText {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;  // pixels at the rendered point size
        uint64_t lastUsedFrame = 0;
    };
    // font path, point size, alignment, text
    using TextKey = std::tuple<std::string, int, int, std::string>;

    SDL_Texture* textureFor(const std::string& path);
    /// `path`, or its double-size twin when this frame is dense enough and it exists.
    const std::string& pictureFor(const std::string& path);
    TTF_Font* fontFor(const std::string& path, int pointSize);
    const CachedText* textFor(const TextRun& run, int pointSize);
    /// Software renderer only: draws a quad whose edges are level and plumb as a copy; false
    /// for any other quad.
    bool drawUprightQuad(SDL_Texture* texture, const float (&xy)[8], const float (&uv)[8],
                         Color4B color);
    void drawPixelQuad(SDL_Texture* texture, const float (&xy)[8], const float (&uv)[8],
                       Color4B color);
    void toPixels(const Quad& corners, float (&xy)[8]) const;

    /// Empties the caches; `destroy`: the textures are still the target's, so they are freed.
    Released dropAll(bool destroy);
    /// Reads what the target is (the software renderer draws some quads its own way).
    void adopt(SDL_Renderer* target);

    SDL_Renderer* target_;
    bool software_ = false;
    bool lost_ = false;
    Size designSize_{1024, 768};
    float scaleX_ = 1.f, scaleY_ = 1.f;
    float offsetX_ = 0.f;
    float outputHeight_ = 768.f;  // the pixel row of the view box's bottom edge
    // The clip rectangles in target pixels: [0] the frame's own (the whole target, or the
    // letterbox's picture), then one for each pushClip, each inside the one before.
    struct PixelRect {
        int x = 0, y = 0, w = 0, h = 0;
    };
    std::vector<PixelRect> clips_;
    /// Hands the top of clips_ to SDL.
    void applyClip();
    uint64_t frame_ = 0;
    std::unordered_map<std::string, CachedTexture> textures_;
    std::unordered_map<std::string, std::string> doubleSized_;  // picture -> what is drawn
    std::map<std::pair<std::string, int>, TTF_Font*> fonts_;
    std::map<TextKey, CachedText> texts_;
    std::size_t textureLoads_ = 0;
    std::size_t textRenders_ = 0;
};

}  // namespace engine::sdl
