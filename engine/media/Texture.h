// The texture registry: finds a picture through the search paths, reads its size from the
// PNG header and caches the answer. Pixels are decoded only by a drawing backend.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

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
    /// A missing file is searched for again on later lookups (without logging again), so a
    /// picture that arrives later, e.g. by unpacking, is then found.
    const TextureInfo& lookup(const std::string& file);
    /// Forgets everything (files replaced, tests).
    void clear();

private:
    std::unordered_map<std::string, TextureInfo> cache_;
    std::unordered_set<std::string> missing_;  ///< names not found when last searched
};

/// Reads width and height from a PNG's header. False when the bytes are not a PNG.
bool readPngSize(const std::string& bytes, int& width, int& height);

}  // namespace engine
