// The font cache labels measure with. Private to the media module: only Label.cpp and the
// runtime that owns it include this.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/Log.h"
#include "engine/media/GlyphMetrics.h"

namespace engine {

// FreeType faces, opened once per font file for the runtime (it owns the cache; labels reach
// it through Runtime::current()), each with the metrics measured with it. Main thread only.
// The faces are the labels' alone: drawing opens fonts of its own.
class FontCache {
public:
    FontCache() = default;
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;
    ~FontCache() {
        for (auto& [path, font] : faces_) {
            font.metrics.reset();
            if (font.face) FT_Done_Face(font.face);
        }
        if (library_) FT_Done_FreeType(library_);
    }

    // The face's metrics; null when the font cannot be opened (logged once per name).
    GlyphMetrics* metrics(const std::string& name, const std::string& path) {
        if (auto it = faces_.find(path); it != faces_.end()) return it->second.metrics.get();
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
        if (path.empty()) return nullptr;
        Font& font = faces_[path];
        font.face = face;
        if (face) font.metrics = std::make_unique<GlyphMetrics>(face);
        return font.metrics.get();
    }

private:
    void warnOnce(const std::string& name, const char* why) {
        if (warned_.insert(name).second) {
            log("Label: font \"%s\" %s; measuring with a fallback", name.c_str(), why);
        }
    }

    struct Font {
        FT_Face face = nullptr;
        std::unique_ptr<GlyphMetrics> metrics;
    };

    FT_Library library_ = nullptr;
    std::unordered_map<std::string, Font> faces_;
    std::unordered_set<std::string> warned_;
};

}  // namespace engine
