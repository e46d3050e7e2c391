/*
 * Answers glyph, advance, kerning and line-height questions about one FreeType face from tables
 * kept per size. atSize() finds or builds the table for a size, and that table's glyph() and
 * kerning() turn to FreeType only on a miss. All tables share the one face, which holds a single
 * current size, so each miss goes through select() before anything that depends on size is read.
 */
#include "engine/media/GlyphMetrics.h"

#include FT_ADVANCES_H

#include <algorithm>

namespace engine {

GlyphMetrics::GlyphMetrics(FT_Face face) : face_(face), hasKerning_(FT_HAS_KERNING(face)) {}

bool GlyphMetrics::select(FT_F26Dot6 size) {
    const FT_Size_Metrics& m = face_->size->metrics;
    if (selected_ == size && m.x_scale == selectedXScale_ && m.y_scale == selectedYScale_) {
        return true;
    }
    ++sizeChanges_;
    // A width of 0 means the same as the height, and at 72 dpi a point is a pixel, so 768 (12 ×
    // 64) selects 12 pixels.
    if (FT_Set_Char_Size(face_, 0, size, 72, 72) != 0) {
        // Forgetting the size makes the next call set it anew instead of trusting a face in an
        // unknown state.
        selected_.reset();
        return false;
    }
    selected_ = size;
    selectedXScale_ = face_->size->metrics.x_scale;
    selectedYScale_ = face_->size->metrics.y_scale;
    return true;
}

GlyphMetrics::Sized* GlyphMetrics::atSize(FT_F26Dot6 size) {
    // A counter serves as the clock for finding the size used longest ago.
    ++uses_;
    for (auto& sized : sizes_) {
        if (sized->size_ == size) {
            sized->lastUse_ = uses_;
            return sized.get();
        }
    }
    // Must precede reading the metrics below, which belong to whatever size the face is at. A
    // refused size evicts nothing.
    if (!select(size)) return nullptr;
    // FreeType rounds the size's own ascender and descender to whole pixels; scaling the design
    // values keeps the height proportional to the size.
    const FT_Size_Metrics& m = face_->size->metrics;
    // The descender is normally negative, so subtracting it adds its depth. With a y_scale of
    // 24576 (0.375 in 16.16), an ascender of 1536 and a descender of -512 give 576 + 192 = 768, or
    // 12 pixels. Bitmap-only fonts have no design values to scale.
    FT_Pos extent = FT_IS_SCALABLE(face_) ? FT_MulFix(face_->ascender, m.y_scale) -
                                                FT_MulFix(face_->descender, m.y_scale)
                                          : m.ascender - m.descender;
    auto sized = std::make_unique<Sized>(*this, size, static_cast<float>(extent) / 64.f);
    sized->lastUse_ = uses_;
    if (sizes_.size() < kMaxSizes) {
        sizes_.push_back(std::move(sized));
        return sizes_.back().get();
    }
    auto oldest = std::min_element(sizes_.begin(), sizes_.end(), [](const auto& a, const auto& b) {
        return a->lastUse_ < b->lastUse_;
    });
    *oldest = std::move(sized);
    return oldest->get();
}

GlyphMetrics::Sized::Sized(GlyphMetrics& owner, FT_F26Dot6 size, float lineHeight)
    : owner_(owner), size_(size), lineHeight_(lineHeight) {}

// Expects the face to be at size_ already; glyph() sees to that.
GlyphMetrics::Glyph GlyphMetrics::Sized::ask(char32_t codepoint) {
    Glyph g;
    g.index = FT_Get_Char_Index(owner_.face_, codepoint);
    FT_Fixed advance = 0;
    if (FT_Get_Advance(owner_.face_, g.index, FT_LOAD_NO_HINTING, &advance) == 0) {
        g.hasAdvance = true;
        g.advance = static_cast<float>(advance) / 65536.f;
    }
    return g;
}

// The size was accepted when this object was made; should FreeType refuse it again later, the
// answer (a glyph without an advance, no kerning) is given but not remembered.
GlyphMetrics::Glyph GlyphMetrics::Sized::glyph(char32_t codepoint) {
    if (codepoint < latin_.size()) {
        // A separate flag is needed because a glyph with index 0 and no advance is itself a valid
        // answer.
        if (latinKnown_[codepoint]) return latin_[codepoint];
        // The index does not depend on the size, so it can be given even when the size cannot be
        // set.
        if (!owner_.select(size_)) return Glyph{FT_Get_Char_Index(owner_.face_, codepoint)};
        latin_[codepoint] = ask(codepoint);
        latinKnown_[codepoint] = true;
        return latin_[codepoint];
    }
    if (auto it = others_.find(codepoint); it != others_.end()) return it->second;
    if (!owner_.select(size_)) return Glyph{FT_Get_Char_Index(owner_.face_, codepoint)};
    Glyph g = ask(codepoint);
    if (others_.size() < kMaxGlyphs) others_.emplace(codepoint, g);
    return g;
}

std::optional<float> GlyphMetrics::Sized::kerning(FT_UInt left, FT_UInt right) {
    // The order of the pair matters: (3, 5) gives 3 × 2^32 + 5, a different key from (5, 3).
    // Widening comes before the shift, as shifting a 32-bit value by 32 is undefined.
    const std::uint64_t key = (static_cast<std::uint64_t>(left) << 32) | right;
    if (auto it = pairs_.find(key); it != pairs_.end()) return it->second;
    if (!owner_.select(size_)) return std::nullopt;
    std::optional<float> kern;
    FT_Vector v;
    if (FT_Get_Kerning(owner_.face_, left, right, FT_KERNING_UNFITTED, &v) == 0) {
        kern = static_cast<float>(v.x) / 64.f;
    }
    // An empty result from FreeType is stored too, so a pair without kerning is not asked about
    // again.
    if (pairs_.size() < kMaxPairs) pairs_.emplace(key, kern);
    return kern;
}

std::size_t GlyphMetrics::Sized::glyphsRemembered() const {
    // The Latin-1 table has a fixed size, so its set flags are counted instead.
    return others_.size() +
           static_cast<std::size_t>(std::count(latinKnown_.begin(), latinKnown_.end(), true));
}

}  // namespace engine
