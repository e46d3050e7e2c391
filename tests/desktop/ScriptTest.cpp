// Script parsing: every command, comments, and the faults that must stop a script before it
// runs, each with its line.
#include "host/desktop/Script.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/TempFolder.h"

namespace melvane {
namespace {

// The checks below find commands by their place in the list, so a command added in the middle of
// the text shifts the indices after it; new ones are easiest to add at the end.
TEST(ScriptTest, EveryCommandParsesWithItsValues) {
    auto script = parseScript(
        "# a whole session\n"
        "wait 13.5\n"
        "frames 10\n"
        "\n"
        "tap 512 384   # the middle\n"
        "down 1 2\nmove 3 4\nup 5 6\ncancel 7 8\n"
        "drag 10 20 30 40\n"
        "drag 10 20 30 40 1.5\n"
        "ad available yes\nad available no\nad watch\nad close\n"
        "background\nforeground\n"
        "screenshot out/shot#1.png\n"
        "dump state.json\n"
        "quit\n"
        "report\nreport bug-1\n"
        "wheel 10 20 0 -1.5\nresize 800 600\n"
        "lowmemory\nfocus in\nfocus out\n");
    ASSERT_FALSE(script.error) << script.error->text();
    const auto& c = script.commands;
    ASSERT_EQ(c.size(), 25u);
    EXPECT_EQ(c[0].op, ScriptOp::Wait);
    EXPECT_EQ(c[0].line, 2);
    EXPECT_DOUBLE_EQ(c[0].seconds, 13.5);
    EXPECT_EQ(c[1].frames, 10u);
    EXPECT_EQ(c[2].op, ScriptOp::Tap);
    EXPECT_EQ(c[2].line, 5);
    EXPECT_EQ(c[2].from, (engine::Vec2{512, 384}));
    EXPECT_EQ(c[6].op, ScriptOp::Cancel);
    EXPECT_EQ(c[7].op, ScriptOp::Drag);
    EXPECT_EQ(c[7].to, (engine::Vec2{30, 40}));
    // A drag without a fifth argument gets the default time, while the next one gives its own 1.5
    // seconds.
    EXPECT_DOUBLE_EQ(c[7].seconds, kDefaultDragSeconds);
    EXPECT_DOUBLE_EQ(c[8].seconds, 1.5);
    EXPECT_TRUE(c[9].available);
    EXPECT_FALSE(c[10].available);
    EXPECT_EQ(c[11].op, ScriptOp::AdWatch);
    EXPECT_EQ(c[12].op, ScriptOp::AdClose);
    EXPECT_EQ(c[14].op, ScriptOp::Foreground);
    // '#' inside a word is part of it; only a '#' after a blank starts a comment.
    EXPECT_EQ(c[15].file, "out/shot#1.png");
    EXPECT_EQ(c[16].file, "state.json");
    // Quit does not end parsing: the commands after it are still read and checked, and would still
    // be able to fail the script.
    EXPECT_EQ(c[17].op, ScriptOp::Quit);
    EXPECT_EQ(c[22].op, ScriptOp::LowMemory);
    EXPECT_EQ(c[23].op, ScriptOp::Focus);
    // Focus shares the field that "ad available" uses: true for in, false for out.
    EXPECT_TRUE(c[23].available);
    EXPECT_FALSE(c[24].available);
    EXPECT_EQ(c[18].op, ScriptOp::Report);
    EXPECT_EQ(c[18].file, "");  // the data folder's reports/
    EXPECT_EQ(c[19].file, "bug-1");
    EXPECT_EQ(c[20].op, ScriptOp::Wheel);
    EXPECT_EQ(c[20].from, (engine::Vec2{10, 20}));
    // A wheel command keeps the pointer's place in from and the notches in to; resize puts its
    // width and height in to as well.
    EXPECT_EQ(c[20].to, (engine::Vec2{0, -1.5f}));
    EXPECT_EQ(c[21].op, ScriptOp::Resize);
    EXPECT_EQ(c[21].to, (engine::Vec2{800, 600}));
}

TEST(ScriptTest, WindowsLineEndsAndBlanksAreFine) {
    // The carriage return before each newline counts as a blank. Were it kept as part of the word,
    // "1\r" would fail as a number.
    auto script = parseScript("wait 1\r\n\t tap 1 2 \r\n");
    ASSERT_FALSE(script.error);
    EXPECT_EQ(script.commands.size(), 2u);
}

TEST(ScriptTest, AFaultStopsTheWholeScriptWithItsLine) {
    using namespace std::string_literals;
    struct Case {
        // A std::string rather than a char pointer, because one case holds a NUL in its middle.
        // With its s suffix the literal keeps its full length; without it the text would end at
        // "tap 1" and give the missing argument fault instead.
        std::string text;
        int line;
        // Just a part of the expected text, looked up with find, so a case need not repeat the
        // whole message.
        const char* message;
    };
    // Several cases sit just past a limit: 16385 for a window side, 9 for fps, 600000001 for
    // frames. 1e39 is a finite double but too large for a float, so it gets the range message and
    // not the one for infinities.
    const Case cases[] = {
        {"wait 1\njump 3 4\n", 2, "unknown command 'jump'"},
        {"wheel 1 2 3", 1, "missing argument: usage is 'wheel X Y DX DY'"},
        {"wheel 1 2 nan 0", 1, "not a finite number"},
        {"resize 0 600", 1, "W and H must be whole numbers from 1 to 16384"},
        {"resize 800 600.5", 1, "W and H must be whole numbers"},
        {"resize 800 16385", 1, "W and H must be whole numbers"},
        {"report a b", 1, "too many arguments: usage is 'report [DIR]'"},
        {"focus", 1, "missing argument: usage is 'focus in|out'"},
        {"focus away", 1, "focus takes in or out, not 'away'"},
        {"lowmemory now", 1, "too many arguments: usage is 'lowmemory'"},
        {"crash segv", 1, "unknown command 'crash'"},  // only the crash test's build knows it
        {"Tap 1 2", 1, "unknown command 'Tap'"},
        {"wait", 1, "missing argument: usage is 'wait SECONDS'"},
        {"tap 1", 1, "missing argument: usage is 'tap X Y'"},
        {"tap 1 2 3", 1, "too many arguments"},
        {"quit now", 1, "too many arguments"},
        {"tap one 2", 1, "X 'one' is not a number"},
        {"tap 1 2px", 1, "Y '2px' is not a number"},
        {"tap nan 2", 1, "X 'nan' is not a finite number"},
        {"move 1 inf", 1, "Y 'inf' is not a finite number"},
        {"drag 1 2 3 -infinity", 1, "not a finite number"},
        {"tap 1e39 2", 1, "coordinate out of range"},
        {"wait -1", 1, "SECONDS must be from 0"},
        {"wait 1e8", 1, "SECONDS must be from 0"},
        {"drag 1 2 3 4 nan", 1, "not a finite number"},
        {"frames 1.5", 1, "must be a whole number"},
        {"frames -1", 1, "must be a whole number"},
        {"frames 600000001", 1, "must be a whole number"},
        {"ad", 1, "ad takes available, watch or close"},
        {"ad available maybe", 1, "yes or no"},
        {"ad watch now", 1, "too many arguments"},
        {"screenshot shot.jpg", 1, "must end in .png"},
        {"dump savedgamedata.plist", 1, "must end in .json"},
        {"screenshot", 1, "missing argument"},
        {"wait 1\n\n\ntap 1\0 2"s, 4, "NUL"},
        {"fps 9", 1, "must be a whole number from 10 to 240"},
        {"fps 120.0", 1, "must be a whole number from 10 to 240"},
        {"seed 1\nwait 1\nfps 120", 3, "fps must come before every command but seed"},
        {"fps 30\nfps 30", 2, "fps must come before every command but seed"},
        {"seed 1\nfps 30\nfps 30", 3, "fps must come before every command but seed"},
    };
    for (const auto& c : cases) {
        auto script = parseScript(c.text);
        // An assertion and not an expectation, since the lines below read through the error.
        ASSERT_TRUE(script.error) << c.text;
        // Commands before the fault are dropped too: in the first case "wait 1" is valid, but the
        // list must still come back empty, so no caller can run half a script.
        EXPECT_TRUE(script.commands.empty()) << c.text;
        EXPECT_EQ(script.error->line, c.line) << c.text;
        EXPECT_NE(script.error->text().find(c.message), std::string::npos)
            << c.text << " gave: " << script.error->text();
        // rfind with position 0 can match at the start alone, so this checks that the text begins
        // with the script's name and line.
        EXPECT_EQ(script.error->text().rfind("script:" + std::to_string(c.line) + ": ", 0), 0u);
    }
}

TEST(ScriptTest, AMissingOrUnreadableFileIsAnErrorOfLineZero) {
    auto missing = loadScript("/nonexistent/run.txt");
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->text().rfind("script:0: cannot read /nonexistent/run.txt", 0), 0u);
    auto folder = loadScript(std::filesystem::temp_directory_path().string());
    ASSERT_TRUE(folder.error);
    EXPECT_NE(folder.error->message.find("folder"), std::string::npos);
}

TEST(ScriptTest, OnlyARegularFileWithinTheCapsIsRead) {
    testsupport::TempFolder folder;
    const std::string dir = folder.path();
    std::ofstream(dir + "run.txt") << "wait 1\n";
    std::filesystem::create_symlink(dir + "run.txt", dir + "link.txt");
    mkfifo((dir + "fifo.txt").c_str(), 0600);  // opening it to read would wait for a writer
    {
        // The inner block closes this stream before the loads below; otherwise the last byte might
        // still sit in its buffer and the file be too short to fail.
        std::ofstream big(dir + "big.txt");
        // Seeking to the cap and writing one byte makes the file exactly one byte too large
        // without writing out all the content before it.
        big.seekp(static_cast<std::streamoff>(kMaxScriptFileBytes));
        big << "\n";
        // The second line is nothing but blanks, which would be fine at a shorter length, so its
        // length is the one thing that can fail it.
        std::ofstream(dir + "long.txt") << "wait 1\n"
                                        << std::string(kMaxScriptLineBytes + 1, ' ') << "\n";
    }
    struct Case {
        const char* name;
        ScriptLinks links;
        const char* message;  ///< "" when it reads
    };
    // The same link reads under Follow and fails under Refuse, and run.txt reads under Refuse, so
    // the policy concerns links and not plain files.
    for (const Case& c :
         {Case{"run.txt", ScriptLinks::Refuse, ""}, Case{"link.txt", ScriptLinks::Follow, ""},
          Case{"link.txt", ScriptLinks::Refuse, "script:0: cannot read"},
          Case{"fifo.txt", ScriptLinks::Follow, "not a regular file"},
          Case{"big.txt", ScriptLinks::Follow, "larger than 16 MiB"},
          Case{"long.txt", ScriptLinks::Follow, "script:2: the line is longer"}}) {
        auto script = loadScript(dir + c.name, c.links);
        if (*c.message == '\0') {
            EXPECT_FALSE(script.error) << c.name;
            EXPECT_EQ(script.commands.size(), 1u) << c.name;
        } else {
            ASSERT_TRUE(script.error) << c.name;
            EXPECT_NE(script.error->text().find(c.message), std::string::npos)
                << c.name << ": " << script.error->text();
        }
    }
}

TEST(ScriptTest, PlainFileNamesStayInTheirFolder) {
    // Leading dots alone do not make a name unfit: "..x.png" is an ordinary file name, unlike ".."
    // itself.
    for (const char* name : {"a.json", "..x.png", "-"}) EXPECT_TRUE(isPlainFileName(name)) << name;
    // Refused are the empty name, the two folder entries and names holding a slash, even
    // "d/a.json", which would stay below the folder.
    for (const char* name : {"", ".", "..", "../a.json", "/tmp/a.json", "d/a.json"}) {
        EXPECT_FALSE(isPlainFileName(name)) << name;
    }
}

TEST(ScriptTest, WaitsBecomeWholeFramesCoveringTheTime) {
    EXPECT_EQ(framesForSeconds(0), 0u);
    EXPECT_EQ(framesForSeconds(0.5), 30u);
    EXPECT_EQ(framesForSeconds(13), 780u);
    // Part of a frame rounds up: 0.01 s at 60 frames a second is 0.6 of a frame and becomes 1.
    EXPECT_EQ(framesForSeconds(0.01), 1u);
    // Exactly one frame's time must stay one frame; a rounding error in the product must not push
    // it to 2.
    EXPECT_EQ(framesForSeconds(1.0 / 60.0), 1u);
    // The longest time is 10,000,000 seconds, which at 60 a second is also the largest count the
    // frames command takes.
    EXPECT_EQ(framesForSeconds(kMaxScriptSeconds), 600'000'000u);
    // At another rate the same seconds are other whole frames.
    EXPECT_EQ(framesForSeconds(0.5, 30), 15u);
    EXPECT_EQ(framesForSeconds(0.5, 120), 60u);
    EXPECT_EQ(framesForSeconds(1.0 / 120.0, 120), 1u);
    EXPECT_EQ(framesForSeconds(0.01, 240), 3u);
    // This count is past the largest signed 32-bit value, 2,147,483,647, so holding it in an int
    // would overflow.
    EXPECT_EQ(framesForSeconds(kMaxScriptSeconds, 240), 2'400'000'000u);
    // The two places where fps is allowed: first, or after seed. It is searched for by its op
    // because its index differs between them.
    for (const char* text : {"fps 120\nwait 1", "seed 4\nfps 120\nwait 1"}) {
        auto script = parseScript(text);
        ASSERT_FALSE(script.error) << script.error->text();
        auto fps = std::find_if(script.commands.begin(), script.commands.end(),
                                [](const ScriptCommand& c) { return c.op == ScriptOp::Fps; });
        ASSERT_NE(fps, script.commands.end());
        EXPECT_EQ(fps->fps, 120);
    }
}

}  // namespace
}  // namespace melvane
