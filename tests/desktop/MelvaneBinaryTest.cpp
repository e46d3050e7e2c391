// The built game run headless on scripts: start-up timing, hatching, replay, restore, and the
// bad input that must stop a run before it touches the saved game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "MelvaneRun.h"

namespace melvane::testing {
namespace {

using nlohmann::json;

// From a fresh start: the splash unpacks, the title shows for 12 s and fades for 1 s.
constexpr const char* kToTheBoard = "wait 16\n";

// Each runScript call is a new process, and the runs of one test share its folder. A test
// therefore removes dataDir_ between runs when the second must start fresh, and keeps it when the
// second must find what the first saved. Checks read the dumps a script wrote, the exit status and
// stderr_. Script time is counted in frames, 60 to the second, so "wait 1" always means the same
// 60 frames.
class MelvaneBinaryTest : public MelvaneRun {};

TEST_F(MelvaneBinaryTest, BadScriptsExitTwoWithTheLineAndChangeNothingSaved) {
    // A good run first, so that there are saved files to compare. With an empty folder the
    // comparisons below would prove little.
    ASSERT_EQ(runScript("wait 2\n"), 0) << stderr_;
    auto before = dataFiles();
    ASSERT_FALSE(before.empty());
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"wait 1\nfly 1 2\n", "script:2: unknown command 'fly'"},
        {"wait 1\n\ntap 100\n", "script:3: missing argument"},
        {"tap 100 abc\n", "script:1: Y 'abc' is not a number"},
        {"wait 1\ntap nan 5\n", "script:2: X 'nan' is not a finite number"},
        {"drag 1 2 inf 4\n", "script:1: X 'inf' is not a finite number"},
        {"wait 100\nframes x\n", "script:2: N 'x' must be a whole number"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runScript(c.script), 2) << c.script;
        // The error must begin with the position and message, not just contain them.
        EXPECT_EQ(stderr_.rfind(c.message, 0), 0u) << c.script << " gave: " << stderr_;
        EXPECT_EQ(dataFiles(), before) << c.script;
    }
    EXPECT_EQ(run({"--headless", "--data-dir", "data", "--script", "no-such-script.txt"}), 2);
    EXPECT_EQ(stderr_.rfind("script:0: cannot read no-such-script.txt", 0), 0u) << stderr_;
    EXPECT_EQ(dataFiles(), before);
}

TEST_F(MelvaneBinaryTest, BadArgumentsExitTwoWithUsage) {
    EXPECT_EQ(run({"--headless", "--size", "0x10"}), 2);
    EXPECT_NE(stderr_.find("--size needs"), std::string::npos);
    EXPECT_NE(stderr_.find("usage: melvane"), std::string::npos);
    // Help that was asked for is a success and goes to stdout, while the usage shown after a bad
    // argument goes to stderr.
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(stdout_.find("usage: melvane"), std::string::npos);
}

TEST_F(MelvaneBinaryTest, FreshStartShowsSplashThenTitleThenTheBoard) {
    // The dumps fall 1 s, 2 s and 16 s into the run, one for each of the three scenes.
    ASSERT_EQ(runScript("wait 1\ndump a.json\nwait 1\ndump b.json\nwait 14\ndump c.json\n"), 0)
        << stderr_;
    EXPECT_EQ(readJson("a.json")["scene"], "testSplash");
    EXPECT_EQ(readJson("b.json")["scene"], "MainScreen");
    json board = readJson("c.json");
    EXPECT_EQ(board["scene"], "PlayArea");
    EXPECT_EQ(board["inTransition"], false);
    EXPECT_EQ(slotsOf(board).size(), 12u);
    EXPECT_EQ(board["saved"]["level"], 1);
}

