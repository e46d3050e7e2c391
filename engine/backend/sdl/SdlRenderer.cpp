// SDL2 drawing of textured, filled and text quads with their full affine transform.
#include "engine/backend/sdl/SdlRenderer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "engine/backend/sdl/SdlLibraries.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"

namespace engine::sdl {

namespace {

// A text not drawn for this many frames gives its texture back; counters that change every
// frame would otherwise pile up one texture per value they ever showed.
constexpr uint64_t kTextKeepFrames = 120;

// Shown where a picture is missing: loud on purpose, so a missing file is seen at once.
constexpr Color4B kPlaceholderColor{255, 0, 255, 255};

Uint8 multiply(Uint8 a, Uint8 b) {
    return static_cast<Uint8>((static_cast<unsigned>(a) * b + 127) / 255);
}

}  // namespace

SdlRenderer::SdlRenderer(SDL_Renderer* target) : target_(target) {
    if (sdl().TTF_WasInit() == 0 && sdl().TTF_Init() != 0) {
        engine::log("SDL_ttf could not start: %s", sdl().SDL_GetError());
    }
    adopt(target);
}

void SdlRenderer::adopt(SDL_Renderer* target) {
    target_ = target;
    sdl().SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_BLEND);
    SDL_RendererInfo info{};
    software_ =
        sdl().SDL_GetRendererInfo(target_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

SdlRenderer::Released SdlRenderer::dropAll(bool destroy) {
    Released released;
    auto free = [&](SDL_Texture* texture) {
        if (!texture) return;
        if (destroy) {
            int w = 0, h = 0;
            sdl().SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
            released.bytes += static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
            sdl().SDL_DestroyTexture(texture);
        }
    };
    for (auto& [path, cached] : textures_) {
        free(cached.texture);
        ++released.pictures;
    }
    for (auto& [key, cached] : texts_) {
        free(cached.texture);
        ++released.texts;
    }
    for (auto& [key, font] : fonts_) {
        if (font) sdl().TTF_CloseFont(font);
        ++released.fonts;
    }
    textures_.clear();
    texts_.clear();
    fonts_.clear();
    // Which pictures have a double-size twin is a fact of the files, but it is asked again
    // with them: the reset costs one more look each, and nothing stale survives it.
    doubleSized_.clear();
    return released;
}

void SdlRenderer::targetLost(SDL_Renderer* target) {
    dropAll(false);
    adopt(target);
    lost_ = true;
}

SdlRenderer::Released SdlRenderer::resetDevice(SDL_Renderer* target) {
    // After targetLost() the caches are empty already; otherwise the textures still belong
    // to the renderer SDL kept (their GPU side is what went) and are freed through it.
    const Released released = dropAll(target == target_);
    adopt(target);
    lost_ = false;
    return released;
}

SdlRenderer::~SdlRenderer() {
    for (auto& [path, cached] : textures_) {
        if (cached.texture) sdl().SDL_DestroyTexture(cached.texture);
    }
    for (auto& [key, cached] : texts_) {
        if (cached.texture) sdl().SDL_DestroyTexture(cached.texture);
    }
    for (auto& [key, font] : fonts_) {
        if (font) sdl().TTF_CloseFont(font);
    }
}

void SdlRenderer::beginFrame(Size designSize) {
    ++frame_;
    if (designSize.width > 0 && designSize.height > 0) designSize_ = designSize;
    int w = 0, h = 0;
    sdl().SDL_GetRendererOutputSize(target_, &w, &h);
    // The director's view box, in the target's pixels (a high-density window has more of
    // them than the window has view pixels); the bars around it stay black.
    const Director& director = Director::instance();
    const Size window = director.getWindowPixels();
    const Rect box = director.getViewBox();
    const float toOutputX = window.width > 0.f ? static_cast<float>(w) / window.width : 1.f;
    const float toOutputY = window.height > 0.f ? static_cast<float>(h) / window.height : 1.f;
    offsetX_ = box.origin.x * toOutputX;
    outputHeight_ = (box.origin.y + box.size.height) * toOutputY;
    scaleX_ = box.size.width * toOutputX / designSize_.width;
    scaleY_ = box.size.height * toOutputY / designSize_.height;
    sdl().SDL_RenderSetClipRect(target_, nullptr);
    sdl().SDL_SetRenderDrawColor(target_, 0, 0, 0, 255);
    sdl().SDL_RenderClear(target_);
    clips_.clear();
    if (director.isLetterboxed()) {
        // What lies outside the design area (a gain label floating off it) stays out of the bars.
        clips_.push_back({static_cast<int>(std::lround(offsetX_)),
                          static_cast<int>(std::lround(box.origin.y * toOutputY)),
                          static_cast<int>(std::lround(box.size.width * toOutputX)),
                          static_cast<int>(std::lround(box.size.height * toOutputY))});
        applyClip();
    } else {
        clips_.push_back({0, 0, w, h});
    }
}

void SdlRenderer::pushClip(const Rect& rect) {
    // Pixel edges are rounded as the quads' corners are, so an upright picture that ends on
    // the clip's edge is not cut a pixel short.
    const auto px = [this](float x) {
        return static_cast<int>(std::lround(offsetX_ + x * scaleX_));
    };
    const auto py = [this](float y) {
        return static_cast<int>(std::lround(outputHeight_ - y * scaleY_));
    };
    const SDL_Rect wanted{px(rect.minX()), py(rect.maxY()), px(rect.maxX()) - px(rect.minX()),
                          py(rect.minY()) - py(rect.maxY())};
    SDL_Rect inside{0, 0, 0, 0};  // nothing of it on the target: everything is clipped away
    if (!clips_.empty()) {
        const PixelRect& top = clips_.back();
        const SDL_Rect outer{top.x, top.y, top.w, top.h};
        if (!sdl().SDL_IntersectRect(&outer, &wanted, &inside)) inside = {0, 0, 0, 0};
    }
    clips_.push_back({inside.x, inside.y, inside.w, inside.h});
    applyClip();
}

void SdlRenderer::popClip() {
    if (clips_.size() <= 1) return;  // the frame's own clip stays
    clips_.pop_back();
    applyClip();
}

void SdlRenderer::applyClip() {
    if (clips_.size() == 1 && !Director::instance().isLetterboxed()) {
        sdl().SDL_RenderSetClipRect(target_, nullptr);
        return;
    }
    const PixelRect& top = clips_.back();
    // SDL reads an empty rectangle as "no clip": a one-pixel clip off the target instead.
    const SDL_Rect rect =
        top.w > 0 && top.h > 0 ? SDL_Rect{top.x, top.y, top.w, top.h} : SDL_Rect{-2, -2, 1, 1};
    sdl().SDL_RenderSetClipRect(target_, &rect);
}

void SdlRenderer::endFrame() {
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (frame_ - it->second.lastUsedFrame > kTextKeepFrames) {
            if (it->second.texture) sdl().SDL_DestroyTexture(it->second.texture);
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

SdlRenderer::Released SdlRenderer::releaseUnused() {
    Released released;
    auto bytesOf = [](SDL_Texture* texture) {
        int w = 0, h = 0;
        sdl().SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
        return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    };
    // Entries for files that could not be read stay: they hold nothing, and keep the log to
    // one line per missing file.
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.texture && it->second.lastUsedFrame != frame_) {
            released.bytes += bytesOf(it->second.texture);
            sdl().SDL_DestroyTexture(it->second.texture);
            ++released.pictures;
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (it->second.lastUsedFrame != frame_) {
            if (it->second.texture) released.bytes += bytesOf(it->second.texture);
            if (it->second.texture) sdl().SDL_DestroyTexture(it->second.texture);
            ++released.texts;
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = fonts_.begin(); it != fonts_.end();) {
        if (it->second) {
            sdl().TTF_CloseFont(it->second);
            ++released.fonts;
            it = fonts_.erase(it);
        } else {
            ++it;
        }
    }
    return released;
}

void SdlRenderer::toPixels(const Quad& corners, float (&xy)[8]) const {
    for (int i = 0; i < 4; ++i) {
        xy[2 * i] = offsetX_ + corners[i].x * scaleX_;
        xy[2 * i + 1] = outputHeight_ - corners[i].y * scaleY_;
    }
}

bool SdlRenderer::drawUprightQuad(SDL_Texture* texture, const float (&xy)[8], const float (&uv)[8],
                                  Color4B color) {
    // Upright: the bottom and top edges level, the sides plumb (pixel corners BL, BR, TR, TL).
    constexpr float kLevel = 0.01f;
    if (std::fabs(xy[1] - xy[3]) > kLevel || std::fabs(xy[5] - xy[7]) > kLevel ||
        std::fabs(xy[0] - xy[6]) > kLevel || std::fabs(xy[2] - xy[4]) > kLevel) {
        return false;
    }
    int flip = SDL_FLIP_NONE;
    float left = xy[0], right = xy[2], top = xy[7], bottom = xy[1];
    if (left > right) {
        std::swap(left, right);
        flip ^= SDL_FLIP_HORIZONTAL;
    }
    if (top > bottom) {
        std::swap(top, bottom);
        flip ^= SDL_FLIP_VERTICAL;
    }
    SDL_FRect dst{left, top, right - left, bottom - top};
    if (!texture) {
        sdl().SDL_SetRenderDrawColor(target_, color.r, color.g, color.b, color.a);
        sdl().SDL_RenderFillRectF(target_, &dst);
        return true;
    }
    // Texture corners: BL carries (u0, v1) and TR (u1, v0) of the picture's rectangle.
    float u0 = uv[0], u1 = uv[4], v0 = uv[5], v1 = uv[1];
    if (u0 > u1) {
        std::swap(u0, u1);
        flip ^= SDL_FLIP_HORIZONTAL;
    }
    if (v0 > v1) {
        std::swap(v0, v1);
        flip ^= SDL_FLIP_VERTICAL;
    }
    int w = 0, h = 0;
    Uint32 format = 0;
    sdl().SDL_QueryTexture(texture, &format, nullptr, &w, &h);
    SDL_Rect src{static_cast<int>(std::lround(u0 * static_cast<float>(w))),
                 static_cast<int>(std::lround(v0 * static_cast<float>(h))), 0, 0};
    src.w = static_cast<int>(std::lround(u1 * static_cast<float>(w))) - src.x;
    src.h = static_cast<int>(std::lround(v1 * static_cast<float>(h))) - src.y;
    if (src.w <= 0 || src.h <= 0) return true;  // nothing of the picture is shown
    sdl().SDL_SetTextureColorMod(texture, color.r, color.g, color.b);
    sdl().SDL_SetTextureAlphaMod(texture, color.a);
    // A picture without an alpha channel shown at full opacity covers what is under it:
    // blending it would give the same pixels, only several times slower (the background).
    const bool covers = !SDL_ISPIXELFORMAT_ALPHA(format) && color.a == 255;
    if (covers) sdl().SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    sdl().SDL_RenderCopyExF(target_, texture, &src, &dst, 0.0, nullptr,
                            static_cast<SDL_RendererFlip>(flip));
    if (covers) sdl().SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    sdl().SDL_SetTextureColorMod(texture, 255, 255, 255);
    sdl().SDL_SetTextureAlphaMod(texture, 255);
    return true;
}

void SdlRenderer::drawPixelQuad(SDL_Texture* texture, const float (&xy)[8], const float (&uv)[8],
                                Color4B color) {
    SDL_Vertex vertices[5];
    for (int i = 0; i < 4; ++i) {
        vertices[i].position = {xy[2 * i], xy[2 * i + 1]};
        vertices[i].color = {color.r, color.g, color.b, color.a};
        vertices[i].tex_coord = {uv[2 * i], uv[2 * i + 1]};
    }
    if (!software_) {
        static constexpr int kTwo[6] = {0, 1, 2, 0, 2, 3};
        sdl().SDL_RenderGeometry(target_, texture, vertices, 4, kTwo, 6);
        return;
    }
    // SDL 2.26's software renderer turns two triangles that make an upright rectangle into a
    // blit of its own, which loses a quarter turn and crashes on a picture as large as the
    // frame. Upright quads go as a plain copy (fast and exact); every other quad as four
    // triangles around its centre, which it never takes for a rectangle.
    if (drawUprightQuad(texture, xy, uv, color)) return;
    vertices[4].position = {(xy[0] + xy[4]) * 0.5f, (xy[1] + xy[5]) * 0.5f};
    vertices[4].color = vertices[0].color;
    vertices[4].tex_coord = {(uv[0] + uv[4]) * 0.5f, (uv[1] + uv[5]) * 0.5f};
    static constexpr int kFour[12] = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    sdl().SDL_RenderGeometry(target_, texture, vertices, 5, kFour, 12);
}

const std::string& SdlRenderer::pictureFor(const std::string& path) {
    if (std::min(scaleX_, scaleY_) < kDoubleSizeFrom || path.size() < 4 ||
        path.compare(path.size() - 4, 4, ".png") != 0) {
        return path;
    }
    auto it = doubleSized_.find(path);
    if (it == doubleSized_.end()) {
        std::string twice = path.substr(0, path.size() - 4) + "@2x.png";
        std::error_code ec;
        if (!std::filesystem::is_regular_file(twice, ec)) twice = path;
        it = doubleSized_.emplace(path, std::move(twice)).first;
    }
    return it->second;
}

SDL_Texture* SdlRenderer::textureFor(const std::string& path) {
    auto it = textures_.find(path);
    if (it != textures_.end()) {
        it->second.lastUsedFrame = frame_;
        return it->second.texture;
    }
    CachedTexture cached;
    cached.lastUsedFrame = frame_;
    if (!path.empty()) {
        ++textureLoads_;
        if (SDL_Surface* surface = sdl().IMG_Load(path.c_str())) {
            cached.texture = sdl().SDL_CreateTextureFromSurface(target_, surface);
            sdl().SDL_FreeSurface(surface);
        }
        if (cached.texture) {
            sdl().SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
            sdl().SDL_SetTextureScaleMode(cached.texture, SDL_ScaleModeLinear);
        } else {
            engine::log("cannot draw picture %s: %s", path.c_str(), sdl().SDL_GetError());
        }
    }
    return textures_.emplace(path, cached).first->second.texture;
}

void SdlRenderer::drawTexturedQuad(const std::string& texturePath, const Quad& corners, UvRect uv,
                                   Color4B tint) {
    if (lost_) return;
    SDL_Texture* texture = textureFor(pictureFor(texturePath));
    if (!texture) {
        fillQuad(corners, {kPlaceholderColor.r, kPlaceholderColor.g, kPlaceholderColor.b,
                           multiply(kPlaceholderColor.a, tint.a)});
        return;
    }
    float xy[8];
    toPixels(corners, xy);
    // Corners run bottom-left, bottom-right, top-right, top-left; v grows downwards.
    const float texCoords[8] = {uv.u0, uv.v1, uv.u1, uv.v1, uv.u1, uv.v0, uv.u0, uv.v0};
    drawPixelQuad(texture, xy, texCoords, tint);
}

void SdlRenderer::fillQuad(const Quad& corners, Color4B color) {
    if (lost_) return;
    float xy[8];
    toPixels(corners, xy);
    const float none[8] = {};
    drawPixelQuad(nullptr, xy, none, color);
}

TTF_Font* SdlRenderer::fontFor(const std::string& path, int pointSize) {
    auto key = std::make_pair(path, pointSize);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    TTF_Font* font = path.empty() ? nullptr : sdl().TTF_OpenFont(path.c_str(), pointSize);
    if (!font) engine::log("cannot draw text with font %s: %s", path.c_str(), sdl().SDL_GetError());
    fonts_.emplace(key, font);
    return font;
}

const SdlRenderer::CachedText* SdlRenderer::textFor(const TextRun& run, int pointSize) {
    TextKey key{run.fontPath, pointSize, static_cast<int>(run.align), run.text};
    auto it = texts_.find(key);
    if (it != texts_.end()) {
        it->second.lastUsedFrame = frame_;
        return &it->second;
    }
    CachedText cached;
    cached.lastUsedFrame = frame_;
    if (TTF_Font* font = fontFor(run.fontPath, pointSize)) {
        sdl().TTF_SetFontWrappedAlign(font, run.align == TextAlign::Left ? TTF_WRAPPED_ALIGN_LEFT
                                            : run.align == TextAlign::Right
                                                ? TTF_WRAPPED_ALIGN_RIGHT
                                                : TTF_WRAPPED_ALIGN_CENTER);
        ++textRenders_;
        // White text, tinted per draw through the vertex colour; wrap length 0 breaks only at
        // the text's own line breaks.
        if (SDL_Surface* surface = sdl().TTF_RenderUTF8_Blended_Wrapped(font, run.text.c_str(),
                                                                        {255, 255, 255, 255}, 0)) {
            cached.texture = sdl().SDL_CreateTextureFromSurface(target_, surface);
            cached.width = surface->w;
            cached.height = surface->h;
            sdl().SDL_FreeSurface(surface);
            if (cached.texture) {
                sdl().SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
                sdl().SDL_SetTextureScaleMode(cached.texture, SDL_ScaleModeLinear);
            }
        }
    }
    return &texts_.emplace(std::move(key), cached).first->second;
}

void SdlRenderer::drawText(const TextRun& run, const Quad& corners, Color4B color) {
    if (lost_ || run.text.empty() || run.box.width <= 0.f || run.box.height <= 0.f) return;
    float xy[8];
    toPixels(corners, xy);
    // Pixels per design unit along the box's vertical edge: the text is rasterised at the size
    // it is shown, so a stretched window still gets sharp glyphs.
    float edgeX = xy[6] - xy[0], edgeY = xy[7] - xy[1];
    float pixelsPerUnit = std::sqrt(edgeX * edgeX + edgeY * edgeY) / run.box.height;
    int pointSize = static_cast<int>(std::lround(run.fontSize * pixelsPerUnit));
    if (pointSize < 1) return;
    const CachedText* text = textFor(run, pointSize);
    if (!text->texture) return;

    // The text's size in the box's own units, placed by its alignment and centred vertically.
    float unitsPerPixel = run.fontSize / static_cast<float>(pointSize);
    float w = static_cast<float>(text->width) * unitsPerPixel;
    float h = static_cast<float>(text->height) * unitsPerPixel;
    float x0 = run.align == TextAlign::Left    ? 0.f
               : run.align == TextAlign::Right ? run.box.width - w
                                               : (run.box.width - w) * 0.5f;
    float y0 = (run.box.height - h) * 0.5f;

    // Box-local point -> design units, through the box's (affine) corners.
    Vec2 origin = corners[0];
    Vec2 alongX = (corners[1] - corners[0]) / run.box.width;
    Vec2 alongY = (corners[3] - corners[0]) / run.box.height;
    auto at = [&](float x, float y) { return origin + alongX * x + alongY * y; };
    Quad textCorners{at(x0, y0), at(x0 + w, y0), at(x0 + w, y0 + h), at(x0, y0 + h)};
    float textXy[8];
    toPixels(textCorners, textXy);
    const float texCoords[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    drawPixelQuad(text->texture, textXy, texCoords, color);
}

}  // namespace engine::sdl
