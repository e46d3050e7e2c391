// The font cache labels measure with. Private to the media module: only Label.cpp and the
// runtime that owns it include this.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/Log.h"

namespace engine {

// FreeType faces, opened once per font file for the runtime (it owns the cache; labels reach
// it through Runtime::current()). Main thread only.
class FontCache {
public:
    FontCache() = default;
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;
    ~FontCache() {
        for (auto& [path, face] : faces_) {
            if (face) FT_Done_Face(face);
        }
        if (library_) FT_Done_FreeType(library_);
    }

    // Null when the font cannot be opened (logged once per name).
    FT_Face face(const std::string& name, const std::string& path) {
        if (auto it = faces_.find(path); it != faces_.end()) return it->second;
        FT_Face face = nullptr;
        if (path.empty()) {
            warnOnce(name, "cannot be found");
        } else if (!library_ && FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            warnOnce(name, "cannot be opened (FreeType failed to start)");
        } else if (FT_New_Face(library_, path.c_str(), 0, &face) != 0) {
            face = nullptr;
            warnOnce(name, "is not a usable font");
        }
        if (!path.empty()) faces_.emplace(path, face);
        return face;
    }

private:
    void warnOnce(const std::string& name, const char* why) {
        if (warned_.insert(name).second) {
            log("Label: font \"%s\" %s; measuring with a fallback", name.c_str(), why);
        }
    }

    FT_Library library_ = nullptr;
    std::unordered_map<std::string, FT_Face> faces_;
    std::unordered_set<std::string> warned_;
};

}  // namespace engine
