// The built content holds every file the game names, and its pictures fit the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "content/content_files.h"

namespace content_test {
namespace {

namespace fs = std::filesystem;

TEST(ContentFiles, EveryNamedFileExistsAndIsNotEmpty) {
    for (const std::string& name : requiredFiles()) {
        const fs::path file = contentDir() / name;
        ASSERT_TRUE(fs::is_regular_file(file)) << name;
        EXPECT_GT(fs::file_size(file), 0u) << name;
    }
}

TEST(ContentFiles, FontIsATrueTypeFileWithItsLicenceBesideIt) {
    const std::string font = readFile(contentDir() / "FRADM_0.TTF");
    ASSERT_GE(font.size(), 4u);
    EXPECT_EQ(font.substr(0, 4), std::string("\x00\x01\x00\x00", 4));
    EXPECT_NE(readFile(contentDir() / "FRADM_0-LICENSE.txt").find("Bitstream"), std::string::npos);
}

TEST(ContentPictures, EveryPictureDecodes) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(contentDir())) {
        if (entry.path().extension() != ".png") continue;
        const auto picture = loadPicture(entry.path());
        ASSERT_TRUE(picture) << entry.path().filename();
        EXPECT_GT(picture->width, 0);
        EXPECT_GT(picture->height, 0);
        ++count;
    }
    EXPECT_GE(count, 55 + 3 * 30);
}

// Sizes the layout and the hit tests rely on. Zero means "not fixed".
struct Size {
    const char* name;
    int width;
    int height;
    int maxWidth;
};

void PrintTo(const Size& size, std::ostream* out) {
    *out << size.name;
}

class PictureSize : public testing::TestWithParam<Size> {};

TEST_P(PictureSize, FitsItsPlace) {
    const Size& want = GetParam();
    const auto picture = loadPicture(contentDir() / want.name);
    ASSERT_TRUE(picture);
    if (want.width) {
        EXPECT_EQ(picture->width, want.width);
    }
    if (want.height) {
        EXPECT_EQ(picture->height, want.height);
    }
    if (want.maxWidth) {
        EXPECT_LE(picture->width, want.maxWidth);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layout, PictureSize,
    testing::Values(
        // Under the play and title layers' 0.8 horizontal scale 1280 units cover the screen.
        Size{"bg.png", 1280, 768, 0}, Size{"overlay.png", 1344, 768, 0},
        Size{"overley_new.png", 1344, 768, 0}, Size{"splash_screen_android.png", 1024, 768, 0},
        // Slots stand 127.555 x 131.708 apart.
        Size{"block.png", 120, 124, 0}, Size{"bee_Dumy.png", 100, 100, 0},
        Size{"egg.png", 70, 90, 0},
        // Ten markers stand 26.808 apart.
        Size{"start.png", 0, 0, 26}, Size{"end_point.png", 60, 60, 0},
        Size{"end_point_fill.png", 60, 60, 0},
        // The two belts follow each other every 1526 units, sixteen wheels 66.836 apart.
        Size{"belt.png", 1526, 50, 0}, Size{"wheel.png", 40, 40, 0}, Size{"jar.png", 30, 40, 0}),
    [](const testing::TestParamInfo<Size>& info) {
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST(ContentPictures, BeeDummyIsFullyTransparent) {
    const auto picture = loadPicture(contentDir() / "bee_Dumy.png");
    ASSERT_TRUE(picture);
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x) ASSERT_EQ(picture->alphaAt(x, y), 0);
}

TEST(ContentPictures, OverlaysDimWithoutHiding) {
    for (const char* name : {"overlay.png", "overley_new.png"}) {
        const auto picture = loadPicture(contentDir() / name);
        ASSERT_TRUE(picture);
        const int alpha = picture->alphaAt(picture->width / 2, picture->height / 2);
        EXPECT_GT(alpha, 60) << name;
        EXPECT_LT(alpha, 230) << name;
    }
}

TEST(ContentPictures, BoardFrameIsOpenOverEverySlot) {
    // gameplay_area.png lies over the plates: it must be clear at each slot's centre.
    const auto frame = loadPicture(contentDir() / "gameplay_area.png");
    ASSERT_TRUE(frame);
    const double left = 704.778 - frame->width / 2.0;
    const double top = 300.746 + frame->height / 2.0;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 6; ++col) {
            const double x = 334.036 + 127.555 * col - left;
            const double y = top - (470.035 - 131.708 * row);
            EXPECT_EQ(frame->alphaAt(int(x), int(y)), 0) << "slot " << row << "," << col;
        }
    }
}

TEST(ContentPictures, EachBeeHasAPictureAndAGhostOfOneSize) {
    for (int level = 1; level <= 30; ++level) {
        const std::string n = std::to_string(level);
        const auto picture = loadPicture(contentDir() / ("bee_img" + n + ".png"));
        const auto ghost = loadPicture(contentDir() / ("bee_" + n + "_opacity.png"));
        ASSERT_TRUE(picture && ghost) << level;
        EXPECT_EQ(picture->width, ghost->width);
        EXPECT_EQ(picture->height, ghost->height);
        // The ghost shows the bee, but see-through everywhere.
        std::uint8_t most = 0;
        for (std::size_t i = 3; i < ghost->rgba.size(); i += 4)
            most = std::max(most, ghost->rgba[i]);
        EXPECT_GT(most, 0) << level;
        EXPECT_LT(most, 255) << level;
    }
}

// Every picture has a twin at twice the pixels from the same source, for dense screens; the
// engine draws it over the same design units, so it must be exactly double. Content built
// without the twins has none at all, not even one left from an earlier build.
TEST(ContentPictures, EveryPictureHasADoubleSizeTwinOrNoneHas) {
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(contentDir())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        if (name.find("@2x") != std::string::npos) {
            EXPECT_TRUE(MELVANE_CONTENT_2X) << name << " in content built without the twins";
            continue;
        }
        ++pictures;
        const auto single = loadPicture(entry.path());
        ASSERT_TRUE(single) << name;
        if (!MELVANE_CONTENT_2X) continue;
        const auto twin =
            loadPicture(entry.path().parent_path() / (entry.path().stem().string() + "@2x.png"));
        ASSERT_TRUE(twin) << name << " has no @2x twin";
        EXPECT_EQ(twin->width, 2 * single->width) << name;
        EXPECT_EQ(twin->height, 2 * single->height) << name;
    }
    EXPECT_GT(pictures, 100);
}

}  // namespace
}  // namespace content_test
