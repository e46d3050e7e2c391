// The texture registry: finds a picture through the search paths, reads its size from the
// PNG header and caches the answer. Pixels are decoded only by a drawing backend.
#pragma once

#include <string>
#include <unordered_map>

#include "engine/core/Geometry.h"

namespace engine {

struct TextureInfo {
    std::string name;      ///< the file name the game asked for
    std::string fullPath;  ///< empty for a placeholder
    Size size;             ///< pixels of the picture (= design units at scale 1)
    bool placeholder = false;
};

class TextureRegistry {
public:
    /// Size of the visible placeholder that stands in for a missing or damaged picture.
    static constexpr Size kPlaceholderSize{64.f, 64.f};

    static TextureRegistry& instance();
    /// Looks the file up once; a missing or damaged file logs one line and gives a placeholder.
    const TextureInfo& lookup(const std::string& file);
    /// Forgets everything (search paths changed, tests).
    void clear();

private:
    std::unordered_map<std::string, TextureInfo> cache_;
};

/// Reads width and height from a PNG's header. False when the bytes are not a PNG.
bool readPngSize(const std::string& bytes, int& width, int& height);

}  // namespace engine
