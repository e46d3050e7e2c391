// What a drawing backend offers the scene graph. Corners are in design units, ordered
// bottom-left, bottom-right, top-right, top-left; texture coordinates are 0..1 with v = 0 at the
// top of the picture. The headless backend draws nothing.
#pragma once

#include <array>
#include <string>

#include "engine/core/Geometry.h"

namespace engine {

using Quad = std::array<Vec2, 4>;

/// A rectangle of a texture, in 0..1 units of its width and height (v = 0 at the top).
struct UvRect {
    float u0 = 0.f, v0 = 0.f, u1 = 1.f, v1 = 1.f;
};

enum class TextAlign { Left, Center, Right };

/// A run of text to draw with a TrueType font.
struct TextRun {
    std::string text;
    std::string fontPath;  ///< full path of the font file
    float fontSize = 12.f;
    TextAlign align = TextAlign::Center;
    Size box;  ///< the label's content size in design units
};

class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void beginFrame(Size designSize) = 0;
    /// `texturePath` is a full path; the backend loads and caches it on first use.
    /// An empty path (or one that fails) draws a visible placeholder.
    virtual void drawTexturedQuad(const std::string& texturePath, const Quad& corners, UvRect uv,
                                  Color4B tint) = 0;
    virtual void fillQuad(const Quad& corners, Color4B color) = 0;
    virtual void drawText(const TextRun& run, const Quad& corners, Color4B color) = 0;
    virtual void endFrame() = 0;

    /// True when the backend can keep drawing inside a rectangle (pushClip). One that cannot
    /// leaves the scroll view to cut what it draws itself, which it can only do for upright
    /// pictures.
    virtual bool clips() const { return false; }
    /// From now on draws only inside `rect` (design units, axis-aligned) and the clip already
    /// set, until the matching popClip.
    virtual void pushClip(const Rect& rect) { (void)rect; }
    virtual void popClip() {}
};

}  // namespace engine
