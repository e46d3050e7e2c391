// A line (or lines) of text in a TrueType font. The content size comes from the font's real
// metrics and is measured again only when the text, font or size changes.
#pragma once

#include <memory>
#include <string>

#include "engine/core/Node.h"
#include "engine/core/Renderer.h"

namespace engine {

enum class VerticalAlign { Top, Center, Bottom };

class Label : public Node {
public:
    Label();
    /// `fontFile` is found through the search paths; a missing font logs once and measures
    /// with a fallback of 0.6 x size per character.
    static std::unique_ptr<Label> createWithTTF(const std::string& text,
                                                const std::string& fontFile, float fontSize,
                                                TextAlign align = TextAlign::Left,
                                                VerticalAlign valign = VerticalAlign::Top);

    void setString(const std::string& text);
    const std::string& getString() const { return text_; }
    void setFontSize(float size);
    float getFontSize() const { return fontSize_; }
    const std::string& getFontFile() const { return fontFile_; }
    void setAlignment(TextAlign align, VerticalAlign valign);
    TextAlign getAlignment() const { return align_; }
    void setTextColor(Color4B color);
    Color4B getTextColor() const { return textColor_; }
    /// The box the text must fit in, in design units of the label's own space (the picture it
    /// sits on); zero for no limit. A text larger than the box on either axis is drawn scaled
    /// down about the label's anchor until it fits; the node's own scale (a pulse) multiplies
    /// on top. The content size stays the text's own.
    void setFitBox(Size box) { fitBox_ = box; }
    Size getFitBox() const { return fitBox_; }
    /// The scale the text is drawn at to fit its box: 1 when it fits or has no box.
    float fitScale() const;
    /// Draws a rim of `color` round every glyph, `width` design units of the label's own space
    /// wide (0: none), so the text reads on any background. The opacity fades it with the text.
    void setOutline(Color4B color, float width);
    Color4B getOutlineColor() const { return outlineColor_; }
    float getOutlineWidth() const { return outlineWidth_; }
    /// Draws a plate of `color` behind the text, `padding` design units of the label's own
    /// space wider than the text on each side, its corners cut by as much (0: none). Of labels
    /// that overlap, the one drawn last then hides the text of those under it instead of
    /// mixing with it. The opacity fades it with the text.
    void setPlate(Color4B color, float padding);
    Color4B getPlateColor() const { return plateColor_; }
    float getPlatePadding() const { return platePadding_; }
    /// How many times the text was measured (re-measured only on change).
    int measureCount() const { return measures_; }

    void draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) override;

private:
    void measure();

    std::string text_;
    std::string fontFile_;
    std::string fontPath_;
    float fontSize_ = 12.f;
    TextAlign align_ = TextAlign::Left;
    VerticalAlign valign_ = VerticalAlign::Top;
    Color4B textColor_;
    Size fitBox_;
    Color4B outlineColor_;
    float outlineWidth_ = 0.f;
    Color4B plateColor_;
    float platePadding_ = 0.f;
    int measures_ = 0;
};

}  // namespace engine