TEST_F(MelvaneBinaryTest, TheBoardIsShownThirteenSecondsAfterTheTitle) {
    // The frame the title comes in, from a dump after every frame of the first three seconds.
    std::string probe;
    // 180 single frames are 3 s at 60 frames a second, with one dump file per frame.
    for (int i = 1; i <= 180; ++i) probe += "frames 1\ndump p" + std::to_string(i) + ".json\n";
    ASSERT_EQ(runScript(probe), 0) << stderr_;
    int titleFrame = 0;
    // titleFrame stays 0 until the title is found, which also ends the loop, so it holds the first
    // such frame.
    for (int i = 1; i <= 180 && titleFrame == 0; ++i) {
        if (readJson("p" + std::to_string(i) + ".json")["scene"] == "MainScreen") titleFrame = i;
    }
    ASSERT_GT(titleFrame, 0) << "the title never came within 3 s";

    // Another run with another seed: the title comes at the same frame, the fade into the board
    // starts 12 s later and is over 13 s later.
    fs::remove_all(dataDir_);
    std::string toTitle = "frames " + std::to_string(titleFrame) + "\ndump title.json\n";
    // The two dumps bracket the 13 s mark, which is 780 frames after the title: 774 frames (12.9
    // s) must still be in the fade, and 12 more make 786 (13.1 s), when it must be over.
    ASSERT_EQ(runScript(toTitle + "frames 774\ndump fading.json\nframes 12\ndump board.json\n", 8),
              0)
        << stderr_;
    EXPECT_EQ(readJson("title.json")["scene"], "MainScreen");
    json fading = readJson("fading.json");
    EXPECT_EQ(fading["inTransition"], true);
    json board = readJson("board.json");
    EXPECT_EQ(board["scene"], "PlayArea");
    EXPECT_EQ(board["inTransition"], false);
}

// The first egg comes 3 s after the board is set up; tap it where a finger would.
json findEgg(const json& dump) {
    for (const auto& slot : slotsOf(dump)) {
        // An egg is a slot with plate tag 1 and occupant tag 0; once hatched, the occupant tag is
        // 1 or more. With no match the function returns a JSON null, which callers must test
        // before they use the position.
        if (slot["plateTag"] == 1 && slot["occupantTag"] == 0 && slot["visible"] == true) {
            return slot;
        }
    }
    return nullptr;
}

// Takes the [x, y] pair a dump gives under "screen" and ends the command with a newline, so that
// it can be joined between other script lines.
std::string tapAt(const json& screen) {
    return "tap " + std::to_string(screen[0].get<double>()) + " " +
           std::to_string(screen[1].get<double>()) + "\n";
}

TEST_F(MelvaneBinaryTest, HatchingAnEggShowsTheBee) {
    std::string toEgg = std::string(kToTheBoard) + "wait 4\n";
    // The first run only finds out where the egg appears. Neither run names a seed, so both use
    // the same default and the egg is in the same slot the second time.
    ASSERT_EQ(runScript(toEgg + "dump egg.json\n"), 0) << stderr_;
    json egg = findEgg(readJson("egg.json"));
    ASSERT_FALSE(egg.is_null()) << "no egg 4 s into the board";

    fs::remove_all(dataDir_);
    ASSERT_EQ(runScript(toEgg + tapAt(egg["screen"]) + "wait 2\ndump bee.json\n"), 0) << stderr_;
    // Slots are listed row by row, six to a row: row 1, column 2 is entry 1 * 6 + 2 = 8.
    json slot = slotsOf(readJson("bee.json"))[egg["row"].get<int>() * 6 + egg["col"].get<int>()];
    EXPECT_EQ(slot["plateTag"], 1);
    EXPECT_GE(slot["occupantTag"].get<int>(), 1);
    EXPECT_EQ(slot["picture"], "bee_Dumy.png");
    EXPECT_EQ(slot["animation"], "animation");
}

TEST_F(MelvaneBinaryTest, SameScriptAndSeedGiveByteIdenticalDumps) {
    std::string script = std::string(kToTheBoard) +
                         "wait 20\ntap 300 300\ndrag 200 200 600 300\nwait 5\ndump d.json\n";
    ASSERT_EQ(runScript(script, 42), 0) << stderr_;
    // Read before the second run, which writes to the same d.json.
    std::string first = readFile("d.json");
    // The saved game is an input too: left in place, it would make the second run differ from the
    // first.
    fs::remove_all(dataDir_);
    ASSERT_EQ(runScript(script, 42), 0) << stderr_;
    EXPECT_EQ(readFile("d.json"), first);
    // readFile gives an empty string for a missing file, so two missing dumps would compare equal.
    // The size rules that out.
    EXPECT_GT(first.size(), 1000u);
}

