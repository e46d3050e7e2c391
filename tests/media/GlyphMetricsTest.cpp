// Remembered glyph metrics: a label measured from them has, bit for bit, the size that asking
// FreeType for every character gives; the face's size is changed only when something is not yet
// known; a size set on the face by someone else is noticed; the memory stays bounded.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/media/GlyphMetrics.h"
#include "engine/media/Label.h"

namespace {

using engine::GlyphMetrics;
using engine::Label;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kGameFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";

// A face of its own, asked everything afresh, the size set before every measure.
class FreshFace {
public:
    explicit FreshFace(const char* path) {
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
        if (!library_ || FT_New_Face(library_, path, 0, &face_) != 0) face_ = nullptr;
    }
    ~FreshFace() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    FT_Face face() const { return face_; }

    bool setSize(FT_F26Dot6 size) { return FT_Set_Char_Size(face_, 0, size, 72, 72) == 0; }

    static FT_F26Dot6 units(float size) {
        return static_cast<FT_F26Dot6>(std::lround(size * 64.f));
    }

    // A label's content size, every character asked of FreeType (valid UTF-8 only).
    engine::Size measure(const std::u32string& text, float size) {
        if (text.empty()) return {0.f, 0.f};
        if (!setSize(units(size))) {
            ADD_FAILURE() << "FreeType refused size " << size;
            return {};
        }
        float widest = 0.f, line = 0.f;
        int lines = 1;
        FT_UInt previous = 0;
        for (char32_t cp : text) {
            if (cp == U'\n') {
                widest = std::max(widest, line);
                line = 0.f;
                previous = 0;
                ++lines;
                continue;
            }
            FT_UInt glyph = FT_Get_Char_Index(face_, cp);
            if (!glyph) ++missing;
            if (previous && glyph && FT_HAS_KERNING(face_)) {
                FT_Vector kern;
                if (FT_Get_Kerning(face_, previous, glyph, FT_KERNING_UNFITTED, &kern) == 0) {
                    if (kern.x != 0) ++kerned;
                    line += static_cast<float>(kern.x) / 64.f;
                }
            }
            FT_Fixed advance = 0;
            if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_HINTING, &advance) == 0) {
                line += static_cast<float>(advance) / 65536.f;
            }
            previous = glyph;
        }
        widest = std::max(widest, line);
        const FT_Size_Metrics& m = face_->size->metrics;
        FT_Pos extent =
            FT_MulFix(face_->ascender, m.y_scale) - FT_MulFix(face_->descender, m.y_scale);
        return {widest, static_cast<float>(extent) / 64.f * static_cast<float>(lines)};
    }

    int kerned = 0;   // pairs measured with a kerning other than 0
    int missing = 0;  // characters the face has no glyph for

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
    return out;
}

// Equal as bits, not only as values.
void expectSameBits(engine::Size got, engine::Size want, const std::string& what) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.width), std::bit_cast<std::uint32_t>(want.width))
        << what << ": width " << got.width << " against " << want.width;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.height), std::bit_cast<std::uint32_t>(want.height))
        << what << ": height " << got.height << " against " << want.height;
}

// Kerned pairs, a glyph the face lacks (the bee) between letters that kern, lines, characters
// past Latin-1, the counters' own texts, and texts that come back after others.
const std::u32string kTexts[] = {
    U"AVATAR",        U"To Yo LT P. WA", U"$1,234,567", U"A\U0001F41DV",
    U"\U0001F41D",    U"Up\nLevel 12",   U"\n\nAV\n",   U"\u03A9\u03BC\u03AD\u03B3\u03B1 \u20AC12",
    U"x 99K",         U"AVATAR",         U"$1,234,568", U"\u00C5\u00C4\u00D6 fi ffl",
    U"\uE000\uFFFD?", U"To Yo LT P. WA", U" ",          U"A\U0001F41DV"};

TEST(GlyphMetrics, LabelsMeasureBitForBitAsFreeTypeAskedForEveryCharacter) {
    for (const char* font : {kFont, kGameFont}) {
        SCOPED_TRACE(font);
        FreshFace fresh(font);
        ASSERT_NE(fresh.face(), nullptr);
        // Two labels of different sizes on one face, measured in turn, and a third whose size
        // goes to a near size and back between its texts.
        auto small = Label::createWithTTF("", font, 20.f);
        auto large = Label::createWithTTF("", font, 30.f);
        auto moving = Label::createWithTTF("", font, 25.f);
        // Twice through: the first time most answers are new, the second time all are known.
        for (int pass = 0; pass < 2; ++pass) {
            for (const std::u32string& text : kTexts) {
                const std::string s = utf8(text);
                const std::string what = "pass " + std::to_string(pass) + " \"" + s + "\"";
                small->setString(s);
                large->setString(s);
                expectSameBits(small->getContentSize(), fresh.measure(text, 20.f), what + " at 20");
                expectSameBits(large->getContentSize(), fresh.measure(text, 30.f), what + " at 30");
                moving->setString(s);
                for (float size : {25.f, 25.5f, 0.3f, 25.f, 300.f, 12.34f, 25.f}) {
                    moving->setFontSize(size);
                    expectSameBits(moving->getContentSize(), fresh.measure(text, size),
                                   what + " at " + std::to_string(size));
                }
            }
        }
        // The table does hold what it is there for.
        EXPECT_GT(fresh.kerned, 0);
        EXPECT_GT(fresh.missing, 0);
    }
}

