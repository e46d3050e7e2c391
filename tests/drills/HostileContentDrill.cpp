// Hostile content: the game's content folder with files missing, empty, cut or built to hurt
// (skeletons whose bones form a cycle, huge counts, no animations; particle files with absurd
// numbers). The game starts on it, plays a minute and shuts down: a placeholder and a log
// line for what is wrong, never a crash or a hang, and no line for every frame.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "DrillSupport.h"

namespace {

namespace fs = std::filesystem;
using drills::DrillFolder;
using nlohmann::json;
using testsupport::readText;
using testsupport::writeText;

/// Calls `change` for every content file whose name matches.
void forFiles(const std::string& dir, const std::function<bool(const std::string&)>& matches,
              const std::function<void(const std::string& path)>& change) {
    // The paths are gathered before anything changes: removing or rewriting files while the
    // iterator is open leaves it unspecified what it still returns. Only direct entries of the
    // folder are looked at, not those of its subfolders.
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (matches(entry.path().filename().string())) paths.push_back(entry.path().string());
    }
    for (const auto& path : paths) change(path);
}

bool endsWith(const std::string& s, const char* tail) {
    return s.ends_with(tail);
}
bool isPicture(const std::string& n) {
    return endsWith(n, ".png");
}
bool isSound(const std::string& n) {
    return endsWith(n, ".mp3") || endsWith(n, ".wav") || endsWith(n, ".ogg");
}
// The prefix keeps any other JSON file in the folder out of the skeleton edits.
bool isSkeleton(const std::string& n) {
    return n.starts_with("bee") && endsWith(n, ".json");
}
bool isAtlas(const std::string& n) {
    return endsWith(n, ".atlas");
}
bool isParticle(const std::string& n) {
    return endsWith(n, ".plist");
}

// fs::remove is overloaded, so its bare name cannot be turned into the std::function that forFiles
// takes. This wrapper has one signature and can be passed by name.
void remove(const std::string& path) {
    fs::remove(path);
}

/// Rewrites a skeleton file through `change`.
void editSkeleton(const std::string& path, const std::function<void(json&)>& change) {
    // Parsing throws on text that is not JSON, so a skeleton must still be intact when a case
    // edits it.
    json skeleton = json::parse(readText(path));
    change(skeleton);
    writeText(path, skeleton.dump());
}

// Builds the first 29 bytes of a PNG: 8 of signature, 4 of chunk length, 4 of chunk type and the
// 13 of IHDR data. There is no checksum and no pixel data, so the claimed size is all a reader
// gets.
std::string pngHeader(uint32_t width, uint32_t height) {
    std::string h = "\x89PNG\r\n\x1a\n";
    // PNG numbers are big-endian: 13 becomes 00 00 00 0d. The shift has to be signed, because the
    // loop ends when it reaches -8.
    auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) h.push_back(static_cast<char>(v >> shift));
    };
    be32(13);
    h += "IHDR";
    be32(width);
    be32(height);
    // The length is given because the bytes hold zeros; without it the string would end after the
    // second byte.
    h += std::string("\x08\x06\x00\x00\x00", 5);
    return h;
}

struct HostileCase {
    const char* name;
    std::function<void(const std::string& dir)> damage;
    /// Whether the log must say something: a PNG header may legally claim any size up to
    /// 2^31 - 1, and such a picture is taken at its word.
    bool complains = true;
};

// GoogleTest finds this by its name and prints a case as its name instead of dumping the struct's
// bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

