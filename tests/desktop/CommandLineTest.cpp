// The command line: every flag of the contract, and the bad arguments a user can type.
#include "host/desktop/CommandLine.h"

#include <gtest/gtest.h>

namespace melvane {
namespace {

// Passes argument lists straight to parseCommandLine and judges the two halves of its result:
// options is set when the list is accepted, and error holds the message when it is not. Accepted
// lists are checked field by field, refused ones by the text of the error, and the help text is
// searched for its option and status lines. The tests share no state, so they can run in any
// order.
TEST(CommandLineTest, NoArgumentsIsAWindowOfTheDefaultSize) {
    auto result = parseCommandLine({});
    ASSERT_TRUE(result.options);
    EXPECT_FALSE(result.options->headless);
    EXPECT_EQ(result.options->width, 1024);
    EXPECT_EQ(result.options->height, 768);
    EXPECT_FALSE(result.options->seed);
    EXPECT_EQ(result.options->fit, WindowFit::Letterbox);
}

TEST(CommandLineTest, EveryFlagInBothForms) {
    // The same flags go through twice, first as two elements ("--seed", "N") and then as one
    // ("--seed=N"), so both spellings must fill the same fields.
    for (bool inlineForm : {false, true}) {
        auto arg = [&](std::vector<std::string>& v, const std::string& name,
                       const std::string& value) {
            if (inlineForm) {
                v.push_back(name + "=" + value);
            } else {
                v.push_back(name);
                v.push_back(value);
            }
        };
        std::vector<std::string> args{"--headless", "--no-video"};
        arg(args, "--data-dir", "/tmp/d");
        arg(args, "--cache-dir", "/tmp/c");
        // The largest value 64 unsigned bits can hold, 2^64 - 1. One more is refused in the table
        // of bad arguments below.
        arg(args, "--seed", "18446744073709551615");
        arg(args, "--script", "run.txt");
        arg(args, "--size", "800x600");
        // The capital letters matter: the .png ending is accepted in either case, and the name is
        // kept as typed.
        arg(args, "--screenshot", "a.PNG");
        arg(args, "--dump", "b.json");
        arg(args, "--fit", "exact");
        arg(args, "--fps", "240");
        auto result = parseCommandLine(args);
        // Stops the test here on a refusal, since the lines below dereference the optional.
        ASSERT_TRUE(result.options) << result.error;
        const auto& o = *result.options;
        EXPECT_TRUE(o.headless);
        EXPECT_TRUE(o.noVideo);
        EXPECT_EQ(o.dataDir, "/tmp/d");
        EXPECT_EQ(o.cacheDir, "/tmp/c");
        EXPECT_EQ(o.seed, 18446744073709551615ull);
        EXPECT_EQ(o.scriptFile, "run.txt");
        EXPECT_EQ(o.width, 800);
        EXPECT_EQ(o.height, 600);
        EXPECT_EQ(o.screenshotFile, "a.PNG");
        EXPECT_EQ(o.dumpFile, "b.json");
        EXPECT_EQ(o.fit, WindowFit::Exact);
        EXPECT_EQ(o.fps, 240);
    }
}

TEST(CommandLineTest, TheFrameRateIsAWholeNumberFrom10To240) {
    // No --fps leaves the field empty instead of filling in a default, so later code can tell an
    // unset rate from a chosen one.
    EXPECT_FALSE(parseCommandLine({}).options->fps) << "unset: 60, or a replay's own";
    for (const char* good : {"10", "30", "60", "120", "240"}) {
        auto result = parseCommandLine({"--fps", good});
        ASSERT_TRUE(result.options) << good << ": " << result.error;
        EXPECT_EQ(result.options->fps, std::stoi(good));
    }
    // 9 and 241 sit just outside the range. " 60", "+60" and "60fps" are forms that std::stoi
    // would take, so the parser has to be stricter than that, and the twenty nines do not fit in
    // 64 bits.
    for (const char* bad : {"9", "241", "0", "-60", "60.0", "60fps", " 60", "+60", "", "1e2",
                            "99999999999999999999"}) {
        auto result = parseCommandLine({"--fps", bad});
        EXPECT_FALSE(result.options) << "'" << bad << "'";
        // rfind with position 0 can match only at the very start, so this checks that the error
        // begins with the text without searching the rest of it.
        EXPECT_EQ(result.error.rfind("--fps needs a whole number from 10 to 240", 0), 0u) << bad;
    }
    // 120 is a valid rate by itself, so the refusal comes from pairing it with --replay.
    auto replay = parseCommandLine({"--replay", "rec", "--fps", "120"});
    EXPECT_FALSE(replay.options);
    EXPECT_EQ(replay.error, "--replay plays at the recorded rate: no --fps");
}

TEST(CommandLineTest, BadArgumentsSayWhatIsWrong) {
    // The message is a fragment that the error must contain, so the wording after it can change
    // without breaking the table.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The less obvious rows: 18446744073709551616 is 2^64, one past the largest seed;
    // "--data-dir=" has an empty value and counts as having none; ".png" has an ending but no name
    // before it; and after "--" even a known flag such as --headless is an unexpected argument.
    const Case cases[] = {
        {{"--fullscreen"}, "unknown argument '--fullscreen'"},
        {{"game.txt"}, "unknown argument 'game.txt'"},
        {{"--seed"}, "--seed needs"},
        {{"--seed", "-1"}, "--seed needs"},
        {{"--seed", "12abc"}, "--seed needs"},
        {{"--seed", "18446744073709551616"}, "--seed needs"},
        {{"--size", "800"}, "--size needs"},
        {{"--size", "0x600"}, "--size needs"},
        {{"--size", "800x-600"}, "--size needs"},
        {{"--size", "99999x600"}, "--size needs"},
        {{"--screenshot", "shot.jpg"}, "--screenshot needs a file ending in .png"},
        {{"--screenshot", ".png"}, "--screenshot needs a file ending in .png"},
        {{"--dump", "savedgamedata.plist"}, "--dump needs a file ending in .json"},
        {{"--data-dir"}, "--data-dir needs"},
        {{"--data-dir="}, "--data-dir needs"},
        {{"--script"}, "--script needs"},
        {{"--fit", "stretch"}, "--fit needs letterbox or exact"},
        {{"--fit"}, "--fit needs letterbox or exact"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--version=2"}, "--version takes no value"},
        {{"--headless", "--", "game.txt"}, "unexpected argument 'game.txt'"},
        {{"--", "--headless"}, "unexpected argument '--headless'"},
        {{"--out", "o"}, "--out goes with --replay"},
        {{"--replay", "r", "--out"}, "--out needs"},
    };
    for (const auto& c : cases) {
        auto result = parseCommandLine(c.args);
        // Labelling a failure with args[0] needs a first argument, so a row with an empty list
        // must not be added to the table.
        EXPECT_FALSE(result.options) << c.args[0];
        EXPECT_NE(result.error.find(c.message), std::string::npos)
            << c.args[0] << " gave: " << result.error;
    }
}

TEST(CommandLineTest, TheEndOfOptionsAndAReplaysOutputFolder) {
    // A bare "--" with nothing after it is accepted and leaves the flags before it in force.
    auto ended = parseCommandLine({"--headless", "--"});
    ASSERT_TRUE(ended.options) << ended.error;
    EXPECT_TRUE(ended.options->headless);

    auto replay = parseCommandLine({"--replay", "rec", "--out=o"});
    ASSERT_TRUE(replay.options) << replay.error;
    EXPECT_EQ(replay.options->outDir, "o");
    // --headless was not given here: --replay turns it on by itself.
    EXPECT_TRUE(replay.options->headless);
}

TEST(CommandLineTest, TheHelpGivesEveryOptionALineAndTheExitStatuses) {
    const std::string help = commandLineHelp();
    for (const char* option :
         {"--headless", "--data-dir DIR", "--cache-dir DIR", "--seed N", "--script FILE|-",
          "--no-video", "--size WxH", "--screenshot FILE.png", "--dump FILE.json|-",
          "--fit letterbox|exact", "--fps N", "--record DIR", "--replay DIR", "--out DIR",
          "--version", "-h, --help", "--  "}) {
        // The newline and two spaces tie the match to the start of a help line, so an option
        // merely mentioned inside another one's description does not count.
        EXPECT_NE(help.find(std::string("\n  ") + option), std::string::npos) << option;
    }
    // The two spaces after the digit keep a number elsewhere in the text from passing as a status
    // line.
    for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "}) {
        EXPECT_NE(help.find(status), std::string::npos) << status;
    }
}

}  // namespace
}  // namespace melvane