TEST(GlyphMetrics, KnownTextChangesNoSizeAndAnotherSizeSetOnTheFaceIsNoticed) {
    FreshFace shared(kFont), fresh(kFont);
    ASSERT_NE(shared.face(), nullptr);
    GlyphMetrics metrics(shared.face());
    const FT_F26Dot6 twenty = FreshFace::units(20.f), forty = FreshFace::units(40.f);

    auto ask = [&](GlyphMetrics::Sized& sized, char32_t cp) { return sized.glyph(cp); };
    auto want = [&](FT_F26Dot6 size, char32_t cp) {
        EXPECT_TRUE(fresh.setSize(size));
        GlyphMetrics::Glyph g;
        g.index = FT_Get_Char_Index(fresh.face(), cp);
        FT_Fixed advance = 0;
        g.hasAdvance = FT_Get_Advance(fresh.face(), g.index, FT_LOAD_NO_HINTING, &advance) == 0;
        g.advance = static_cast<float>(advance) / 65536.f;
        return g;
    };
    auto expectGlyph = [&](GlyphMetrics::Glyph got, GlyphMetrics::Glyph expected, char32_t cp) {
        EXPECT_EQ(got.index, expected.index) << static_cast<std::uint32_t>(cp);
        EXPECT_EQ(got.hasAdvance, expected.hasAdvance) << static_cast<std::uint32_t>(cp);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got.advance),
                  std::bit_cast<std::uint32_t>(expected.advance))
            << static_cast<std::uint32_t>(cp);
    };

    GlyphMetrics::Sized* at20 = metrics.atSize(twenty);
    ASSERT_NE(at20, nullptr);
    for (char32_t cp : U"0123456789$,K") expectGlyph(ask(*at20, cp), want(twenty, cp), cp);
    GlyphMetrics::Sized* at40 = metrics.atSize(forty);
    ASSERT_NE(at40, nullptr);
    expectGlyph(ask(*at40, U'W'), want(forty, U'W'), U'W');
    const std::size_t changes = metrics.sizeChanges();

    // Every answer known: no size is set, whichever size the face is at.
    at20 = metrics.atSize(twenty);
    for (char32_t cp : U"9876543210K,$") expectGlyph(ask(*at20, cp), want(twenty, cp), cp);
    EXPECT_EQ(metrics.sizeChanges(), changes);

    // The face is at 40 (the last size asked about). Someone else puts it at 33; a new glyph at
    // 40 must be asked at 40, not at 33, and a new one at 20 at 20.
    ASSERT_TRUE(shared.setSize(FreshFace::units(33.f)));
    at40 = metrics.atSize(forty);
    expectGlyph(ask(*at40, U'M'), want(forty, U'M'), U'M');
    at20 = metrics.atSize(twenty);
    expectGlyph(ask(*at20, U'M'), want(twenty, U'M'), U'M');
    ASSERT_TRUE(shared.setSize(FreshFace::units(21.f)));
    FT_UInt a = FT_Get_Char_Index(shared.face(), U'A'), v = FT_Get_Char_Index(shared.face(), U'V');
    std::optional<float> kern = at20->kerning(a, v);
    ASSERT_TRUE(fresh.setSize(twenty));
    FT_Vector expected;
    ASSERT_EQ(FT_Get_Kerning(fresh.face(), a, v, FT_KERNING_UNFITTED, &expected), 0);
    ASSERT_TRUE(kern.has_value());
    EXPECT_NE(expected.x, 0);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*kern),
              std::bit_cast<std::uint32_t>(static_cast<float>(expected.x) / 64.f));
}

// A text of thousands of different characters, measured at more sizes than are remembered:
// every answer still FreeType's, the memory within its bounds.
TEST(GlyphMetrics, AHostileTextGrowsNoCacheBeyondItsBoundsAndStillMeasuresRight) {
    std::u32string hostile;
    for (char32_t cp = 0x100; cp < 0x100 + 6 * GlyphMetrics::kMaxGlyphs; ++cp) {
        hostile += cp;
        hostile += U'A' + static_cast<char32_t>(cp % 26);
    }
    const std::string text = utf8(hostile);
    FreshFace fresh(kFont), shared(kFont);
    ASSERT_NE(shared.face(), nullptr);
    GlyphMetrics metrics(shared.face());

    auto label = Label::createWithTTF("", kFont, 10.f);
    std::vector<float> sizes;
    for (std::size_t i = 0; i < GlyphMetrics::kMaxSizes + 4; ++i) sizes.push_back(10.f + i);
    sizes.push_back(10.f);  // back to a size given way long ago
    for (float size : sizes) {
        SCOPED_TRACE(size);
        label->setString(text);
        label->setFontSize(size);
        expectSameBits(label->getContentSize(), fresh.measure(hostile, size), "hostile");
        label->setString("");

        GlyphMetrics::Sized* sized = metrics.atSize(FreshFace::units(size));
        ASSERT_NE(sized, nullptr);
        FT_UInt previous = 0;
        for (char32_t cp : hostile) {
            FT_UInt glyph = sized->glyph(cp).index;
            if (previous && glyph) sized->kerning(previous, glyph);
            previous = glyph;
        }
        EXPECT_LE(sized->glyphsRemembered(), GlyphMetrics::kMaxGlyphs + 256);
        EXPECT_LE(sized->pairsRemembered(), GlyphMetrics::kMaxPairs);
        EXPECT_LE(metrics.sizesRemembered(), GlyphMetrics::kMaxSizes);
    }
    EXPECT_EQ(metrics.sizesRemembered(), GlyphMetrics::kMaxSizes);
}

}  // namespace
