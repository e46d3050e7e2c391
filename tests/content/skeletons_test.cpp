// Every bee skeleton is complete, loops seamlessly and fits its slot; bees grow with level.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>

#include "content/content_files.h"

namespace content_test {
namespace {

using nlohmann::json;

// A bone's world transform: 2x2 matrix and translation, skeleton units, y up.
struct Affine {
    // The defaults are the identity. A point (px, py) maps to (a * px + b * py + x, c * px + d *
    // py + y), the form setupBox uses for corners.
    double a = 1, b = 0, c = 0, d = 1, x = 0, y = 0;

    // Applies `local` first and this transform second, so parent.then(local) takes bone
    // coordinates to world ones; swapping the two gives a different result. With a parent turned
    // 90 degrees at (10, 0) and a child at (5, 0), a = 0 and c = 1 put the child at (10, 5).
    Affine then(const Affine& local) const {
        return {a * local.a + b * local.c,     a * local.b + b * local.d,
                c * local.a + d * local.c,     c * local.b + d * local.d,
                a * local.x + b * local.y + x, c * local.x + d * local.y + y};
    }
};

// Scales first, then rotates counter-clockwise, then moves. The scale sits in the columns: sx
// multiplies a and c, sy multiplies b and d. At 90 degrees with sx = 2 the point (1, 0) lands on
// (0, 2) before the move.
Affine localOf(double x, double y, double degrees, double sx, double sy) {
    const double r = degrees * std::numbers::pi / 180.0;
    return {std::cos(r) * sx, -std::sin(r) * sy, std::sin(r) * sx, std::cos(r) * sy, x, y};
}

struct Box {
    // Starts inside out so that the first corner replaces all four bounds. A box that never gets a
    // corner has a width of -2e9, which passes the upper limits below but fails the growth check.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
};

struct Skeleton {
    json doc;
    Atlas atlas;
};

// Malformed JSON and an unreadable atlas both end in an exception, which GoogleTest reports as a
// failure of the running test.
Skeleton load(const std::string& stem) {
    Skeleton s;
    s.doc = json::parse(readFile(contentDir() / (stem + ".json")));
    auto atlas = loadAtlas(contentDir() / (stem + ".atlas"));
    if (!atlas) throw std::runtime_error(stem + ".atlas does not read");
    s.atlas = *atlas;
    return s;
}

// The setup pose's box around every attachment except the glow.
Box setupBox(const json& doc) {
    std::map<std::string, Affine> world;
    // One pass is enough because parents come before their children; a child listed too early
    // makes world.at throw. IsCompleteAndLoops checks that order for the same files.
    for (const json& bone : doc["bones"]) {
        const Affine local =
            localOf(bone.value("x", 0.0), bone.value("y", 0.0), bone.value("rotation", 0.0),
                    bone.value("scaleX", 1.0), bone.value("scaleY", 1.0));
        // Fields left out of a bone mean no offset, no rotation and a scale of 1. A bone without a
        // parent is already in world space.
        world[bone["name"]] =
            bone.contains("parent") ? world.at(bone["parent"]).then(local) : local;
    }
    Box box;
    for (const json& slot : doc["slots"]) {
        if (slot["name"] == "aura") continue;
        const json& at = doc["attachments"][slot["attachment"].get<std::string>()];
        // The attachment has its own offset and rotation inside the bone, but its scale is fixed
        // at 1, so size changes come from the bones and from width and height.
        const Affine m = world.at(slot["bone"])
                             .then(localOf(at["x"].get<double>(), at["y"].get<double>(),
                                           at.value("rotation", 0.0), 1, 1));
        const double hw = at["width"].get<double>() / 2, hh = at["height"].get<double>() / 2;
        // All four corners are needed because the rectangle may be turned. A 10 by 2 attachment
        // has hw = 5 and hh = 1; at 90 degrees its corners span 2 across and 10 up.
        for (const auto& [cx, cy] : {std::pair{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}}) {
            const double px = m.a * cx + m.b * cy + m.x, py = m.c * cx + m.d * cy + m.y;
            box.minX = std::min(box.minX, px);
            box.maxX = std::max(box.maxX, px);
            box.minY = std::min(box.minY, py);
            box.maxY = std::max(box.maxY, py);
        }
    }
    return box;
}

// Gives 31 stems: the plain "bee" and bee_1 to bee_30. Each stands for a .json and an .atlas file.
std::vector<std::string> allStems() {
    std::vector<std::string> stems = {"bee"};
    for (int level = 1; level <= 30; ++level) stems.push_back("bee_" + std::to_string(level));
    return stems;
}

class SkeletonFile : public testing::TestWithParam<std::string> {};

TEST_P(SkeletonFile, IsCompleteAndLoops) {
    const Skeleton s = load(GetParam());
    const json& doc = s.doc;

    // The page holds every region.
    const auto page = loadPicture(contentDir() / s.atlas.page);
    // Fatal, because the region checks below read the page's width and height.
    ASSERT_TRUE(page) << s.atlas.page;
    for (const auto& [name, r] : s.atlas.regions) {
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0) << name;
        // A region may touch the edge but not cross it: on a page 256 wide, x = 200 with w = 56
        // passes and w = 57 fails.
        EXPECT_LE(r.x + r.w, page->width) << name;
        EXPECT_LE(r.y + r.h, page->height) << name;
    }

