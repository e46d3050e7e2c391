// Screenshots of a scripted session: the title, the board after hatching, merging and sending a
// bee flying, and every popup. Each picture is checked against what the dump says is on screen:
// a black or empty frame fails, and so does an element missing from where the dump puts it
// (the colour under each slot, under the coin label, under the title and the popups' pictures).
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "MelvaneRun.h"

namespace melvane::testing {
namespace {

using nlohmann::json;

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

// A PNG read back into memory.
class Picture {
public:
    explicit Picture(const std::string& path) {
        if (SDL_Surface* raw = IMG_Load(path.c_str())) {
            surface_ = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
            SDL_FreeSurface(raw);
        }
    }
    ~Picture() {
        if (surface_) SDL_FreeSurface(surface_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool ok() const { return surface_ != nullptr; }
    int width() const { return surface_->w; }
    int height() const { return surface_->h; }
    Rgba at(int x, int y) const {
        x = std::clamp(x, 0, width() - 1);
        y = std::clamp(y, 0, height() - 1);
        const auto* p = static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    Rgba centre() const { return at(width() / 2, height() / 2); }
    /// The pixel under a point in design units of a 1024 x 768 window (origin bottom-left).
    Rgba atDesign(double x, double y) const {
        return at(static_cast<int>(x * width() / 1024.0),
                  static_cast<int>((768.0 - y) * height() / 768.0));
    }

private:
    SDL_Surface* surface_ = nullptr;
};

bool near(Rgba a, Rgba b, int tolerance = 28) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string show(Rgba c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Not black, not one flat colour: most pixels lit and many different colours.
void expectAFullFrame(const Picture& frame, const std::string& name) {
    int lit = 0, total = 0;
    std::set<int> colours;
    for (int y = 0; y < frame.height(); y += 4) {
        for (int x = 0; x < frame.width(); x += 4) {
            Rgba c = frame.at(x, y);
            ++total;
            lit += c.r + c.g + c.b > 30;
            colours.insert((c.r >> 4) << 8 | (c.g >> 4) << 4 | (c.b >> 4));
        }
    }
    EXPECT_GT(lit, total * 9 / 10) << name << ": mostly black";
    EXPECT_GT(colours.size(), 40u) << name << ": hardly any picture in it";
}

double meanDifference(const Picture& a, const Picture& b) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.height(); y += 4) {
        for (int x = 0; x < a.width(); x += 4) {
            Rgba p = a.at(x, y), q = b.at(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            ++n;
        }
    }
    return sum / n / 3.0;
}

void findNodes(const json& node, const std::function<bool(const json&)>& match,
               std::vector<json>& out) {
    if (!node.is_object()) return;
    if (match(node)) out.push_back(node);
    if (node.contains("children")) {
        for (const auto& child : node["children"]) findNodes(child, match, out);
    }
}

std::vector<json> spritesShowing(const json& tree, const std::string& picture) {
    std::vector<json> out;
    findNodes(
        tree,
        [&](const json& n) {
            return n.value("picture", "") == picture && n.value("visible", false) &&
                   n.value("opacity", 0) == 255;
        },
        out);
    return out;
}

std::string point(const json& screen) {
    return std::to_string(screen[0].get<double>()) + " " + std::to_string(screen[1].get<double>());
}

class ScreenshotTest : public MelvaneRun {
protected:
    static std::string content(const std::string& picture) {
        return std::string(MELVANE_TEST_CONTENT_DIR) + "/" + picture;
    }

    // The picture's own colours must be on screen where the dump puts it: nine points of the
    // picture that are opaque, mapped through the sprite's box on screen (sprites that are not
    // turned or flipped). Returns how many of them match; a missing or misplaced element
    // matches few.
    int matchingPoints(const Picture& frame, const json& node) {
        Picture source(content(node["picture"]));
        if (!source.ok() || !node.contains("box") || node.contains("rotation")) return -1;
        double bx = node["box"][0], by = node["box"][1], bw = node["box"][2], bh = node["box"][3];
        int tried = 0, matched = 0;
        for (int i = 1; i <= 3; ++i) {
            for (int j = 1; j <= 3; ++j) {
                double u = i / 4.0, v = j / 4.0;
                Rgba want = source.at(static_cast<int>(u * source.width()),
                                      static_cast<int>(v * source.height()));
                if (want.a < 250) continue;
                ++tried;
                matched += near(frame.atDesign(bx + u * bw, by + (1.0 - v) * bh), want);
            }
        }
        return tried == 0 ? -1 : matched * 9 / tried;
    }

    void expectPictureAt(const Picture& frame, const json& node, const std::string& name) {
        int matched = matchingPoints(frame, node);
        if (matched < 0) return;
        EXPECT_GE(matched, 6) << name << ": " << node["picture"] << " is not at " << node["box"];
    }

    static constexpr const char* kToEggs =
        "wait 3\nscreenshot title.png\ndump title.json\nwait 28\n";
};

TEST_F(ScreenshotTest, TitleBoardAndEveryPopupShowWhatTheDumpSays) {
    // 1. Where the eggs are.
    ASSERT_EQ(runScript(std::string(kToEggs) + "dump eggs.json\n"), 0) << stderr_;
    std::vector<json> eggs;
    for (const auto& slot : slotsOf(readJson("eggs.json"))) {
        if (slot["plateTag"] == 1 && slot["occupantTag"] == 0) eggs.push_back(slot);
    }
    ASSERT_GE(eggs.size(), 3u) << "three eggs are laid in the board's first 15 s";

    // 2. Hatch two: the second egg tap ever opens the tutorial.
    std::string hatch = std::string(kToEggs) + "tap " + point(eggs[0]["screen"]) + "\nwait 2\n" +
                        "tap " + point(eggs[1]["screen"]) + "\nwait 2\n";
    fs::remove_all(dataDir_);
    ASSERT_EQ(runScript(hatch + "screenshot tutorial.png\ndump tutorial.json\n"), 0) << stderr_;
    json tutorial = readJson("tutorial.json");
    ASSERT_EQ(tutorial["popups"], json::array({"HintOverlay"}));
    std::vector<json> lesson = spritesShowing(tutorial["tree"], "bee_img1.png");
    std::vector<json> close = spritesShowing(tutorial["tree"], "btn_close.png");
    ASSERT_EQ(lesson.size(), 2u);

    // 3. The lesson, then on the board: merge the two bees, hatch the third egg and send the
    // merged bee flying.
    std::string play = hatch + "drag " + point(lesson[0]["screen"]) + " " +
                       point(lesson[1]["screen"]) + " 0.5\nwait 1\n";
    json closeAt = json::array({947.0 * 0.8 + 102.4, 702.0});  // the close button, once shown
    play += "tap " + point(closeAt) + "\nwait 1\n";
    play += "drag " + point(eggs[0]["screen"]) + " " + point(eggs[1]["screen"]) + " 0.5\nwait 1\n";
    play += "tap " + point(eggs[2]["screen"]) + "\nwait 2\n";
    fs::remove_all(dataDir_);
    ASSERT_EQ(runScript(play + "dump merged.json\n"), 0) << stderr_;
    json merged = readJson("merged.json");
    ASSERT_EQ(merged["popups"], json::array()) << "the tutorial did not close";
    json marker = merged["game"]["flightMarkers"][0]["screen"];
    play += "drag " + point(eggs[1]["screen"]) + " " + point(marker) + " 0.5\nwait 1\n";
    fs::remove_all(dataDir_);
    ASSERT_EQ(runScript(play + "screenshot board.png\ndump board.json\n"), 0) << stderr_;

    // The title.
    Picture title(dir_ / "title.png");
    ASSERT_TRUE(title.ok());
    expectAFullFrame(title, "title");
    json titleDump = readJson("title.json");
    EXPECT_EQ(titleDump["scene"], "MainScreen");
    std::vector<json> titles = spritesShowing(titleDump["tree"], "title.png");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_GE(matchingPoints(title, titles[0]), 6) << "the title picture is not where it should be";

    // The board: slots, the coin label, the flying bee.
    Picture board(dir_ / "board.png");
    ASSERT_TRUE(board.ok());
    expectAFullFrame(board, "board");
    json dump = readJson("board.json");
    json slots = slotsOf(dump);
    ASSERT_EQ(slots.size(), 12u);
    int flying = 0, resting = 0;
    for (const auto& slot : slots) flying += slot["name"] == "inmove";
    EXPECT_EQ(flying, 1) << "the merged bee flies";
    std::vector<json> freeSlots, eggSlots;
    for (const auto& slot : slots) {
        if (slot["plateTag"] == 0) freeSlots.push_back(slot);
        if (slot["plateTag"] == 1 && slot["occupantTag"] == 0) eggSlots.push_back(slot);
        resting += slot["plateTag"] == 1 && slot["occupantTag"] > 0 && slot["name"] != "inmove";
    }
    EXPECT_GE(resting, 1);
    for (const auto& egg : spritesShowing(dump["tree"], "egg.png")) {
        expectPictureAt(board, egg, "board");
    }
    // Every free slot looks alike, and a bee's slot does not look like a free one.
    ASSERT_FALSE(freeSlots.empty());
    Rgba freeColour = board.atDesign(freeSlots[0]["screen"][0], freeSlots[0]["screen"][1]);
    for (const auto& slot : slots) {
        Rgba seen = board.atDesign(slot["screen"][0], slot["screen"][1]);
        if (slot["plateTag"] == 0) {
            EXPECT_TRUE(near(seen, freeColour, 12))
                << "free slot " << slot["row"] << "," << slot["col"] << " shows " << show(seen);
        } else if (slot["occupantTag"] > 0 && slot["name"] != "inmove") {
            EXPECT_FALSE(near(seen, freeColour, 12))
                << "no bee drawn in slot " << slot["row"] << "," << slot["col"];
        }
    }
    // The coin label: some of its box is in the label's text colour.
    json coin;
    for (const auto& label : dump["labelTexts"]) {
        if (label["text"] == dump["game"]["labels"]["coins"]) coin = label;
    }
    ASSERT_TRUE(coin.is_object());
    Rgba ink{coin["ink"][0], coin["ink"][1], coin["ink"][2], 255};
    double bx = coin["box"][0], by = coin["box"][1], bw = coin["box"][2], bh = coin["box"][3];
    int inked = 0;
    for (double y = by; y < by + bh; y += 2) {
        for (double x = bx; x < bx + bw; x += 2) inked += near(board.atDesign(x, y), ink, 40);
    }
    EXPECT_GT(inked, 10) << "no text of colour " << show(ink) << " in the coin label's box";

    // Every popup, each opened from this board in a run of its own.
    json buttons = dump["game"]["buttons"];
    json restingBee;
    for (const auto& slot : slots) {
        if (slot["plateTag"] == 1 && slot["occupantTag"] > 0 && slot["name"] != "inmove") {
            restingBee = slot;
        }
    }
    struct PopupCase {
        const char* name;
        std::string steps;
        const char* popup;
    };
    const PopupCase popups[] = {
        {"shop", "tap " + point(buttons["beeBuy"]["screen"]) + "\n", "BeeBuyScreen"},
        {"settings", "tap " + point(buttons["menu"]["screen"]) + "\n", "SettingScreen"},
        {"beeinfo", "tap " + point(restingBee["screen"]) + "\n", "BeeInfoScreen"},
        {"novideo", "ad available no\ntap " + point(buttons["booster"]["screen"]) + "\n",
         "NoAdsPopUp"},
    };
    for (const auto& c : popups) {
        SCOPED_TRACE(c.name);
        std::string shot = std::string(c.name) + ".png", state = std::string(c.name) + ".json";
        fs::remove_all(dataDir_);
        ASSERT_EQ(
            runScript(play + c.steps + "wait 1.5\nscreenshot " + shot + "\ndump " + state + "\n"),
            0)
            << stderr_;
        json d = readJson(state);
        EXPECT_EQ(d["popups"], json::array({c.popup}));
        Picture frame(dir_ / shot);
        ASSERT_TRUE(frame.ok());
        expectAFullFrame(frame, c.name);
        EXPECT_GT(meanDifference(frame, board), 8.0) << c.name << " looks like the bare board";
        // At least one of the popup's own pictures is where the dump puts it.
        std::vector<json> own;
        findNodes(
            d["tree"], [&](const json& n) { return n.value("tag", 0) == 5000; }, own);
        ASSERT_FALSE(own.empty());
        // The popup's own pictures and those of its panel (not the scrolled list, which is cut
        // to its view).
        int shown = 0;
        std::function<void(const json&, int)> look = [&](const json& node, int depth) {
            for (const auto& child : node.value("children", json::array())) {
                if (!child.value("visible", false) || child.value("opacity", 0) != 255) continue;
                if (child.contains("picture")) shown += matchingPoints(frame, child) >= 6;
                if (depth < 1 && child["type"] == "Layer") look(child, depth + 1);
            }
        };
        look(own[0], 0);
        EXPECT_GT(shown, 0) << "none of the " << c.popup << "'s pictures is where it should be";
    }
}

// The coin counter at its own size: the ink of a wide amount stays clear of the level bar's
// rim at rest, and its counting pulse (1.3 about the label's anchor) ends under the top edge.
TEST_F(ScreenshotTest, CoinCounterAtItsOwnSizeClearOfTheBarWithItsPulseOnScreen) {
    ASSERT_EQ(runScript("frames 1\n"), 0) << stderr_;
    const fs::path saved = dataDir_ / "savedgamedata.plist";
    std::string game = readFile("data/savedgamedata.plist");
    const std::string score = "<key>score</key>";
    const auto at = game.find(score);
    ASSERT_NE(at, std::string::npos) << game;
    // The amount's element, whatever its kind, after the key.
    const auto value = game.find('<', at + score.size());
    const auto close = game.find("</", value);
    const auto end = game.find('>', close);
    ASSERT_NE(end, std::string::npos) << game;
    game.replace(value, end + 1 - value, "<real>157425000</real>");  // "$157,425K"
    {
        std::ofstream out(saved, std::ios::binary | std::ios::trunc);
        out << game;
    }
    fs::remove(dataDir_ / "savedgamedata.plist.bak");
    ASSERT_EQ(runScript("wait 16\nscreenshot hud.png\ndump hud.json\n"), 0) << stderr_;

    json dump = readJson("hud.json");
    ASSERT_EQ(dump["game"]["labels"]["coins"], "$157,425K");
    json coin;
    for (const auto& label : dump["labelTexts"]) {
        if (label["text"] == "$157,425K") coin = label;
    }
    ASSERT_TRUE(coin.is_object());
    Picture hud(dir_ / "hud.png");
    ASSERT_TRUE(hud.ok());
    const Rgba ink{coin["ink"][0], coin["ink"][1], coin["ink"][2], 255};
    const double bx = coin["box"][0], bw = coin["box"][2];
    // Rows of the coin's ink, from the top of the screen down to the level bar's rim, which
    // the bar's picture draws at y 693 (its place is y 692.081, its picture 34 high).
    constexpr double kBarRim = 693.0;
    int top = -1, bottom = -1;
    for (int row = 0; row < static_cast<int>(768.0 - kBarRim); ++row) {
        for (double x = bx; x < bx + bw; x += 1) {
            if (near(hud.at(static_cast<int>(x), row), ink, 30)) {
                if (top < 0) top = row;
                bottom = row;
                break;
            }
        }
    }
    ASSERT_GE(top, 0) << "no coin digits drawn";
    const double inkTop = 768.0 - top, inkBottom = 768.0 - bottom;
    const double anchorY = coin["screen"][1];
    EXPECT_GT(inkTop - inkBottom, 46.0) << "drawn smaller than its size of 60";
    EXPECT_GE(inkBottom, kBarRim + 4.0) << "the digits cut into the level bar";
    EXPECT_LE(anchorY + 1.3 * (inkTop - anchorY), 768.5) << "the pulse leaves the screen";
    EXPECT_GE(anchorY - 1.3 * (anchorY - inkBottom), kBarRim) << "the pulse reaches the bar";
}

// --fit exact gives the game the whole window, as a phone does: its shape decides the
// screen-shape globals (a square counts as portrait); the default letterbox is always 4:3.
TEST_F(ScreenshotTest, ExactFitReadsTheWholeWindowsShape) {
    struct Case {
        const char* size;
        bool exact;
        double i5Width, i5Height;
    };
    for (const Case& c :
         {Case{"2340x1080", true, 122.0, 0.0}, Case{"1080x1080", true, 0.0, 122.0},
          Case{"1080x2340", true, 0.0, 122.0}, Case{"1080x1080", false, 122.0, 0.0}}) {
        SCOPED_TRACE(std::string(c.size) + (c.exact ? " exact" : " letterbox"));
        fs::remove_all(dataDir_);
        std::vector<std::string> extra{"--size", c.size};
        if (c.exact) extra.insert(extra.end(), {"--fit", "exact"});
        ASSERT_EQ(runScript("wait 1\ndump fit.json\n", 7, extra), 0) << stderr_;
        json dump = readJson("fit.json");
        EXPECT_EQ(dump["globals"]["I5Width"], c.i5Width);
        EXPECT_EQ(dump["globals"]["I5Height"], c.i5Height);
    }
}

}  // namespace
}  // namespace melvane::testing
