// Building the dump: a generic walk of the scene graph, then the game's own fields.
#include "host/desktop/Dump.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <typeinfo>

#include "Classes/Globals.h"
#include "Classes/NativeInterface.h"
#include "Classes/PlayArea.h"
#include "engine/core/Director.h"
#include "engine/core/Platform.h"
#include "engine/media/Audio.h"
#include "engine/media/Label.h"
#include "engine/media/ParticleSystem.h"
#include "engine/media/ProgressBar.h"
#include "engine/media/Skeleton.h"
#include "engine/media/Sprite.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/storage/PropertyList.h"
#include "host/desktop/OutputFiles.h"
#include "services/AdService.h"
#include "services/DesktopAdService.h"

namespace melvane {

using nlohmann::json;

namespace {

// Three decimals are finer than a pixel and keep dumps short and stable to read.
double rounded(double v) {
    // Scales up, rounds to a whole number and scales back: 12.34567 becomes 12345.67, then 12346,
    // then 12.346. A tiny negative such as -0.0004 rounds to -0.0, which compares equal to 0.0 and
    // so leaves the next line as plain 0.0.
    double r = std::round(v * 1000.0) / 1000.0;
    return r == 0.0 ? 0.0 : r;  // no "-0.0"
}

json point(engine::Vec2 p) {
    return json::array({rounded(p.x), rounded(p.y)});
}

// Works from the dynamic type behind the reference, so a derived class reports its own name and
// not Node. The name also serves as the scene and popup name in buildDump().
std::string typeName(const engine::Node& node) {
    const char* mangled = typeid(node).name();
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, so the pointer must release it with free and
    // not with delete.
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    // When demangling fails, the raw mangled name is used, so the "type" key still gets a value.
    std::string name = status == 0 && plain ? plain.get() : mangled;
    // The prefix "engine::" is 8 characters long: "engine::Sprite" becomes "Sprite", while a class
    // in another namespace keeps its full name.
    if (name.rfind("engine::", 0) == 0) name = name.substr(8);
    return name;
}

// Where the node's anchor is on screen, in design units of the window.
engine::Vec2 screenOf(const engine::Node& node) {
    // A node's position is given in its parent's space, so the parent does the conversion. A node
    // without a parent has nothing to convert through, and its position is taken as it stands.
    const engine::Node* parent = node.getParent();
    return parent ? parent->convertToWorldSpace(node.getPosition()) : node.getPosition();
}

// The node's content rectangle on screen: the axis-aligned box of its transformed corners.
json worldBox(const engine::Node& node) {
    // The rectangle starts at 0, 0 in the node's own space and the transform carries it to the
    // window. The result is left, bottom edge, width and height, not two corners; for a rotated
    // node the box is larger than the picture.
    engine::Size size = node.getContentSize();
    engine::Rect box = node.nodeToWorldTransform().applyToRect({0.f, 0.f, size.width, size.height});
    return json::array({rounded(box.minX()), rounded(box.minY()), rounded(box.size.width),
                        rounded(box.size.height)});
}

// The colour a label's glyphs are drawn in: its text colour tinted by the node colour.
json inkOf(const engine::Label& label) {
    engine::Color4B text = label.getTextColor();
    engine::Color3B tint = label.getColor();
    // Multiplies two 0 to 255 channels and divides by 255, with 127 added so that the integer
    // division rounds to nearest: 200 and 128 give 25727 / 255, which is 100. A white tint of 255
    // leaves the text colour unchanged.
    auto mul = [](int a, int b) { return (a * b + 127) / 255; };
    return json::array({mul(text.r, tint.r), mul(text.g, tint.g), mul(text.b, tint.b)});
}

// Describes one node and, through recursion, everything below it. Keys common to all nodes come
// first, then those of the node's kind, then the children.
json nodeJson(const engine::Node& node) {
    json j;
    j["type"] = typeName(node);
    j["tag"] = node.getTag();
    if (!node.getName().empty()) j["name"] = node.getName();
    j["z"] = node.getLocalZOrder();
    j["position"] = point(node.getPosition());
    j["screen"] = point(screenOf(node));
    j["visible"] = node.isVisible();
    j["opacity"] = node.getOpacity();
    // Scale, rotation and name are written only when they differ from the default, so a reader
    // must take a missing key as 1, 0 or an empty name.
    if (node.getScaleX() != 1.f || node.getScaleY() != 1.f) {
        j["scale"] = json::array({rounded(node.getScaleX()), rounded(node.getScaleY())});
    }
    if (node.getRotation() != 0.f) j["rotation"] = rounded(node.getRotation());
    // The first cast that succeeds decides which extra keys appear. A class derived from another
    // one in this chain must therefore be tested before its base, or it would be described as the
    // base. A node matching none keeps just the common keys.
    if (auto* sprite = dynamic_cast<const engine::Sprite*>(&node)) {
        j["picture"] = sprite->getTextureFile();
        j["box"] = worldBox(node);
    } else if (auto* label = dynamic_cast<const engine::Label*>(&node)) {
        j["text"] = label->getString();
        j["ink"] = inkOf(*label);
    } else if (auto* bar = dynamic_cast<const engine::ProgressBar*>(&node)) {
        j["picture"] = bar->getPictureFile();
        j["percentage"] = rounded(bar->getPercentage());
    } else if (auto* skeleton = dynamic_cast<const engine::Skeleton*>(&node)) {
        j["animation"] = skeleton->getCurrentAnimation();
    } else if (auto* particles = dynamic_cast<const engine::ParticleSystem*>(&node)) {
        j["active"] = particles->isActive();
    }
    // A leaf has no "children" key at all, rather than an empty array. The order is that of
    // sortedChildren(), the same one collectLabels() follows.
    if (node.getChildrenCount() > 0) {
        json children = json::array();
        for (const engine::Node* child : node.sortedChildren())
            children.push_back(nodeJson(*child));
        j["children"] = std::move(children);
    }
    return j;
}

// Flattens the labels of the whole subtree into one list, a parent before its children. Hidden
// labels are included too, so a reader has to check "visible", which is asked of the label itself
// and not of the nodes above it.
void collectLabels(const engine::Node& node, json& out) {
    if (auto* label = dynamic_cast<const engine::Label*>(&node)) {
        out.push_back({{"text", label->getString()},
                       {"visible", label->isVisible()},
                       {"ink", inkOf(*label)},
                       {"screen", point(screenOf(node))},
                       {"box", worldBox(node)}});
    }
    for (const engine::Node* child : node.sortedChildren()) collectLabels(*child, out);
}

// Converts a property list value to JSON, calling itself for the items of arrays and dictionaries.
json plistJson(const engine::PlistValue& value) {
    using Type = engine::PlistValue::Type;
    switch (value.type()) {
        case Type::String:
            return *value.string();
        case Type::Integer: {
            const engine::PlistInteger& i = *value.integer();
            // Only negative numbers go through toInt64(). Others are passed on as their magnitude,
            // so a large positive value is not forced through a signed type.
            if (i.negative) return i.toInt64();
            return i.magnitude;
        }
        case Type::Real:
            return *value.real();
        case Type::Boolean:
            return *value.boolean();
        case Type::Array: {
            json a = json::array();
            for (const auto& item : *value.array()) a.push_back(plistJson(item));
            return a;
        }
        case Type::Dict: {
            json d = json::object();
            for (const auto& [key, item] : *value.dict()) d[key] = plistJson(item);
            return d;
        }
    }
    // A value of a type without a case above becomes null, so its key still shows up in the dump.
    return nullptr;
}

// What the store has written: every write in the game is flushed at once, so the file is the
// saved truth a restart would see.
json keyValues() {
    json entries = json::object();
    // Reads the file and not the store's memory. A file that cannot be read and one that does not
    // parse both give an empty object, so "keyValues" alone does not tell these apart from a store
    // without entries.
    const auto file = engine::readSavedFile(engine::KeyValueStore::instance().filePath());
    if (file.status != engine::SavedFileRead::Status::Read) return entries;
    if (auto dict = engine::parsePlist(file.bytes)) {
        for (const auto& [key, value] : *dict) entries[key] = plistJson(value);
    }
    return entries;
}

json savedAmounts() {
    json prices = json::array();
    json percentages = json::array();
    // Levels count from 1 but the arrays from 0: the price of level 5 is at index 4. Both lists
    // hold 30 entries.
    for (int level = 1; level <= 30; ++level) {
        prices.push_back(NativeInterface::getBeePrice(level));
        percentages.push_back(NativeInterface::getBeePercentage(level));
    }
    return {{"coins", NativeInterface::GetCoin()},
            {"jars", NativeInterface::GetJar()},
            {"levelProgress", NativeInterface::getJarTargetForLevel()},
            {"level", NativeInterface::getCurLevel()},
            {"prices", prices},
            {"percentages", percentages}};
}

// Also used for the flight markers. A missing sprite gives null, which keeps its key or its place
// in the list.
json button(const engine::Sprite* sprite) {
    if (!sprite) return nullptr;
    return {{"picture", sprite->getTextureFile()},
            {"opacity", sprite->getOpacity()},
            {"visible", sprite->isVisible()},
            {"screen", point(sprite->getParent()
                                 ? sprite->getParent()->convertToWorldSpace(sprite->getPosition())
                                 : sprite->getPosition())}};
}

json labelText(const engine::Label* label) {
    // Null means there is no label; an existing label without text gives an empty string.
    if (!label) return nullptr;
    return label->getString();
}

// Lists the board row by row in one flat array, empty slots included, so the slot at row 2, column
// 1 is at index 2 * kCols + 1.
json slots(const PlayArea& play) {
    json out = json::array();
    for (int row = 0; row < PlayArea::kRows; ++row) {
        for (int col = 0; col < PlayArea::kCols; ++col) {
            const engine::Sprite* plate = play.imageBlock[row][col];
            const engine::Sprite* ghost = play.imageOpacity[row][col];
            const engine::Sprite* occupant = play.imageMove[row][col];
            json slot = {{"row", row}, {"col", col}};
            // Both arms are wrapped in json because the conditional operator needs one common type
            // for a number and a null.
            slot["plateTag"] = plate ? json(plate->getTag()) : json(nullptr);
            slot["ghostScale"] = ghost ? json(rounded(ghost->getScale())) : json(nullptr);
            // An empty slot lacks the occupant keys altogether, whereas a missing plate or ghost
            // is written as null.
            if (occupant) {
                slot["occupantTag"] = occupant->getTag();
                slot["name"] = occupant->getName();
                slot["visible"] = occupant->isVisible();
                slot["picture"] = occupant->getTextureFile();
                slot["position"] = point(occupant->getPosition());
                const engine::Node* parent = occupant->getParent();
                slot["screen"] = point(parent ? parent->convertToWorldSpace(occupant->getPosition())
                                              : occupant->getPosition());
                // The cast is there because beeSkeleton() does not accept a const sprite. The
                // result is held as const and asked only for its animation, in keeping with a dump
                // that changes nothing.
                const engine::Skeleton* skeleton =
                    PlayArea::beeSkeleton(const_cast<engine::Sprite*>(occupant));
                slot["animation"] =
                    skeleton ? json(skeleton->getCurrentAnimation()) : json(nullptr);
            }
            out.push_back(std::move(slot));
        }
    }
    return out;
}

json playAreaFields(const PlayArea& play) {
    json game;
    game["slots"] = slots(play);
    // lastBee here and speedBoost below are globals, not members of the play area; buildDump()
    // writes both again under "globals", where they appear even without a play area.
    game["counters"] = {{"beeMoveCount", play.beeMoveCount},
                        {"maxBeeCanMove", play.maxBeeCanMove},
                        {"lastBee", lastBee},
                        {"shownCoins", play.shownCoins},
                        {"shownJars", play.shownJars},
                        {"pickedRow", play.pickedRow},
                        {"pickedCol", play.pickedCol}};
    game["labels"] = {{"coins", labelText(play.coinLabel)},
                      {"jars", labelText(play.jarLabel)},
                      {"level", labelText(play.levelLabel)},
                      {"singleBeePrice", labelText(play.singleBeePriceLabel)},
                      {"boosterTime", labelText(play.boosterTimeLabel)},
                      {"speedUpTime", labelText(play.speedUpTimeLabel)}};
    game["buttons"] = {
        {"levelUp", button(play.levelUpButton)}, {"booster", button(play.boosterButton)},
        {"speedUp", button(play.speedUpButton)}, {"singleBeeBuy", button(play.singleBeeBuyButton)},
        {"beeBuy", button(play.beeBuyButton)},   {"menu", button(play.menuButton)}};
    // "boosterRunning" is derived and not stored: a speedBoost of 1 gives false, 2 gives true. The
    // two "Visible" entries are false both for a hidden label and for a missing one.
    game["boosts"] = {
        {"speedBoost", speedBoost},
        {"boosterRunning", speedBoost > 1},
        {"speedUpActive", play.speedUpActive},
        {"layerSpeed", rounded(play.layerSpeed)},
        {"swipeFactor", rounded(play.swipeFactor)},
        {"pendingReward", play.pendingReward},
        {"boosterTimeVisible", play.boosterTimeLabel && play.boosterTimeLabel->isVisible()},
        {"speedUpTimeVisible", play.speedUpTimeLabel && play.speedUpTimeLabel->isVisible()}};
    // A missing marker is written as null instead of being skipped, so an index in this list
    // matches the index in flightSlots.
    json markers = json::array();
    for (const engine::Sprite* marker : play.flightSlots) markers.push_back(button(marker));
    game["flightMarkers"] = markers;
    game["levelBar"] =
        play.levelBar ? json(rounded(play.levelBar->getPercentage())) : json(nullptr);
    return game;
}

// Looks only at the scene's direct children and returns the first match, or null. The pointer is
// borrowed from the scene and is good only while the scene keeps that child.
const PlayArea* findPlayArea(const engine::Node& scene) {
    for (const auto& child : scene.getChildren()) {
        if (auto* play = dynamic_cast<const PlayArea*>(child.get())) return play;
    }
    return nullptr;
}

}  // namespace

json buildDump() {
    engine::Director& director = engine::Director::instance();
    json dump;
    dump["frame"] = director.getFrameCount();
    dump["time"] = rounded(director.getTotalTime());
    dump["inTransition"] = director.isInTransition();
    dump["animating"] = director.isAnimating();

    // There may be no running scene. The dump then still has its scene keys: an empty name, empty
    // popup and label lists, and null for "game" and "tree".
    const engine::Scene* scene = director.getRunningScene();
    std::string sceneName;
    json popups = json::array();
    json labels = json::array();
    if (scene) {
        // The scene's own type is the fallback, kept when no layer is found among its children.
        sceneName = typeName(*scene);
        // A scene is a plain holder: it is known by the layer it shows.
        // A popup hangs on the scene's layer, or on the scene itself.
        auto addPopups = [&popups](const engine::Node& parent) {
            for (const auto& child : parent.getChildren()) {
                if (child->getTag() == PlayArea::kPopupTag) popups.push_back(typeName(*child));
            }
        };
        // Popups on the scene itself are listed before those on its layer. Each call looks one
        // level deep, so a popup nested further down is not in this list, though it is in the
        // tree.
        addPopups(*scene);
        for (const auto& child : scene->getChildren()) {
            // A popup can be a layer too. Without the tag test, one hanging directly on the scene
            // ahead of the game's layer would give the scene its name and end the search.
            if (dynamic_cast<const engine::Layer*>(child.get()) &&
                child->getTag() != PlayArea::kPopupTag) {
                sceneName = typeName(*child);
                addPopups(*child);
                break;
            }
        }
        collectLabels(*scene, labels);
    }
    dump["scene"] = sceneName;
    dump["popups"] = popups;
    dump["labelTexts"] = labels;

    if (const PlayArea* play = scene ? findPlayArea(*scene) : nullptr) {
        dump["game"] = playAreaFields(*play);
    } else {
        dump["game"] = nullptr;
    }
    dump["saved"] = savedAmounts();
    dump["keyValues"] = keyValues();
    dump["globals"] = {{"lastBee", lastBee},          {"speedBoost", speedBoost},
                       {"Isrewarded", Isrewarded},    {"isSoundOn", isSoundOn},
                       {"isMusicOn", isMusicOn},      {"isIphone", isIphone},
                       {"I5Width", rounded(I5Width)}, {"I5Height", rounded(I5Height)}};

    engine::AudioEngine& audio = engine::AudioEngine::instance();
    dump["audio"] = {{"music", audio.currentMusic()},
                     {"musicPlaying", audio.isMusicPlaying()},
                     {"musicVolume", rounded(audio.getMusicVolume())},
                     {"effectsVolume", rounded(audio.getEffectsVolume())},
                     {"effectsPlayed", audio.playedEffects().size()},
                     {"suspended", audio.isSuspended()}};

    // These are the values for an ad service of another kind. "secondsLeft" is added only for
    // DesktopAdService, so a reader must allow for its absence.
    json ad = {{"available", services::ads().isAvailable("rewarded")}, {"showing", false}};
    if (auto* desktopAds = dynamic_cast<services::DesktopAdService*>(&services::ads())) {
        ad["showing"] = desktopAds->isShowing();
        ad["secondsLeft"] = rounded(desktopAds->secondsLeft());
    }
    dump["ad"] = ad;

    json boxes = json::array();
    // Message boxes are known only to a RecordingPlatform; on another platform the list is empty
    // even if boxes were shown.
    if (auto* recorded = dynamic_cast<engine::RecordingPlatform*>(&engine::platform())) {
        for (const auto& box : recorded->messageBoxes) {
            boxes.push_back({{"title", box.title}, {"message", box.message}});
        }
    }
    dump["messageBoxes"] = boxes;
    dump["tree"] = scene ? nodeJson(*scene) : json(nullptr);
    return dump;
}

namespace {

bool isScalar(const json& j) {
    return !j.is_object() && !j.is_array();
}

// Saved strings are whatever the files held: bytes that are not UTF-8 come out as U+FFFD
// instead of ending the run.
std::string scalarText(const json& j) {
    // The -1 asks for compact output and the false leaves non-ASCII characters unescaped. Strings
    // come back quoted and escaped, which is why object keys go through here as well.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Objects one key a line; arrays of plain values on one line, so that points and price lists
// stay readable.
void writeJson(const json& j, int indent, std::string& out) {
    // The caller has already written the indentation of the first line, so a value starts right at
    // its bracket. Inner lines go two spaces deeper and the closing bracket returns to indent:
    // {"a": [1, 2]} at 0 gives "{", then two spaces and "a": [1, 2], then "}".
    const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
    if (j.is_object() && !j.empty()) {
        out += "{\n";
        std::size_t i = 0;
        for (const auto& [key, value] : j.items()) {
            out += pad + scalarText(json(key)) + ": ";
            writeJson(value, indent + 2, out);
            // The counter goes up before the comparison, so the last entry gets no comma.
            out += ++i < j.size() ? ",\n" : "\n";
        }
        // A single nested object or array is enough to spread the whole array over several lines,
        // its plain values included.
        out += std::string(static_cast<std::size_t>(indent), ' ') + "}";
    } else if (j.is_array() && !j.empty() && !std::all_of(j.begin(), j.end(), isScalar)) {
        out += "[\n";
        for (std::size_t i = 0; i < j.size(); ++i) {
            out += pad;
            writeJson(j[i], indent + 2, out);
            out += i + 1 < j.size() ? ",\n" : "\n";
        }
        out += std::string(static_cast<std::size_t>(indent), ' ') + "]";
    } else if (j.is_array()) {
        // An empty array lands here too and comes out as [].
        out += "[";
        for (std::size_t i = 0; i < j.size(); ++i) out += (i ? ", " : "") + scalarText(j[i]);
        out += "]";
    } else {
        // Takes plain values and also the empty object, which the first branch turned away and
        // which prints as {}.
        out += scalarText(j);
    }
}

}  // namespace

std::string dumpText(const json& dump) {
    std::string out;
    writeJson(dump, 0, out);
    return out + "\n";
}

bool writeDump(const std::string& path, std::string& error) {
    // The whole text is built in memory before writeOutputFile() is called, so an exception while
    // building it leaves an existing file untouched.
    return writeOutputFile(path, dumpText(buildDump()), error);
}

}  // namespace melvane
