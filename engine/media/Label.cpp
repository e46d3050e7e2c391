// Labels are measured with FreeType so that their content size (and so their bounding box)
// is the one the font really gives, without needing a drawing backend.
#include "engine/media/Label.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/media/FontCache.h"
#include "engine/media/GlyphMetrics.h"
#include "engine/storage/FileUtils.h"

namespace engine {
namespace {

// Fallback metrics when the font cannot be used: width per character and height per line,
// in multiples of the font size.
constexpr float kFallbackAdvance = 0.6f;
constexpr float kFallbackLineHeight = 1.2f;
// Sizes beyond this are treated as this (FreeType's 26.6 sizes overflow far above it).
constexpr float kMaxFontSize = 4096.f;

FontCache& fonts() {
    return Runtime::current().fonts();
}

// Decodes one UTF-8 sequence at `i` and moves past it; a malformed byte reads as U+FFFD.
char32_t nextCodepoint(const std::string& s, std::size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xe0) == 0xc0) {
        extra = 1;
        cp = b0 & 0x1f;
    } else if ((b0 & 0xf0) == 0xe0) {
        extra = 2;
        cp = b0 & 0x0f;
    } else if ((b0 & 0xf8) == 0xf0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return U'\uFFFD';
    }
    if (i + extra >= s.size()) {
        ++i;
        return U'\uFFFD';
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80) {
            ++i;
            return U'\uFFFD';
        }
        cp = (cp << 6) | (b & 0x3f);
    }
    i += extra + 1;
    return cp;
}

}  // namespace

Label::Label() {
    setAnchorPoint({0.5f, 0.5f});
}

std::unique_ptr<Label> Label::createWithTTF(const std::string& text, const std::string& fontFile,
                                            float fontSize, TextAlign align, VerticalAlign valign) {
    auto label = std::make_unique<Label>();
    label->text_ = text;
    label->fontFile_ = fontFile;
    label->fontPath_ = FileUtils::instance().fullPathForFilename(fontFile);
    label->fontSize_ = fontSize;
    label->align_ = align;
    label->valign_ = valign;
    label->measure();
    return label;
}

void Label::setString(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    measure();
}

void Label::setFontSize(float size) {
    if (size == fontSize_) return;
    fontSize_ = size;
    measure();
}

void Label::setAlignment(TextAlign align, VerticalAlign valign) {
    align_ = align;
    valign_ = valign;
}

void Label::setTextColor(Color4B color) {
    textColor_ = color;
}

void Label::measure() {
    ++measures_;
    float size = std::isfinite(fontSize_) ? std::clamp(fontSize_, 0.f, kMaxFontSize) : 0.f;
    if (text_.empty() || size <= 0.f) {
        setContentSize({0.f, 0.f});
        return;
    }

    GlyphMetrics* metrics = fonts().metrics(fontFile_, fontPath_);
    GlyphMetrics::Sized* font =
        metrics ? metrics->atSize(static_cast<FT_F26Dot6>(std::lround(size * 64.f))) : nullptr;
    const bool kerning = font && metrics->hasKerning();

    float widest = 0.f, line = 0.f;
    int lines = 1;
    FT_UInt previous = 0;
    for (std::size_t i = 0; i < text_.size();) {
        char32_t cp = nextCodepoint(text_, i);
        if (cp == U'\n') {
            widest = std::max(widest, line);
            line = 0.f;
            previous = 0;
            ++lines;
            continue;
        }
        if (!font) {
            line += kFallbackAdvance * size;
            continue;
        }
        const GlyphMetrics::Glyph glyph = font->glyph(cp);
        if (previous && glyph.index && kerning) {
            if (std::optional<float> kern = font->kerning(previous, glyph.index)) line += *kern;
        }
        if (glyph.hasAdvance) line += glyph.advance;
        previous = glyph.index;
    }
    widest = std::max(widest, line);

    const float lineHeight = font ? font->lineHeight() : kFallbackLineHeight * size;
    setContentSize({widest, lineHeight * static_cast<float>(lines)});
}

float Label::fitScale() const {
    const Size s = getContentSize();
    float scale = 1.f;
    if (fitBox_.width > 0.f && s.width > fitBox_.width) scale = fitBox_.width / s.width;
    if (fitBox_.height > 0.f && s.height > fitBox_.height) {
        scale = std::min(scale, fitBox_.height / s.height);
    }
    return scale;
}

void Label::setOutline(Color4B color, float width) {
    outlineColor_ = color;
    outlineWidth_ = std::isfinite(width) && width > 0.f ? width : 0.f;
}

void Label::setPlate(Color4B color, float padding) {
    plateColor_ = color;
    platePadding_ = std::isfinite(padding) && padding > 0.f ? padding : 0.f;
}

void Label::draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) {
    if (text_.empty()) return;
    Size s = getContentSize();
    // Fitting shrinks the drawn text about the anchor, so a centred label stays centred.
    const float fit = fitScale();
    const Vec2 anchor{getAnchorPoint().x * s.width, getAnchorPoint().y * s.height};
    auto corners = [&](float dx, float dy) {
        auto at = [&](float x, float y) {
            return world.apply(
                {anchor.x + (x - anchor.x) * fit + dx, anchor.y + (y - anchor.y) * fit + dy});
        };
        return Quad{at(0.f, 0.f), at(s.width, 0.f), at(s.width, s.height), at(0.f, s.height)};
    };
    // The node colour tints the text colour; opacity multiplies both alphas.
    Color3B tint = getColor();
    auto mul = [](uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * b + 127) / 255); };
    TextRun run{text_, fontPath_, fontSize_, align_, s};
    if (platePadding_ > 0.f) {
        // An octagon: the middle band and the two ends, whose outer corners are cut.
        auto at = [&](float x, float y) {
            return world.apply({anchor.x + (x - anchor.x) * fit, anchor.y + (y - anchor.y) * fit});
        };
        const float p = platePadding_;
        const float l = -p, r = s.width + p, b = 0.f, t = s.height;
        const float cut = std::min(p, s.height * 0.5f);
        const Color4B plate{plateColor_.r, plateColor_.g, plateColor_.b,
                            mul(plateColor_.a, displayedOpacity)};
        renderer.fillQuad(Quad{at(0.f, b), at(s.width, b), at(s.width, t), at(0.f, t)}, plate);
        renderer.fillQuad(Quad{at(l, b + cut), at(0.f, b), at(0.f, t), at(l, t - cut)}, plate);
        renderer.fillQuad(Quad{at(s.width, b), at(r, b + cut), at(r, t - cut), at(s.width, t)},
                          plate);
    }
    if (outlineWidth_ > 0.f) {
        // The text drawn eight times round its place: the same cached picture of the text
        // each time, so a rim costs no rasterising of its own.
        const Color4B rim{outlineColor_.r, outlineColor_.g, outlineColor_.b,
                          mul(outlineColor_.a, displayedOpacity)};
        const float w = outlineWidth_;
        const float d = w * 0.7071f;
        const Vec2 around[] = {{w, 0.f}, {-w, 0.f}, {0.f, w}, {0.f, -w},
                               {d, d},   {d, -d},   {-d, d},  {-d, -d}};
        for (Vec2 offset : around) renderer.drawText(run, corners(offset.x, offset.y), rim);
    }
    Color4B color{mul(textColor_.r, tint.r), mul(textColor_.g, tint.g), mul(textColor_.b, tint.b),
                  mul(textColor_.a, displayedOpacity)};
    renderer.drawText(run, corners(0.f, 0.f), color);
}

}  // namespace engine
