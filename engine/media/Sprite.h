// A picture on screen. Its content size is the picture's size; anchored at its centre.
#pragma once

#include <memory>
#include <string>

#include "engine/core/Node.h"
#include "engine/core/Renderer.h"

namespace engine {

class Sprite : public Node {
public:
    Sprite();
    /// A sprite showing `file` (a placeholder when it cannot be read).
    static std::unique_ptr<Sprite> create(const std::string& file);

    /// Changes the picture by file name; the content size follows the new picture.
    void setTexture(const std::string& file);
    /// The file name last given.
    const std::string& getTextureFile() const { return file_; }
    const std::string& getTexturePath() const { return fullPath_; }
    bool isPlaceholder() const { return placeholder_; }

    void setFlippedX(bool flipped) { flipX_ = flipped; }
    void setFlippedY(bool flipped) { flipY_ = flipped; }

    void draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) override;

private:
    std::string file_;
    std::string fullPath_;
    bool placeholder_ = false;
    bool flipX_ = false, flipY_ = false;
};

}  // namespace engine
