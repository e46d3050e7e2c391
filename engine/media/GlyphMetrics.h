// What measuring a label asks of one FreeType face, remembered per size: each character's glyph
// and advance, each glyph pair's kerning, the line height. A counter label measured every frame
// then costs a few table look-ups instead of a size change and three FreeType calls a character.
// Private to the media module (Label.cpp, the font cache, their tests). Main thread only, like
// the font cache that owns it.
//
// The answers are FreeType's own values converted exactly as a direct measure converts them, so a
// remembered size gives bit-for-bit the floats that asking FreeType each time gives. The face's
// size is changed only when a question is not yet answered and the face is not already at the
// size asked about; whoever else sets a size on the face is noticed from its scales.
// Memory is bounded: a few sizes per face, a few hundred glyphs and pairs per size. What does
// not fit is asked of FreeType each time and not remembered, so a hostile text costs time, never
// memory.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace engine {

class GlyphMetrics {
public:
    /// The most sizes remembered per face; the one used longest ago gives way to a new one.
    static constexpr std::size_t kMaxSizes = 16;
    /// The most characters beyond Latin-1 remembered per size (Latin-1 has a table of its own).
    static constexpr std::size_t kMaxGlyphs = 512;
    /// The most glyph pairs whose kerning is remembered per size.
    static constexpr std::size_t kMaxPairs = 2048;

    struct Glyph {
        FT_UInt index = 0;  // 0: the face has no glyph for the character
        bool hasAdvance = false;
        float advance = 0.f;  // in pixels at the size (FreeType's 16.16 value / 65536)
    };

    /// The answers for one size (26.6 units at 72 dpi).
    class Sized {
    public:
        Sized(GlyphMetrics& owner, FT_F26Dot6 size, float lineHeight);
        FT_F26Dot6 size() const { return size_; }
        /// The height of one line in pixels: the face's design extent scaled to the size.
        float lineHeight() const { return lineHeight_; }
        Glyph glyph(char32_t codepoint);
        /// The unhinted kerning between two glyphs of the face in pixels; none when FreeType
        /// gives none. Only asked for faces with kerning and two real glyphs.
        std::optional<float> kerning(FT_UInt left, FT_UInt right);

        std::size_t glyphsRemembered() const;
        std::size_t pairsRemembered() const { return pairs_.size(); }

    private:
        friend class GlyphMetrics;
        Glyph ask(char32_t codepoint);

        GlyphMetrics& owner_;
        FT_F26Dot6 size_;
        float lineHeight_;
        std::uint64_t lastUse_ = 0;
        std::array<Glyph, 256> latin_{};
        std::array<bool, 256> latinKnown_{};
        std::unordered_map<char32_t, Glyph> others_;
        std::unordered_map<std::uint64_t, std::optional<float>> pairs_;
    };

    /// Observes `face`, which stays open for this object's life.
    explicit GlyphMetrics(FT_Face face);
    GlyphMetrics(const GlyphMetrics&) = delete;
    GlyphMetrics& operator=(const GlyphMetrics&) = delete;

    FT_Face face() const { return face_; }
    bool hasKerning() const { return hasKerning_; }
    /// The answers at `size` (26.6); null when FreeType refuses the size. Valid until the next
    /// call (a new size may take the place of an old one).
    Sized* atSize(FT_F26Dot6 size);

    std::size_t sizesRemembered() const { return sizes_.size(); }
    /// How many times this object changed the face's size.
    std::size_t sizeChanges() const { return sizeChanges_; }

private:
    // Puts the face at `size` unless it already is; false when FreeType refuses.
    bool select(FT_F26Dot6 size);

    FT_Face face_;
    bool hasKerning_;
    std::vector<std::unique_ptr<Sized>> sizes_;
    std::uint64_t uses_ = 0;
    // The size this object last set and the scales FreeType gave it: the face is still at that
    // size while its scales are these.
    std::optional<FT_F26Dot6> selected_;
    FT_Fixed selectedXScale_ = 0, selectedYScale_ = 0;
    std::size_t sizeChanges_ = 0;
};

}  // namespace engine
