// Readers the content checks share: PNG pictures, atlases and the content folder's listing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace content_test {

inline std::filesystem::path contentDir() {
    return MELVANE_TEST_CONTENT_DIR;
}

// A decoded picture, 8-bit RGBA, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    std::uint8_t alphaAt(int x, int y) const { return rgba[(std::size_t(y) * width + x) * 4 + 3]; }
};

// Decodes a PNG with libpng; nothing when the file is missing or damaged.
std::optional<Picture> loadPicture(const std::filesystem::path& file);

struct Region {
    int x = 0, y = 0, w = 0, h = 0;
};

struct Atlas {
    std::string page;
    std::map<std::string, Region> regions;
};

// Reads "page: FILE" and "region: NAME X Y W H" lines; nothing when the file is unreadable
// or a line is malformed.
std::optional<Atlas> loadAtlas(const std::filesystem::path& file);

std::string readFile(const std::filesystem::path& file);

// Every file name the game asks for by name.
std::vector<std::string> requiredFiles();

}  // namespace content_test