    // Bones name their parents before themselves.
    std::set<std::string> bones;
    for (const json& bone : doc.at("bones")) {
        // The parent is looked up before this bone's own name goes in, so a bone that names itself
        // as parent fails too.
        if (bone.contains("parent")) {
            EXPECT_TRUE(bones.count(bone["parent"])) << bone["name"];
        }
        bones.insert(bone.at("name").get<std::string>());
    }
    ASSERT_TRUE(bones.count("root"));

    ASSERT_FALSE(doc.at("slots").empty());
    for (const json& slot : doc["slots"]) {
        EXPECT_TRUE(bones.count(slot.at("bone"))) << slot["name"];
        const std::string attachment = slot.at("attachment");
        // Fatal, because the next line indexes a const json, which needs the key to exist.
        ASSERT_TRUE(doc["attachments"].contains(attachment)) << attachment;
        const json& at = doc["attachments"][attachment];
        EXPECT_TRUE(s.atlas.regions.count(at.at("region"))) << attachment;
        EXPECT_GT(at.at("width").get<double>(), 0);
        EXPECT_GT(at.at("height").get<double>(), 0);
    }

    for (const char* name : {"animation", "animation2"}) {
        ASSERT_TRUE(doc["animations"].contains(name)) << name;
        const json& animation = doc["animations"][name];
        const double duration = animation.at("duration");
        EXPECT_GT(duration, 0.0);
        for (const auto& [bone, timelines] : animation.at("bones").items()) {
            EXPECT_TRUE(bones.count(bone)) << name << " moves unknown bone " << bone;
            for (const auto& [kind, keys] : timelines.items()) {
                ASSERT_TRUE(kind == "rotate" || kind == "translate" || kind == "scale") << kind;
                // Fatal, because front() and back() below have no meaning on an empty array.
                ASSERT_FALSE(keys.empty());
                double last = -1;
                for (const json& key : keys) {
                    const double t = key.at("time");
                    // Equal times are allowed, so two keys may share a moment; going backwards is
                    // not.
                    EXPECT_GE(t, last);
                    // The small margin lets a last key that was rounded differently from the
                    // duration still count as inside it.
                    EXPECT_LE(t, duration + 1e-9);
                    last = t;
                }
                // A seamless loop ends where it starts.
                json first = keys.front(), end = keys.back();
                // The time is the one field that must differ between the two ends, so it is
                // dropped from both copies before whatever remains is compared. A timeline with a
                // single key passes, being its own start and end.
                first.erase("time");
                end.erase("time");
                EXPECT_EQ(first, end) << name << " " << bone << " " << kind;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bees, SkeletonFile, testing::ValuesIn(allStems()));

TEST(BeeSkeletons, FitTheirSlotAndGrowWithLevel) {
    // Carries the size of the level below; zero makes level 1 prove that its box is not empty.
    double previous = 0;
    for (int level = 1; level <= 30; ++level) {
        const Box box = setupBox(load("bee_" + std::to_string(level)).doc);
        EXPECT_LE(box.width(), 100.5) << level;
        EXPECT_LE(box.height(), 100.5) << level;
        // Centred on the bee sprite.
        EXPECT_NEAR(box.minX + box.maxX, 0.0, 2.0) << level;
        // The sum of the two edges is twice the centre, so a tolerance of 2 lets the centre be 1
        // unit off. Edges at -49 and 50.5 give 1.5 and pass.
        EXPECT_NEAR(box.minY + box.maxY, 0.0, 2.0) << level;
        // Growth is judged on the longer side, so one side may shrink between levels as long as
        // the longer one increases strictly.
        const double size = std::max(box.width(), box.height());
        EXPECT_GT(size, previous) << level;
        previous = size;
    }
    // After the loop this is the size at level 30. Without this floor thirty tiny but growing bees
    // would pass.
    EXPECT_GT(previous, 85.0);
}

}  // namespace
}  // namespace content_test
