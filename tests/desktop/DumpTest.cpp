// The dump in-process: what the generic walk reports for any scene, that building it leaves
// the saved game alone, and the text form.
#include "host/desktop/Dump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Runtime.h"
#include "engine/media/Label.h"
#include "engine/media/Sprite.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"

namespace melvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Builds small scenes inside the test process and checks what buildDump reports about them and how
// dumpText writes it out. The fixture puts the storage on an emptied temporary folder and brings
// up a headless runtime; a test then makes a scene current, steps frames where it needs them, and
// takes the dump. Tests about saved values write through the key-value store and flush before
// dumping. Popup adds nothing to Layer: it is there so that the dump has a distinct type name to
// report.
class Popup : public engine::Layer {};

class DumpTest : public ::testing::Test {
protected:
    // A runtime on a folder emptied first.
    static engine::Storage::Options freshFolder(const fs::path& dir) {
        fs::remove_all(dir);
        engine::Storage::Options options;
        options.writablePath = dir.string();
        return options;
    }
    void TearDown() override {
        engine::FileUtils::instance().checkpoints().finish();  // done with the folder first
        fs::remove_all(dir_);
    }

    // The process id keeps test processes that run at the same time out of each other's folders.
    fs::path dir_ = fs::temp_directory_path() / ("melvane_dump_" + std::to_string(::getpid()));
    // Members are built in the order they are declared, so dir_ must stay above engine_, whose
    // initialiser reads it, and runtime comes up last.
    engine::Runtime engine_{freshFolder(dir_)};
    engine::HeadlessRuntime runtime;
};

TEST_F(DumpTest, ReportsAnySceneByItsLayerWithPopupsLabelsAndPictures) {
    auto scene = engine::Scene::create();
    auto* layer = scene->addChild(engine::Layer::create());
    layer->setScaleX(0.8f);
    auto* sprite = layer->addChild(engine::Sprite::create("no-such-picture.png"), 3, 42);
    sprite->setPosition({100, 200});
    // The label is positioned while the test still holds it, because addChild takes it over by
    // std::move.
    auto label = engine::Label::createWithTTF("12 coins", "no-such-font.ttf", 20);
    label->setPosition({512, 700});
    layer->addChild(std::move(label));
    // One popup goes on the layer and one on the scene, so a walk that looked at only one of the
    // two levels would report a single entry.
    layer->addChild(std::make_unique<Popup>(), 5000, 5000);
    scene->addChild(std::make_unique<Popup>(), 5000, 5000);
    engine::Director::instance().runScene(std::move(scene));
    runtime.stepFrames(2);

    json d = buildDump();
    EXPECT_EQ(d["frame"], 2);
    EXPECT_EQ(d["scene"], "Layer");
    const char* popup = "melvane::(anonymous namespace)::Popup";
    EXPECT_EQ(d["popups"], json::array({popup, popup}));  // on the scene and on its layer
    EXPECT_TRUE(d["game"].is_null());
    // Checked with ASSERT because the next lines index the first entry.
    ASSERT_EQ(d["labelTexts"].size(), 1u);
    EXPECT_EQ(d["labelTexts"][0]["text"], "12 coins");
    // On screen the layer's 0.8 horizontal scale about its centre applies.
    EXPECT_EQ(d["labelTexts"][0]["screen"], json::array({512.0, 700.0}));
    // Children come in drawing order: the label (z 0), the sprite (z 3), the popup (z 5000).
    const json& child = d["tree"]["children"][0]["children"][1];
    EXPECT_EQ(child["picture"], "no-such-picture.png");
    EXPECT_EQ(child["tag"], 42);
    EXPECT_EQ(child["z"], 3);
    EXPECT_EQ(child["position"], json::array({100.0, 200.0}));
    // The scale works about x = 512: 512 + (100 - 512) * 0.8 = 182.4. The label above sits at 512
    // itself and so does not move, and y is not scaled.
    EXPECT_EQ(child["screen"], json::array({182.4, 200.0}));
}

// The reference the tools' authors read names every key the dump has.
TEST_F(DumpTest, EveryKeyIsInTheReference) {
    engine::Director::instance().runScene(engine::Scene::create());
    runtime.stepFrames(1);
    std::ifstream in(MELVANE_SOURCE_DIR "/docs/dumps.md");
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string reference((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    // A reference that could not be opened also reads as empty, and stops the test here instead of
    // failing once for each key.
    ASSERT_FALSE(reference.empty());
    const json d = buildDump();
    // items() walks the top level only, so keys nested inside these values are not looked up.
    for (const auto& [key, value] : d.items()) {
        // The backquotes make the match a whole key, so a name that is part of a longer word in
        // the prose does not count.
        EXPECT_NE(reference.find("`" + key + "`"), std::string::npos) << key;
    }
}

TEST_F(DumpTest, ShowsWhatTheStoreSavedAndWritesNothing) {
    auto& store = engine::KeyValueStore::instance();
    store.setInt("whichLavel", 3);
    store.setString("imageMove_0_0_name", "inmove");
    store.flush();
    engine::Director::instance().runScene(engine::Scene::create());
    // Reset after the flush and the scene change, so that the writeCalls checked at the end belong
    // to buildDump alone.
    engine::resetStorageStats();
    json d = buildDump();
    EXPECT_EQ(d["keyValues"]["whichLavel"], 3);
    EXPECT_EQ(d["keyValues"]["imageMove_0_0_name"], "inmove");
    EXPECT_EQ(d["saved"]["level"], 3);
    EXPECT_EQ(d["saved"]["prices"].size(), 30u);
    EXPECT_EQ(engine::storageStats().writeCalls, 0u);
}

TEST_F(DumpTest, TextKeepsPlainArraysOnOneLineAndReadsBack) {
    // nlohmann::json keeps object keys sorted, which is why "empty" comes first in the expected
    // text although it is given last here. An array of plain values stays on one line, while an
    // array of objects is spread out.
    json d = {{"screen", {1.5, 2.0}},
              {"slots", json::array({{{"row", 0}}, {{"row", 1}}})},
              {"empty", json::object()}};
    std::string text = dumpText(d);
    EXPECT_EQ(text,
              "{\n"
              "  \"empty\": {},\n"
              "  \"screen\": [1.5, 2.0],\n"
              "  \"slots\": [\n"
              "    {\n      \"row\": 0\n    },\n"
              "    {\n      \"row\": 1\n    }\n"
              "  ]\n"
              "}\n");
    EXPECT_EQ(json::parse(text), d);
}

TEST_F(DumpTest, BytesThatAreNotUtf8AreReplacedNotFatal) {
    auto& store = engine::KeyValueStore::instance();
    store.setString("imageMove_0_0_name", "bee\xff\xfe");
    store.setString("key\xc3", "x");  // a lone lead byte in a key
    store.flush();
    engine::Director::instance().runScene(engine::Scene::create());
    std::string text;
    // nlohmann's own dump() throws on invalid UTF-8 by default, so the bytes have to be dealt with
    // before or while the text is written.
    ASSERT_NO_THROW(text = dumpText(buildDump()));
    json back = json::parse(text);
    // Each bad byte becomes its own U+FFFD, which is EF BF BD in UTF-8: two bytes in, two
    // replacement characters out.
    EXPECT_EQ(back["keyValues"]["imageMove_0_0_name"], "bee\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(back["keyValues"]["key\xef\xbf\xbd"], "x");
}

}  // namespace
}  // namespace melvane