TEST_F(MelvaneBinaryTest, ASecondProcessRestoresTheBoardAndTheAmounts) {
    ASSERT_EQ(runScript(std::string(kToTheBoard) + "wait 20\ndump first.json\n"), 0) << stderr_;
    // The data folder is kept and the seed changed, so a matching board must come from the saved
    // game and not from the same random choices made again.
    ASSERT_EQ(runScript(std::string(kToTheBoard) + "dump second.json\n", 99), 0) << stderr_;
    json first = readJson("first.json");
    json second = readJson("second.json");
    ASSERT_EQ(second["scene"], "PlayArea");
    EXPECT_EQ(second["saved"], first["saved"]);
    // Both lists are checked for twelve entries before the loop indexes them in step.
    json a = slotsOf(first), b = slotsOf(second);
    ASSERT_EQ(a.size(), 12u);
    ASSERT_EQ(b.size(), 12u);
    int eggs = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(b[i]["plateTag"], a[i]["plateTag"]) << i;
        EXPECT_EQ(b[i]["occupantTag"], a[i]["occupantTag"]) << i;
        EXPECT_EQ(b[i]["name"], a[i]["name"]) << i;
        // The comparison adds 1 for each slot whose plate tag is 1.
        eggs += a[i]["plateTag"] == 1;
    }
    EXPECT_GE(eggs, 1);  // something was there to restore
}

TEST_F(MelvaneBinaryTest, BackgroundStopsTheGameUntilForeground) {
    // The wait and the tap between the two background dumps must have no effect: the frame number
    // and the slots in b.json equal those in a.json.
    ASSERT_EQ(runScript(std::string(kToTheBoard) +
                        "background\ndump a.json\nwait 5\ntap 512 384\ndump b.json\n"
                        "foreground\nwait 1\ndump c.json\n"),
              0)
        << stderr_;
    json a = readJson("a.json"), b = readJson("b.json"), c = readJson("c.json");
    EXPECT_EQ(a["animating"], false);
    EXPECT_EQ(a["audio"]["suspended"], true);  // held as a minimised window holds them
    EXPECT_EQ(b["frame"], a["frame"]);
    EXPECT_EQ(b["game"]["slots"], a["game"]["slots"]);
    EXPECT_EQ(c["animating"], true);
    // The count goes on from where it stopped: one second after the foreground command is 60
    // frames, with nothing added for the 5 s spent in the background.
    EXPECT_EQ(c["frame"].get<int>(), a["frame"].get<int>() + 60);
    EXPECT_EQ(c["audio"]["musicPlaying"], true);  // the music is left as it was
    EXPECT_EQ(c["audio"]["suspended"], false);
}

TEST_F(MelvaneBinaryTest, AdCommandsDriveTheRewardedVideo) {
    // This run only looks up where the booster button is, so that the presses below follow the
    // layout instead of fixed coordinates.
    ASSERT_EQ(runScript(std::string(kToTheBoard) + "dump board.json\n"), 0) << stderr_;
    json booster = readJson("board.json")["game"]["buttons"]["booster"]["screen"];
    std::string press = "tap " + std::to_string(booster[0].get<double>()) + " " +
                        std::to_string(booster[1].get<double>()) + "\nwait 0.5\n";

    // Watched to the end: the booster runs.
    fs::remove_all(dataDir_);
    // The first dump comes half a second after the press, while the video is still showing, and
    // the second half a second after it was watched.
    ASSERT_EQ(runScript(std::string(kToTheBoard) + press + "dump showing.json\nad watch\n" +
                        "wait 0.5\ndump watched.json\n"),
              0)
        << stderr_;
    EXPECT_EQ(readJson("showing.json")["ad"]["showing"], true);
    json watched = readJson("watched.json");
    EXPECT_EQ(watched["ad"]["showing"], false);
    EXPECT_EQ(watched["game"]["boosts"]["boosterRunning"], true);

    // Closed early: nothing is granted.
    fs::remove_all(dataDir_);
    ASSERT_EQ(
        runScript(std::string(kToTheBoard) + press + "ad close\nwait 0.5\ndump closed.json\n"), 0)
        << stderr_;
    EXPECT_EQ(readJson("closed.json")["game"]["boosts"]["boosterRunning"], false);

    // No video available: the no-video popup instead, and "ad watch" has nothing to play.
    fs::remove_all(dataDir_);
    // "ad watch" is a well-formed command that fails only when it is reached, so unlike a script
    // with a bad line this one plays up to that point, and none.json is written before the run
    // ends with status 2.
    EXPECT_EQ(runScript(std::string(kToTheBoard) + "ad available no\n" + press +
                        "dump none.json\nad watch\n"),
              2);
    EXPECT_EQ(readJson("none.json")["popups"], json::array({"NoAdsPopUp"}));
    EXPECT_NE(stderr_.find("script:6: ad watch: no video is showing"), std::string::npos)
        << stderr_;
}