// Each case gets the path of its own copy of the content folder, ending in a slash, and damages it
// before the game starts. Case names end up in test names, so they must be unique and made of
// letters and digits.
std::vector<HostileCase> hostileCases() {
    return {
        {"NoPictures", [](const std::string& d) { forFiles(d, isPicture, remove); }},
        {"NoSounds", [](const std::string& d) { forFiles(d, isSound, remove); }},
        {"NoSkeletons",
         [](const std::string& d) {
             forFiles(d, isSkeleton, remove);
             forFiles(d, isAtlas, remove);
         }},
        {"NoParticles", [](const std::string& d) { forFiles(d, isParticle, remove); }},
        {"NoFont", [](const std::string& d) { fs::remove(d + "FRADM_0.TTF"); }},
        {"EmptyPictures",
         [](const std::string& d) {
             forFiles(d, isPicture, [](const std::string& p) { writeText(p, ""); });
         }},
        {"GarbagePictures",
         [](const std::string& d) {
             forFiles(d, isPicture,
                      [](const std::string& p) { writeText(p, std::string(300, '\xa5')); });
         }},
        {"CutPictures",
         [](const std::string& d) {
             // In a PNG, 20 bytes are the signature (8), chunk length (4), type (4) and width (4),
             // so the file ends just before the height.
             forFiles(d, isPicture,
                      [](const std::string& p) { writeText(p, readText(p).substr(0, 20)); });
         }},
        {"HugePictures",
         [](const std::string& d) {
             // At four bytes a pixel this size comes to just under 2^64 bytes, far past what
             // 32-bit arithmetic can hold.
             forFiles(d, isPicture, [](const std::string& p) {
                 writeText(p, pngHeader(0x7fffffffu, 0x7fffffffu));
             });
         },
         false},
        {"EmptyEverything",
         [](const std::string& d) {
             forFiles(
                 d, [](const std::string&) { return true; },
                 [](const std::string& p) { writeText(p, ""); });
         }},
        {"SkeletonBoneCycles",
         [](const std::string& d) {
             forFiles(d, isSkeleton, [](const std::string& p) {
                 editSkeleton(p, [](json& s) {
                     json& bones = s["bones"];
                     // The root names its last bone as parent, and one bone is its own.
                     bones[0]["parent"] = bones.back()["name"];
                     // The size check matters: indexing a JSON array past its end through a
                     // non-const reference would add null entries instead of failing.
                     if (bones.size() > 2) bones[2]["parent"] = bones[2]["name"];
                 });
             });
         }},
        {"SkeletonHugeCounts",
         [](const std::string& d) {
             forFiles(d, isSkeleton, [](const std::string& p) {
                 editSkeleton(p, [](json& s) {
                     json& bones = s["bones"];
                     // The new bones form one chain: extra0 hangs on root, extra1 on extra0, down
                     // to extra4999. That tests depth as well as count, and scales multiplied
                     // along it leave the range of a float at the second bone (1e30 times 1e30 is
                     // 1e60).
                     for (int i = 0; i < 5000; ++i) {
                         bones.push_back(
                             {{"name", "extra" + std::to_string(i)},
                              {"parent", i == 0 ? "root" : "extra" + std::to_string(i - 1)},
                              {"x", 1e30},
                              {"scaleX", 1e30}});
                     }
                     s["skeleton"]["width"] = 1e300;
                     for (auto& [name, animation] : s["animations"].items()) {
                         // Tiny but not zero, so a check for zero does not catch it: a sixtieth of
                         // a second divided by it is about 1.7e28, beyond any integer type.
                         animation["duration"] = 1e-30;
                     }
                 });
             });
         }},
        {"SkeletonWithoutAnimations",
         [](const std::string& d) {
             forFiles(d, isSkeleton, [](const std::string& p) {
                 editSkeleton(p, [](json& s) { s.erase("animations"); });
             });
         }},
        {"SkeletonWithoutFlightAnimation",
         [](const std::string& d) {
             forFiles(d, isSkeleton, [](const std::string& p) {
                 // The other animations stay, so the list is present and only this name cannot be
                 // found. Erasing a name that is absent does nothing.
                 editSkeleton(p, [](json& s) { s["animations"].erase("animation2"); });
             });
         }},
        {"SkeletonWrongTypes",
         [](const std::string& d) {
             forFiles(d, isSkeleton, [](const std::string& p) {
                 editSkeleton(p, [](json& s) {
                     // The file remains valid JSON, so parsing succeeds and only the types of the
                     // values are wrong.
                     s["bones"] = "many";
                     s["slots"] = 12;
                     s["animations"] = json::array({1, 2, 3});
                 });
             });
         }},
        {"CutSkeletonsAndAtlases",
         [](const std::string& d) {
             forFiles(
                 d, [](const std::string& n) { return isSkeleton(n) || isAtlas(n); },
                 [](const std::string& p) {
                     const std::string text = readText(p);
                     writeText(p, text.substr(0, text.size() / 2));
                 });
         }},
        {"AtlasWithoutPages",
         [](const std::string& d) {
             forFiles(
                 d, [](const std::string& n) { return n.ends_with("_skin.png"); }, remove);
             forFiles(d, isAtlas, [](const std::string& p) {
                 // The lines are well formed, but the page does not exist and the region starts at
                 // negative coordinates. Its size still fits a 32-bit integer, so it gets past
                 // number parsing.
                 writeText(p, "page: nowhere.png\nregion: body -5 -5 99999999 99999999\n");
             });
         }},
        {"ParticlesAbsurd",
         [](const std::string& d) {
             forFiles(d, isParticle, [](const std::string& p) {
                 // Going through serializePlist keeps the file well formed, so the loader gets as
                 // far as the values. 2000000000 is below 2^31 - 1 and reads as a plain int, while
                 // the speed is text where a number belongs.
                 engine::PlistDict dict;
                 dict.emplace("maxParticles", engine::PlistValue(2000000000));
                 dict.emplace("duration", engine::PlistValue(-1.0));
                 dict.emplace("particleLifespan", engine::PlistValue(1e30));
                 dict.emplace("emissionRate", engine::PlistValue(1e30));
                 dict.emplace("speed", engine::PlistValue("nan"));
                 dict.emplace("textureFileName", engine::PlistValue("../../../etc/passwd"));
                 writeText(p, engine::serializePlist(dict));
             });
         }},
        {"ParticlesGarbage",
         [](const std::string& d) {
             forFiles(d, isParticle,
                      [](const std::string& p) { writeText(p, "<plist><dict><key>"); });
         }},
    };
}

