/*
 * Shows a picture as one textured quad. setTexture copies what the registry knows of a file into
 * the sprite and takes the picture's size as content size; draw turns the current content size
 * into four corners without asking the registry again.
 */
#include "engine/media/Sprite.h"

#include <utility>

#include "engine/media/Texture.h"

namespace engine {

Sprite::Sprite() {
    setAnchorPoint({0.5f, 0.5f});
}

std::unique_ptr<Sprite> Sprite::create(const std::string& file) {
    auto sprite = std::make_unique<Sprite>();
    sprite->setTexture(file);
    return sprite;
}

void Sprite::setTexture(const std::string& file) {
    const TextureInfo& info = TextureRegistry::instance().lookup(file);
    file_ = file;
    fullPath_ = info.fullPath;
    placeholder_ = info.placeholder;
    setContentSize(info.size);
}

void Sprite::draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) {
    // A sprite that was never given a picture has nothing to show (not even a placeholder).
    if (file_.empty() && !placeholder_) return;
    Size s = getContentSize();
    Quad corners = {world.apply({0.f, 0.f}), world.apply({s.width, 0.f}),
                    world.apply({s.width, s.height}), world.apply({0.f, s.height})};
    UvRect uv;
    // Flipping swaps texture coordinates only, so the corners, the content size and the anchor
    // stay as they are.
    if (flipX_) std::swap(uv.u0, uv.u1);
    if (flipY_) std::swap(uv.v0, uv.v1);
    Color3B c = getColor();
    renderer.drawTexturedQuad(fullPath_, corners, uv, Color4B{c.r, c.g, c.b, displayedOpacity});
}

}  // namespace engine