TEST_F(MelvaneBinaryTest, HeadlessScreenshotAndDumpFlagsWriteAtTheEnd) {
    ASSERT_EQ(runScript("wait 1\n", 7,
                        {"--size", "640x480", "--screenshot", "end.png", "--dump", "end.json"}),
              0)
        << stderr_;
    EXPECT_EQ(readJson("end.json")["frame"], 60);
    std::string png = readFile("end.png");
    // The size fields read below end at byte 24, so a shorter file must stop the test before it is
    // indexed.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Reads a big-endian 32-bit number, as PNG stores them. The cast through unsigned char keeps
    // bytes of 0x80 and above from being sign-extended. In a PNG the width is at offset 16 and the
    // height at 20, after the 8-byte signature and the IHDR chunk's length and type.
    auto be32 = [&](std::size_t at) {
        auto b = [&](std::size_t i) {
            return static_cast<unsigned>(static_cast<unsigned char>(png[i]));
        };
        return b(at) << 24 | b(at + 1) << 16 | b(at + 2) << 8 | b(at + 3);
    };
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 480u);
}

TEST_F(MelvaneBinaryTest, AnUnwritableOutputIsAnInternalError) {
    // The script itself is valid and the failure lies in writing the file, so the status is 1 and
    // not the 2 given for bad input.
    EXPECT_EQ(runScript("wait 0.1\ndump no/such/folder/x.json\n"), 1);
    EXPECT_NE(stderr_.find("script:2: cannot write no/such/folder/x.json"), std::string::npos)
        << stderr_;
}

// SDL's libraries are mapped only when something is drawn, as the loader itself records it
// (glibc's LD_DEBUG=files, one file a process): a run that only plays and dumps maps none of
// them, a screenshot maps SDL2, SDL2_image and SDL2_ttf and still not the sound's SDL2_mixer.
TEST_F(MelvaneBinaryTest, SdlLibrariesAreLoadedOnlyForWhatIsDrawn) {
    ASSERT_EQ(runScript("wait 1\n"), 0) << stderr_;  // the cache unpacked before the records
    struct Case {
        const char* script;
        std::vector<std::string> mapped, notMapped;
    };
    const std::string sdl = "libSDL2-2.0.so.0", image = "libSDL2_image-2.0.so.0",
                      ttf = "libSDL2_ttf-2.0.so.0", mixer = "libSDL2_mixer-2.0.so.0";
    const Case cases[] = {
        {"wait 1\ndump a.json\n", {}, {sdl, image, ttf, mixer}},
        {"wait 1\nscreenshot a.png\n", {sdl, image, ttf}, {mixer}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder for each case, so that the records of one run are not read as part of the next.
        const fs::path records = dir_ / ("loader-" + std::to_string(++n));
        fs::create_directories(records);
        ::setenv("LD_DEBUG", "files", 1);
        ::setenv("LD_DEBUG_OUTPUT", (records / "p").c_str(), 1);
        // The variables are set in the test's own environment, which the game inherits, and are
        // removed before the status is asserted, so a failed run cannot leave them set for later
        // tests.
        const int status = runScript(c.script);
        ::unsetenv("LD_DEBUG");
        ::unsetenv("LD_DEBUG_OUTPUT");
        ASSERT_EQ(status, 0) << c.script << stderr_;
        std::string loaded;
        // The game is started through a shell and the loader writes one file per process, so the
        // records of the whole folder are joined and searched together.
        for (const auto& record : fs::directory_iterator(records)) {
            std::ifstream in(record.path());
            std::ostringstream text;
            text << in.rdbuf();
            loaded += text.str();
        }
        // Proves that the records were really written: with none, the checks for libraries that
        // must not be mapped would pass on empty text.
        ASSERT_NE(loaded.find("file=libstdc++.so.6 "), std::string::npos) << "no loader records";
        for (const std::string& name : c.mapped)
            EXPECT_NE(loaded.find("file=" + name + " "), std::string::npos) << c.script << name;
        for (const std::string& name : c.notMapped)
            EXPECT_EQ(loaded.find("file=" + name + " "), std::string::npos) << c.script << name;
    }
}

}  // namespace
}  // namespace melvane::testing