class HostileContentDrill : public ::testing::TestWithParam<HostileCase> {};

// Counts a line only when it begins with one of these sources; a mention further along does not
// count.
bool isComplaint(const std::string& line) {
    if (line.find("\"bg.mp3\"") != std::string::npos) return false;  // asked before the paths
    for (const char* source : {"Texture:", "Skeleton:", "ParticleSystem:", "Audio:", "Label:"}) {
        if (line.starts_with(source)) return true;
    }
    return false;
}

/// Runs `body` in a child process and expects it to end normally with status 0. The media
/// layer says some things once per process, and a case must not be quiet because an earlier
/// one spoke; a crash also ends only its own case.
template <class F>
void inChildProcess(F&& body) {
    // Text still in the buffer would be copied by the fork and printed by both processes.
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        body();
        // _exit does not flush stdio, so the child's failure messages would be lost without this.
        // Failures recorded in the child stay in its memory, and the exit status is what carries
        // them to the parent.
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked first, because WEXITSTATUS means something only for a child that exited by itself.
    ASSERT_TRUE(WIFEXITED(status)) << "the game died with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the case failed in the child (its output is above)";
}

TEST_P(HostileContentDrill, GameStartsPlaysAMinuteAndStops) {
    DrillFolder folder;
    // The damage goes to a copy, so the real content folder stays whole for the other cases.
    const std::string content = folder.path() + "content/";
    fs::copy(drills::contentDir(), content, fs::copy_options::recursive);
    GetParam().damage(content);
    const std::string data = folder.path() + "data/";

    inChildProcess([&] {
        // Done before the capture starts, so lines logged while preparing the saved state are not
        // counted.
        drills::writeBusyState(data);
        engine::LogCapture log;
        {
            // The inner scope destroys the game before the log and the saved files are examined,
            // so lines from the shutdown count too.
            drills::Game game(data, 11, content);
            // On failure this leaves only the lambda; inChildProcess then turns the recorded
            // failure into status 1.
            ASSERT_NE(game.play(), nullptr);
            game.playFor(60.0);
            EXPECT_EQ(drills::layoutProblem(*game.play()), "");
        }
        size_t complaints = 0;
        std::string some;
        for (const auto& line : log.lines()) {
            complaints += isComplaint(line) ? 1 : 0;
            // The sample for failure messages stops growing once it reaches 2000 characters; the
            // last line added may run past that.
            if (some.size() < 2000) some += line + "\n";
        }
        // The damage is reported, but not in every frame of the minute.
        if (GetParam().complains) {
            EXPECT_GT(complaints, 0u) << "nothing said:\n" << some;
        }
        // Over 60 seconds this allows fewer than ten lines a second on average; one line a frame
        // at 60 frames a second would make 3600. The limit also holds for cases that need not
        // complain.
        EXPECT_LT(complaints, 600u) << some;
        EXPECT_EQ(drills::filesProblem(data), "");
    });
}

INSTANTIATE_TEST_SUITE_P(Content, HostileContentDrill, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
