// The three particle files parse and carry every key the emitter reads.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <pugixml.hpp>
#include <string>

#include "content/content_files.h"

namespace content_test {
namespace {

struct Value {
    std::string type;  // "real", "integer" or "string"
    std::string text;
};

// Flattens the plist's top dictionary into a map from key to value. A file that does not parse
// throws, which GoogleTest reports as a failure of the running test.
std::map<std::string, Value> readPlist(const std::string& name) {
    pugi::xml_document doc;
    const pugi::xml_parse_result ok = doc.load_file((contentDir() / name).c_str());
    if (!ok) throw std::runtime_error(name + ": " + ok.description());
    std::map<std::string, Value> values;
    const pugi::xml_node dict = doc.child("plist").child("dict");
    for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key")) {
        // In a plist each value is the element right after its key, and the element's name is its
        // type: a real element holding 0.5 becomes {"real", "0.5"}. If a key occurs twice, the
        // later value wins.
        const pugi::xml_node value = key.next_sibling();
        values[key.text().get()] = {value.name(), value.text().get()};
    }
    return values;
}

struct System {
    const char* file;
    bool endless;
};

// GoogleTest finds this by its name and argument type and shows the file name for a failing case
// instead of raw bytes.
void PrintTo(const System& system, std::ostream* out) {
    *out << system.file;
}

class ParticleFile : public testing::TestWithParam<System> {};

TEST_P(ParticleFile, HasEveryKeyInRange) {
    const auto values = readPlist(GetParam().file);
    const char* reals[] = {"duration",
                           "emissionRate",
                           "life",
                           "lifeVariance",
                           "speed",
                           "speedVariance",
                           "angle",
                           "angleVariance",
                           "gravityX",
                           "gravityY",
                           "positionVarianceX",
                           "positionVarianceY",
                           "startSize",
                           "startSizeVariance",
                           "endSize",
                           "startColorRed",
                           "startColorGreen",
                           "startColorBlue",
                           "startColorAlpha",
                           "endColorRed",
                           "endColorGreen",
                           "endColorBlue",
                           "endColorAlpha"};
    for (const char* key : reals) {
        // The presence check must stop the test, because at() throws on a missing key.
        ASSERT_TRUE(values.count(key)) << key;
        EXPECT_EQ(values.at(key).type, "real") << key;
    }
    // This runs over the keys in the file, not over the list above, so colour keys that the list
    // leaves out are held to 0 to 1 as well.
    for (const auto& [key, value] : values) {
        if (key.find("Color") != std::string::npos) {
            const double v = std::stod(value.text);
            EXPECT_TRUE(v >= 0.0 && v <= 1.0) << key;
        }
    }
    ASSERT_TRUE(values.count("maxParticles"));
    EXPECT_EQ(values.at("maxParticles").type, "integer");
    EXPECT_GT(std::stoi(values.at("maxParticles").text), 0);
    EXPECT_GT(std::stod(values.at("emissionRate").text), 0.0);
    EXPECT_GT(std::stod(values.at("life").text), 0.0);

    // A duration of -1 means that the emitter never stops by itself. A burst has to end, and
    // within one second.
    const double duration = std::stod(values.at("duration").text);
    if (GetParam().endless) {
        EXPECT_EQ(duration, -1.0);
    } else {
        EXPECT_GT(duration, 0.0);
        EXPECT_LE(duration, 1.0);
    }

    ASSERT_TRUE(values.count("texture"));
    EXPECT_EQ(values.at("texture").type, "string");
    const std::string texture = values.at("texture").text;
    // An empty name is let through here; a name that is given must belong to a picture that
    // decodes.
    if (!texture.empty()) {
        EXPECT_TRUE(loadPicture(contentDir() / texture)) << texture;
    }
}

// The drip is shown and hidden while bees bring honey, long after the scene made it, so it
// must not run out; the two bursts end by themselves.
INSTANTIATE_TEST_SUITE_P(Systems, ParticleFile,
                         testing::Values(System{"mergeBeePartical.plist", false},
                                         System{"eggBrekPartical.plist", false},
                                         System{"dropPartical.plist", true}),
                         [](const testing::TestParamInfo<System>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dot of the file name must go. The first four letters, "merg",
                             // "eggB" and "drop", are enough to keep the names distinct.
                             return std::string(info.param.file).substr(0, 4);
                         });

}  // namespace
}  // namespace content_test
