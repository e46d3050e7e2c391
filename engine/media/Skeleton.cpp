// The skeletal-animation runtime. A skeleton file (JSON) describes a bone tree, slots that hang
// atlas regions on bones in drawing order, and named animations that key bone rotation,
// translation and scale over time; an atlas file (text) cuts the regions out of one page.
//
// Animation values are offsets from the setup pose: keyed rotation and translation are added to
// the bone's own, keyed scale multiplies it. Keyframes blend linearly; a looping animation wraps
// at its duration. Skeleton space has y up, angles counter-clockwise, and its origin at the
// node's centre.
#include "engine/media/Skeleton.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <set>

#include "engine/core/Log.h"
#include "engine/media/Texture.h"
#include "engine/storage/FileUtils.h"

namespace engine {

namespace {

// Limits that no real skeleton comes near; beyond them a file is taken as damaged rather
// than allowed to cost unbounded memory or time.
constexpr std::size_t kMaxBones = 1000;
constexpr std::size_t kMaxSlots = 1000;
constexpr std::size_t kMaxAttachments = 1000;
constexpr std::size_t kMaxRegions = 1000;
constexpr std::size_t kMaxAnimations = 1000;
constexpr std::size_t kMaxKeyframes = 10000;  // over all animations of a file
constexpr int kMaxJsonDepth = 64;
// JsonReader::number holds every number taken from the skeleton JSON to this size, on either side
// of zero: places, angles, scales, times and durations alike.
constexpr double kMaxCoordinate = 1e6;

// For rotation `b` stays 0 and is not used. A translation or scale key that leaves out one axis
// holds the neutral value there, 0 or 1, so that axis keeps its setup pose.
struct Keyframe {
    float time = 0.f;
    float a = 0.f, b = 0.f;  // rotation: a; translation and scale: a = x, b = y
};

// An empty list means that the channel is not keyed; sample() then returns false and computePose
// leaves the bone's setup value alone.
struct BoneTimeline {
    std::vector<Keyframe> rotate, translate, scale;
};

}  // namespace

// Links between the parts are indices into the vectors here, not names or pointers. The parse
// functions resolve and check each one, so posing and drawing index without further checks. After
// parseSkeleton the data is handed out as const and can be shared by several Skeletons, so
// anything that changes during play must live in Skeleton.
struct SkeletonData {
    struct Region {
        std::string name;
        float x = 0.f, y = 0.f, width = 0.f, height = 0.f;  // pixels, origin top-left of the page
    };
    struct Bone {
        std::string name;
        // -1 marks a root, and a file may have several. computePose depends on parents standing
        // earlier, since it finishes the pose in one forward pass.
        int parent = -1;  // always an earlier bone
        float x = 0.f, y = 0.f, rotation = 0.f, scaleX = 1.f, scaleY = 1.f;
    };
    // `x` and `y` place the picture's centre in the bone's space. `width` and `height` are the
    // size it is drawn at, which may differ from the size of the region it is cut from.
    struct Attachment {
        std::string name;
        int region = -1;
        float x = 0.f, y = 0.f, rotation = 0.f, width = 0.f, height = 0.f;
    };
    // The order of the slots is the drawing order. parseSlots neither requires a slot name nor
    // checks it for repeats, so code must not count on finding a slot by name.
    struct Slot {
        std::string name;
        int bone = 0;
        int attachment = -1;  // -1 = nothing shown
    };
    // Timelines are kept just for the bones that the animation names. With three bones of which
    // the last is keyed, `timelineOfBone` is {-1, -1, 0} and `timelines` has one entry.
    struct Animation {
        std::string name;
        float duration = 0.f;
        std::vector<BoneTimeline> timelines;
        std::vector<int> timelineOfBone;  // per bone: index into timelines or -1
    };

    // The declared size; 0 on an axis means not given, and Skeleton::setData then measures that
    // axis from the attachments.
    float width = 0.f, height = 0.f;
    std::string page;
    std::vector<Region> regions;
    std::vector<Bone> bones;
    std::vector<Attachment> attachments;
    std::vector<Slot> slots;
    std::vector<Animation> animations;

    int findAnimation(std::string_view name) const {
        for (std::size_t i = 0; i < animations.size(); ++i) {
            if (animations[i].name == name) return static_cast<int>(i);
        }
        return -1;
    }
};

namespace {

using nlohmann::json;

// --- Atlas ------------------------------------------------------------------------------

std::string_view trim(std::string_view s) {
    // Dropping '\r' as well lets an atlas with CR LF line ends parse the same as one with plain
    // LF.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// The pieces are views into the caller's text and must not outlive it. Trimming at the top of each
// round swallows runs of blanks, so no empty word comes out.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        s = trim(s);
        if (s.empty()) return out;
        std::size_t end = s.find_first_of(" \t");
        out.push_back(s.substr(0, end));
        if (end == std::string_view::npos) return out;
        s.remove_prefix(end);
    }
}

bool readPixels(std::string_view word, float& out) {
    int v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    // The whole word must be used up, so "12px" and "1.5" are refused rather than cut to a number.
    // The upper limit of 1048576 also keeps every accepted value exact when it becomes a float.
    if (ec != std::errc() || end != word.data() + word.size() || v < 0 || v > (1 << 20)) {
        return false;
    }
    out = static_cast<float>(v);
    return true;
}

// "page: FILE.png" first, then "region: NAME X Y W H" lines; blank lines and lines starting
// with '#' are skipped.
bool parseAtlas(std::string_view text, SkeletonData& data, std::string& error) {
    int lineNumber = 0;
    bool havePage = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // Takes the line and its newline off the front. A last line without a newline empties the
        // text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;

        // Returns false so that a caller can report and leave in one statement. The line number
        // counts blank and comment lines too, so it matches what an editor shows.
        auto fail = [&](const std::string& what) {
            error = "atlas line " + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        std::size_t colon = line.find(':');
        // A line without a colon becomes all key and no rest, so it fails one of the checks below
        // instead of being skipped.
        std::string_view key = colon == std::string_view::npos ? line : trim(line.substr(0, colon));
        std::string_view rest = colon == std::string_view::npos ? "" : trim(line.substr(colon + 1));
        // The first line that counts must name the page. A second "page" line falls through to the
        // region check and is refused there.
        if (!havePage) {
            if (key != "page" || rest.empty()) return fail("expected \"page: FILE.png\"");
            data.page = std::string(rest);
            havePage = true;
            continue;
        }
        if (key != "region") return fail("expected \"region: NAME X Y W H\"");
        auto parts = words(rest);
        SkeletonData::Region r;
        // The count is tested first because the later tests index `parts`. A region name with a
        // blank in it gives six words and is refused here.
        if (parts.size() != 5 || !readPixels(parts[1], r.x) || !readPixels(parts[2], r.y) ||
            !readPixels(parts[3], r.width) || !readPixels(parts[4], r.height)) {
            return fail("expected \"region: NAME X Y W H\" with whole pixel numbers");
        }
        r.name = std::string(parts[0]);
        for (const auto& other : data.regions) {
            if (other.name == r.name) return fail("region \"" + r.name + "\" appears twice");
        }
        if (data.regions.size() >= kMaxRegions) return fail("too many regions");
        data.regions.push_back(std::move(r));
    }
    // Reached with no page when the text is empty or holds nothing but blank lines and comments.
    if (!havePage) {
        error = "atlas has no \"page:\" line";
        return false;
    }
    return true;
}

// --- Skeleton JSON ----------------------------------------------------------------------

// nlohmann's parser is iterative, but nothing in our format nests deeper than a handful of
// levels, so deeper text is refused before it is parsed into a tree of that depth.
bool nestingWithin(std::string_view text, int limit) {
    // Brackets inside strings do not count, and an escaped quote does not end a string. With a
    // limit of 2, "[[[" is refused at its third bracket. Whether the brackets match is left to
    // json::parse.
    int depth = 0;
    bool inString = false, escaped = false;
    for (char ch : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (ch == '\\') {
                escaped = true;
            } else if (ch == '"') {
                inString = false;
            }
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > limit) return false;
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    return true;
}

// Reads typed values and keeps the message of a failure. Each method returns false on failure, so
// the callers' chains of || and && stop at the first bad value and its message is the one
// reported.
class JsonReader {
public:
    explicit JsonReader(std::string& error) : error_(error) {}

    bool fail(const std::string& where, const std::string& what) {
        error_ = where + ": " + what;
        return false;
    }

    // An absent or null key keeps `out`.
    bool number(const json& obj, const char* key, float& out, const std::string& where) {
        // `obj` must already be known to be a JSON object; the callers test that before they read
        // from it.
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return true;
        if (!it->is_number()) return fail(where, std::string("\"") + key + "\" is not a number");
        // The range is checked as a double, before the value is narrowed to float.
        double v = it->get<double>();
        if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) {
            return fail(where, std::string("\"") + key + "\" is out of range");
        }
        out = static_cast<float>(v);
        return true;
    }

    // An absent or null key gives an empty string.
    bool text(const json& obj, const char* key, std::string& out, const std::string& where) {
        auto it = obj.find(key);
        // `out` is not touched here, so it is empty for an absent key just because the callers
        // pass a fresh string.
        if (it == obj.end() || it->is_null()) return true;
        if (!it->is_string()) return fail(where, std::string("\"") + key + "\" is not a string");
        out = it->get<std::string>();
        return true;
    }

    // A reference, so the string given to the constructor must outlive the reader.
    std::string& error_;
};

// Works for any list whose items have a `name`. The search is linear, and the limits on list sizes
// above bound its cost. It gives the first match, or -1.
template <class T>
int indexByName(const std::vector<T>& items, const std::string& name) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// Appends the bones in file order and resolves each parent among those already added. For "hip"
// followed by "leg" with parent "hip", the leg gets parent 0. A bone that names itself fails,
// because it is not in the list yet.
bool parseBones(const json& doc, SkeletonData& data, JsonReader& r) {
    auto it = doc.find("bones");
    if (it == doc.end() || !it->is_array() || it->empty()) {
        return r.fail("skeleton", "\"bones\" must be a list of at least one bone");
    }
    if (it->size() > kMaxBones) return r.fail("skeleton", "too many bones");
    for (const json& b : *it) {
        std::string where = "bone " + std::to_string(data.bones.size());
        if (!b.is_object()) return r.fail(where, "is not an object");
        SkeletonData::Bone bone;
        std::string parent;
        if (!r.text(b, "name", bone.name, where) || !r.text(b, "parent", parent, where))
            return false;
        if (bone.name.empty()) return r.fail(where, "has no name");
        where = "bone \"" + bone.name + "\"";
        if (indexByName(data.bones, bone.name) >= 0) return r.fail(where, "appears twice");
        if (!parent.empty()) {
            // Parents must come first, which also rules out cycles.
            bone.parent = indexByName(data.bones, parent);
            if (bone.parent < 0) {
                return r.fail(where, "unknown parent \"" + parent + "\" (parents come first)");
            }
        }
        if (!r.number(b, "x", bone.x, where) || !r.number(b, "y", bone.y, where) ||
            !r.number(b, "rotation", bone.rotation, where) ||
            !r.number(b, "scaleX", bone.scaleX, where) ||
            !r.number(b, "scaleY", bone.scaleY, where)) {
            return false;
        }
        data.bones.push_back(std::move(bone));
    }
    return true;
}

bool parseAttachments(const json& doc, SkeletonData& data, JsonReader& r) {
    auto it = doc.find("attachments");
    if (it == doc.end() || it->is_null()) return true;
    if (!it->is_object()) return r.fail("skeleton", "\"attachments\" is not an object");
    if (it->size() > kMaxAttachments) return r.fail("skeleton", "too many attachments");
    for (const auto& [name, a] : it->items()) {
        std::string where = "attachment \"" + name + "\"";
        if (!a.is_object()) return r.fail(where, "is not an object");
        SkeletonData::Attachment att;
        att.name = name;
        std::string region;
        if (!r.text(a, "region", region, where)) return false;
        // An attachment without a region uses the one that shares its name, which spares the file
        // a repeat.
        if (region.empty()) region = name;
        att.region = indexByName(data.regions, region);
        if (att.region < 0) return r.fail(where, "unknown atlas region \"" + region + "\"");
        const auto& px = data.regions[static_cast<std::size_t>(att.region)];
        // The region's pixel size is the default and must be set before the reads below, which
        // overwrite it if the file gives a width or height.
        att.width = px.width;
        att.height = px.height;
        if (!r.number(a, "x", att.x, where) || !r.number(a, "y", att.y, where) ||
            !r.number(a, "rotation", att.rotation, where) ||
            !r.number(a, "width", att.width, where) || !r.number(a, "height", att.height, where)) {
            return false;
        }
        data.attachments.push_back(std::move(att));
    }
    return true;
}

// Keeps the order of the file's list, as draw paints the slots in that order. Bones and
// attachments must be parsed before this, since their names are looked up here.
bool parseSlots(const json& doc, SkeletonData& data, JsonReader& r) {
    auto it = doc.find("slots");
    if (it == doc.end() || it->is_null()) return true;
    if (!it->is_array()) return r.fail("skeleton", "\"slots\" is not a list");
    if (it->size() > kMaxSlots) return r.fail("skeleton", "too many slots");
    for (const json& s : *it) {
        std::string where = "slot " + std::to_string(data.slots.size());
        if (!s.is_object()) return r.fail(where, "is not an object");
        SkeletonData::Slot slot;
        std::string bone, attachment;
        if (!r.text(s, "name", slot.name, where) || !r.text(s, "bone", bone, where) ||
            !r.text(s, "attachment", attachment, where)) {
            return false;
        }
        if (!slot.name.empty()) where = "slot \"" + slot.name + "\"";
        slot.bone = indexByName(data.bones, bone);
        // A missing bone also ends here: its name is then empty, and parseBones lets no bone have
        // an empty name.
        if (slot.bone < 0) return r.fail(where, "unknown bone \"" + bone + "\"");
        if (!attachment.empty()) {
            slot.attachment = indexByName(data.attachments, attachment);
            if (slot.attachment < 0) {
                return r.fail(where, "unknown attachment \"" + attachment + "\"");
            }
        }
        data.slots.push_back(std::move(slot));
    }
    return true;
}

// Reads one channel of one bone. `budget` and `lastTime` are carried from call to call: the first
// limits the keys of the whole file, the second gathers the latest key time of the animation.
bool parseKeys(const json& timeline, const char* kind, std::vector<Keyframe>& out,
               std::size_t& budget, float& lastTime, JsonReader& r, const std::string& where) {
    auto it = timeline.find(kind);
    if (it == timeline.end() || it->is_null()) return true;
    std::string here = where + " " + kind;
    if (!it->is_array()) return r.fail(here, "is not a list of keyframes");
    // Tested before the subtraction, because `budget` is unsigned and would wrap round if it went
    // below zero.
    if (it->size() > budget) return r.fail(here, "too many keyframes");
    budget -= it->size();
    bool rotate = std::string_view(kind) == "rotate";
    // The value that leaves the setup pose as it is: 1 for a factor, 0 for an offset. A scale key
    // of {"time": 1, "x": 2} therefore becomes (2, 1) and does not flatten the bone along y.
    float neutral = std::string_view(kind) == "scale" ? 1.f : 0.f;
    for (const json& k : *it) {
        if (!k.is_object()) return r.fail(here, "a keyframe is not an object");
        Keyframe key{0.f, neutral, neutral};
        bool ok = r.number(k, "time", key.time, here) &&
                  (rotate ? r.number(k, "value", key.a, here)
                          : r.number(k, "x", key.a, here) && r.number(k, "y", key.b, here));
        if (!ok) return false;
        if (key.time < 0.f) return r.fail(here, "a keyframe time is negative");
        lastTime = std::max(lastTime, key.time);
        out.push_back(key);
    }
    // Files list keys in time order; sorting keeps a slip in the order harmless.
    std::stable_sort(out.begin(), out.end(),
                     [](const Keyframe& x, const Keyframe& y) { return x.time < y.time; });
    return true;
}

bool parseAnimations(const json& doc, SkeletonData& data, JsonReader& r) {
    auto it = doc.find("animations");
    if (it == doc.end() || it->is_null()) return true;
    if (!it->is_object()) return r.fail("skeleton", "\"animations\" is not an object");
    if (it->size() > kMaxAnimations) return r.fail("skeleton", "too many animations");
    // One budget for all animations, so many small ones cannot together pass the limit on
    // keyframes.
    std::size_t budget = kMaxKeyframes;
    for (const auto& [name, a] : it->items()) {
        std::string where = "animation \"" + name + "\"";
        if (!a.is_object()) return r.fail(where, "is not an object");
        SkeletonData::Animation anim;
        anim.name = name;
        anim.timelineOfBone.assign(data.bones.size(), -1);
        float lastTime = 0.f;
        // A negative value stands for "not given"; a negative duration in the file is treated the
        // same way.
        float duration = -1.f;
        if (!r.number(a, "duration", duration, where)) return false;
        auto bones = a.find("bones");
        if (bones != a.end() && !bones->is_null()) {
            if (!bones->is_object()) return r.fail(where, "\"bones\" is not an object");
            for (const auto& [boneName, t] : bones->items()) {
                std::string here = where + " bone \"" + boneName + "\"";
                int bone = indexByName(data.bones, boneName);
                if (bone < 0) return r.fail(here, "is not a bone of the skeleton");
                if (!t.is_object()) return r.fail(here, "is not an object");
                BoneTimeline timeline;
                if (!parseKeys(t, "rotate", timeline.rotate, budget, lastTime, r, here) ||
                    !parseKeys(t, "translate", timeline.translate, budget, lastTime, r, here) ||
                    !parseKeys(t, "scale", timeline.scale, budget, lastTime, r, here)) {
                    return false;
                }
                // The size is taken before the timeline is added, so it is the index that the new
                // entry is about to get.
                anim.timelineOfBone[static_cast<std::size_t>(bone)] =
                    static_cast<int>(anim.timelines.size());
                anim.timelines.push_back(std::move(timeline));
            }
        }
        // A given duration wins, even over later keys. With keys up to 1.2 and no duration the
        // animation lasts 1.2; with a duration of 1.0 it ends at 1.0, and a key beyond that serves
        // just as the far end of a blend. An animation with neither lasts 0.
        anim.duration = duration >= 0.f ? duration : lastTime;
        data.animations.push_back(std::move(anim));
    }
    return true;
}

bool parseSkeletonJson(std::string_view text, SkeletonData& data, std::string& error) {
    if (!nestingWithin(text, kMaxJsonDepth)) {
        error = "skeleton nests too deeply";
        return false;
    }
    // With exceptions off, bad text gives a discarded value, which the next test turns into an
    // error message.
    json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "skeleton is not a JSON object";
        return false;
    }
    JsonReader r(error);
    auto skel = doc.find("skeleton");
    if (skel != doc.end() && !skel->is_null()) {
        if (!skel->is_object()) return r.fail("skeleton", "\"skeleton\" is not an object");
        if (!r.number(*skel, "width", data.width, "skeleton") ||
            !r.number(*skel, "height", data.height, "skeleton")) {
            return false;
        }
        // A negative size becomes 0, which setData takes as not declared.
        data.width = std::max(data.width, 0.f);
        data.height = std::max(data.height, 0.f);
    }
    // The order matters: slots look up bones and attachments, and animations look up bones and
    // size their tables by the bone count. The chain stops at the first part that fails.
    return parseBones(doc, data, r) && parseAttachments(doc, data, r) && parseSlots(doc, data, r) &&
           parseAnimations(doc, data, r);
}

// --- Posing -----------------------------------------------------------------------------

// Translate, then rotate counter-clockwise, then scale (applied to a point right to left).
Affine localTransform(float x, float y, float degrees, float sx, float sy) {
    float radians = degrees * std::numbers::pi_v<float> / 180.f;
    float c = std::cos(radians), s = std::sin(radians);
    // The first pair is where the x axis goes, the second where the y axis goes, the third the
    // shift. At 90 degrees with scales 2 and 1 this is about {0, 2, -1, 0, x, y}, so the point (1,
    // 0) lands at (x, y + 2).
    return {c * sx, s * sx, -s * sy, c * sy, x, y};
}

// Value of a timeline at `t`: held before the first and after the last key, linear between.
bool sample(const std::vector<Keyframe>& keys, float t, float& a, float& b) {
    // `a` and `b` are left as they were, so the caller must look at the result before using them.
    if (keys.empty()) return false;
    if (t <= keys.front().time) {
        a = keys.front().a;
        b = keys.front().b;
        return true;
    }
    // Finds the first key later than `t`. The test above has ruled out times up to the first key,
    // so a key before it exists. Where two later keys share a time, the value jumps at that time
    // to the one listed last.
    auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                 [](float time, const Keyframe& k) { return time < k.time; });
    if (next == keys.end()) {
        a = keys.back().a;
        b = keys.back().b;
        return true;
    }
    const Keyframe& k1 = *next;
    const Keyframe& k0 = *(next - 1);
    float span = k1.time - k0.time;
    // For keys 10 at time 1 and 30 at time 3, `t` = 1.5 gives f = 0.25 and a value of 15. Angles
    // blend as plain numbers, not the short way round: halfway from 350 to 10 is 180.
    float f = span > 0.f ? (t - k0.time) / span : 1.f;
    a = k0.a + (k1.a - k0.a) * f;
    b = k0.b + (k1.b - k0.b) * f;
    return true;
}

// The four corners of an attachment in its bone's space, bottom-left first.
std::array<Vec2, 4> attachmentCorners(const SkeletonData::Attachment& att) {
    // The corners run bottom-left, bottom-right, top-right, top-left. draw passes them on in this
    // order, and the texture rectangle is matched to it, so changing the order would turn or
    // mirror the picture.
    Affine place = localTransform(att.x, att.y, att.rotation, 1.f, 1.f);
    float hw = att.width * 0.5f, hh = att.height * 0.5f;
    return {place.apply({-hw, -hh}), place.apply({hw, -hh}), place.apply({hw, hh}),
            place.apply({-hw, hh})};
}

// The skeleton cache fills this with the full paths that were found, the record of missing files
// with the names that were asked for. Both files count, so one skeleton with two atlases makes two
// entries.
struct CacheKey {
    std::string json, atlas;
    bool operator<(const CacheKey& o) const {
        return json != o.json ? json < o.json : atlas < o.atlas;
    }
};

// A null entry marks a pair that was found but could not be read or parsed, so a lookup must tell
// "no entry" from "entry without data".
std::map<CacheKey, std::shared_ptr<const SkeletonData>>& skeletonCache() {
    static std::map<CacheKey, std::shared_ptr<const SkeletonData>> cache;
    return cache;
}

// Names of files reported missing, so that every bee made from them does not log again.
std::set<CacheKey>& reportedMissing() {
    static std::set<CacheKey> reported;
    return reported;
}

// The slash is kept so that a file name can be appended directly: "a/b/x.atlas" gives "a/b/", and
// a bare name gives an empty string.
std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Gives either a complete skeleton or null, never a half-filled one. The atlas is parsed first
// because attachments resolve their regions by name. `error` is written on failure and left alone
// on success.
std::shared_ptr<const SkeletonData> parseSkeleton(std::string_view json, std::string_view atlas,
                                                  std::string* error) {
    auto data = std::make_shared<SkeletonData>();
    std::string why;
    bool ok = false;
    try {
        ok = parseAtlas(atlas, *data, why) && parseSkeletonJson(json, *data, why);
    } catch (const std::exception& e) {
        // The reader checks every type first; this only guards against allocation failure
        // and the like.
        why = std::string("skeleton could not be read: ") + e.what();
        ok = false;
    }
    if (!ok) {
        if (error) *error = why;
        return nullptr;
    }
    return data;
}

// Forgets damaged pairs too, so the next create reads the files again and may log again. Skeletons
// already made share ownership of their data and are not affected. The record of missing files is
// kept.
void clearSkeletonCache() {
    skeletonCache().clear();
}

Skeleton::Skeleton() {
    // draw puts the skeleton's origin at the centre of the content, so the anchor falls on that
    // origin.
    setAnchorPoint({0.5f, 0.5f});
}

// Always returns a node: when the files are missing or damaged it is one that draws the
// placeholder. The parsed data is shared through the cache, while scale and playback belong to
// each Skeleton.
std::unique_ptr<Skeleton> Skeleton::create(const std::string& jsonFile,
                                           const std::string& atlasFile, float scale) {
    auto skeleton = std::make_unique<Skeleton>();
    const FileUtils& files = FileUtils::instance();
    std::string jsonPath = files.fullPathForFilename(jsonFile);
    std::string atlasPath = files.fullPathForFilename(atlasFile);
    if (jsonPath.empty() || atlasPath.empty()) {
        // insert() reports true just the first time a pair is added, which gives one log line per
        // pair. Missing files are not put in the cache, so a later call looks for them again.
        if (reportedMissing().insert(CacheKey{jsonFile, atlasFile}).second) {
            log("Skeleton: cannot find \"%s\"; showing a placeholder",
                (jsonPath.empty() ? jsonFile : atlasFile).c_str());
        }
        skeleton->setData(nullptr, scale, {});
        return skeleton;
    }

    // Keyed by the found paths, so different names that lead to the same files share one entry.
    CacheKey key{jsonPath, atlasPath};
    auto& cache = skeletonCache();
    auto it = cache.find(key);
    if (it == cache.end()) {
        std::optional<std::string> jsonText = files.readFile(jsonPath);
        std::optional<std::string> atlasText = files.readFile(atlasPath);
        // Stands when either file could not be read; parseSkeleton replaces it with its own reason
        // when parsing fails.
        std::string why = "cannot be read";
        std::shared_ptr<const SkeletonData> data;
        if (jsonText && atlasText) data = parseSkeleton(*jsonText, *atlasText, &why);
        // A damaged pair is logged once and then remembered as such.
        if (!data) {
            log("Skeleton: \"%s\" with \"%s\": %s; showing a placeholder", jsonFile.c_str(),
                atlasFile.c_str(), why.c_str());
        }
        // Stored even when `data` is null, so that a damaged pair is not read and parsed again for
        // every new skeleton.
        it = cache.emplace(std::move(key), std::move(data)).first;
    }

    std::string page;
    if (it->second) {
        // The page sits beside its atlas; a bare name through the search paths is the fallback.
        page = folderOf(atlasPath) + it->second->page;
        if (files.fullPathForFilename(page).empty()) page = it->second->page;
    }
    skeleton->setData(it->second, scale, page);
    return skeleton;
}

std::unique_ptr<Skeleton> Skeleton::createWithData(std::shared_ptr<const SkeletonData> data,
                                                   float scale) {
    auto skeleton = std::make_unique<Skeleton>();
    // Copied before `data` is moved from in the next line. There is no atlas path here, so the
    // page is looked up by its bare name.
    std::string page = data ? data->page : std::string();
    skeleton->setData(std::move(data), scale, page);
    return skeleton;
}

// Starts the node afresh: playback stops, and the marks for upright bones go because they are
// indices into the old bone list.
void Skeleton::setData(std::shared_ptr<const SkeletonData> data, float scale,
                       const std::string& page) {
    data_ = std::move(data);
    uprightBones_.clear();
    scale_ = std::isfinite(scale) ? scale : 1.f;
    current_.clear();
    animation_ = -1;
    time_ = 0.f;
    poseStale_ = false;
    if (!data_) {
        Size s = TextureRegistry::kPlaceholderSize;
        bounds_ = {-s.width * 0.5f * scale_, -s.height * 0.5f * scale_, s.width * scale_,
                   s.height * scale_};
        boneWorld_.clear();
        setContentSize({std::fabs(bounds_.size.width), std::fabs(bounds_.size.height)});
        return;
    }

    const TextureInfo& info = TextureRegistry::instance().lookup(page);
    pagePath_ = info.fullPath;
    pageSize_ = info.size;
    // One matrix per bone must exist before computePose, which writes them by index.
    boneWorld_.assign(data_->bones.size(), Affine{});
    // No animation is set at this point, so this yields the setup pose that the measuring below
    // relies on.
    computePose();

    // Bounds at the setup pose: the declared size when the file gives one, otherwise the
    // box around every attachment, widened to stay centred on the origin.
    float halfW = data_->width * 0.5f, halfH = data_->height * 0.5f;
    if (halfW <= 0.f || halfH <= 0.f) {
        // The largest distance from the origin on each axis becomes half the size. Corners from x
        // = -10 to x = 30 give a half width of 30, so the box is 60 wide and still centred.
        float maxX = 0.f, maxY = 0.f;
        for (const auto& slot : data_->slots) {
            if (slot.attachment < 0) continue;
            const Affine& bone = boneWorld_[static_cast<std::size_t>(slot.bone)];
            for (Vec2 p :
                 attachmentCorners(data_->attachments[static_cast<std::size_t>(slot.attachment)])) {
                Vec2 q = bone.apply(p);
                // Written so that NaN wins: an overflowing pose must be noticed below.
                if (!(std::fabs(q.x) <= maxX)) maxX = std::fabs(q.x);
                if (!(std::fabs(q.y) <= maxY)) maxY = std::fabs(q.y);
            }
        }
        // Just the axis without a declared size is replaced: a file giving width 100 and height 0
        // keeps the half width of 50 and has its height measured.
        if (halfW <= 0.f) halfW = maxX;
        if (halfH <= 0.f) halfH = maxY;
    }
    // Bone scales multiplied down a long chain can overflow; such a skeleton is not drawn
    // (see draw) and gets the placeholder's bounds.
    if (!std::isfinite(halfW) || !std::isfinite(halfH)) {
        halfW = TextureRegistry::kPlaceholderSize.width * 0.5f;
        halfH = TextureRegistry::kPlaceholderSize.height * 0.5f;
    }
    // A negative scale mirrors the drawing, but a size must stay positive. Scale -2 with a half
    // width of 50 gives bounds from -100 with a width of 200.
    float s = std::fabs(scale_);
    bounds_ = {-halfW * s, -halfH * s, 2.f * halfW * s, 2.f * halfH * s};
    setContentSize(bounds_.size);
}

// A refused call changes nothing: the animation that was playing goes on. A call that succeeds
// starts from time 0, even when the same animation is already playing.
bool Skeleton::setAnimation(int track, const std::string& name, bool loop) {
    if (track != 0) {
        log("Skeleton: only track 0 plays; \"%s\" on track %d ignored", name.c_str(), track);
        return false;
    }
    int index = data_ ? data_->findAnimation(name) : -1;
    if (index < 0) {
        log("Skeleton: no animation \"%s\"; keeping the current pose", name.c_str());
        return false;
    }
    current_ = name;
    animation_ = index;
    loop_ = loop;
    time_ = 0.f;
    // The pose is not computed here but on the next call of pose(), when the bone matrices are
    // needed.
    poseStale_ = true;
    return true;
}

bool Skeleton::hasAnimation(const std::string& name) const {
    return data_ && data_->findAnimation(name) >= 0;
}

Rect Skeleton::getSkeletonBounds() const {
    // These are the bounds setData worked out at the setup pose; they do not follow the animation.
    return bounds_;
}

void Skeleton::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

void Skeleton::update(float dt) {
    // Written as !(dt > 0) so that NaN is refused along with zero and negative steps; a bad step
    // must not get into `time_`.
    if (!data_ || animation_ < 0 || !(dt > 0.f) || !std::isfinite(dt)) return;
    float duration = data_->animations[static_cast<std::size_t>(animation_)].duration;
    time_ += dt;
    // An animation of no length holds its pose at time 0. This also keeps a zero divisor away from
    // fmod.
    if (duration <= 0.f) {
        time_ = 0.f;
    } else if (time_ >= duration) {
        // The remainder carries the overshoot into the next round, so a loop does not drift: with
        // a duration of 2, a time of 2.2 becomes 0.2. It also copes with a step longer than
        // several rounds. Without looping, the time stays on the end.
        time_ = loop_ ? std::fmod(time_, duration) : duration;
    }
    poseStale_ = true;
}

// Several updates between two draws cost a single computation. The reference is to the member
// itself, so its contents change with the next computation.
const std::vector<Affine>& Skeleton::pose() {
    if (poseStale_) computePose();
    return boneWorld_;
}

void Skeleton::computePose() {
    poseStale_ = false;
    if (!data_) return;
    ++posesComputed_;
    const auto* anim =
        animation_ >= 0 ? &data_->animations[static_cast<std::size_t>(animation_)] : nullptr;
    // Goes forward through the list, so a parent's matrix is already the new one when its children
    // use it.
    for (std::size_t i = 0; i < data_->bones.size(); ++i) {
        const auto& bone = data_->bones[i];
        float x = bone.x, y = bone.y, rotation = bone.rotation;
        float sx = bone.scaleX, sy = bone.scaleY;
        if (anim && anim->timelineOfBone[i] >= 0) {
            const BoneTimeline& t =
                anim->timelines[static_cast<std::size_t>(anim->timelineOfBone[i])];
            float a = 0.f, b = 0.f;
            // Offsets are added and scales multiplied: a setup rotation of 30 with a keyed 15
            // gives 45, and a setup scale of 2 with a keyed 1.5 gives 3. A channel without keys
            // keeps the setup value.
            if (sample(t.rotate, time_, a, b)) rotation += a;
            if (sample(t.translate, time_, a, b)) {
                x += a;
                y += b;
            }
            if (sample(t.scale, time_, a, b)) {
                sx *= a;
                sy *= b;
            }
        }
        Affine local = localTransform(x, y, rotation, sx, sy);
        // The local transform is applied first and the parent's after it, which takes a point from
        // the bone's space into skeleton space.
        boneWorld_[i] = bone.parent >= 0
                            ? boneWorld_[static_cast<std::size_t>(bone.parent)].after(local)
                            : local;
    }
}

// Marking a bone twice is harmless and also returns true. The mark acts in draw, on the slots that
// hang directly on this bone; the pose and the bone's children keep their turn.
bool Skeleton::setBoneUpright(const std::string& name) {
    if (!data_) return false;
    const int bone = indexByName(data_->bones, name);
    if (bone < 0) return false;
    if (std::find(uprightBones_.begin(), uprightBones_.end(), bone) == uprightBones_.end()) {
        uprightBones_.push_back(bone);
    }
    return true;
}

bool Skeleton::isBoneUpright(const std::string& name) const {
    if (!data_) return false;
    const int bone = indexByName(data_->bones, name);
    return bone >= 0 &&
           std::find(uprightBones_.begin(), uprightBones_.end(), bone) != uprightBones_.end();
}

namespace {

// The same place and the same size along each screen axis, without the turn: the row lengths
// are the scales along x and y of a turn followed by a scale (a layer squeezed sideways keeps
// squeezing the picture). Mirroring goes too: a mirrored number reads backwards.
Affine levelled(const Affine& m) {
    // For a turn of 30 degrees at scale 2 the row is (1.73, -1), whose length is 2 again. Lengths
    // are never negative, which is what removes mirroring.
    const float sx = std::hypot(m.a, m.c);
    const float sy = std::hypot(m.b, m.d);
    return {sx, 0.f, 0.f, sy, m.tx, m.ty};
}

}  // namespace

void Skeleton::draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) {
    Color3B c = getColor();
    Color4B tint{c.r, c.g, c.b, displayedOpacity};
    Size content = getContentSize();
    // Without data the placeholder fills the whole content box, drawn with an empty path in place
    // of a picture.
    if (!data_) {
        renderer.drawTexturedQuad(
            {},
            Quad{world.apply({0.f, 0.f}), world.apply({content.width, 0.f}),
                 world.apply({content.width, content.height}), world.apply({0.f, content.height})},
            UvRect{}, tint);
        return;
    }
    // Skeleton space -> content space: scaled, origin at the centre of the content.
    Affine toContent =
        world.after(Affine{scale_, 0.f, 0.f, scale_, content.width * 0.5f, content.height * 0.5f});
    // Brings the pose up to date once, before the loop; every slot then reads from the same set of
    // matrices.
    const std::vector<Affine>& bones = pose();
    for (const auto& slot : data_->slots) {
        if (slot.attachment < 0) continue;
        const auto& att = data_->attachments[static_cast<std::size_t>(slot.attachment)];
        const auto& region = data_->regions[static_cast<std::size_t>(att.region)];
        Affine full = toContent.after(bones[static_cast<std::size_t>(slot.bone)]);
        if (std::find(uprightBones_.begin(), uprightBones_.end(), slot.bone) !=
            uprightBones_.end()) {
            // Done on the full transform, world included, so the picture ends up level on the
            // screen and not merely within its parent. The attachment's own offset and rotation
            // are applied afterwards and remain.
            full = levelled(full);
        }
        auto corners = attachmentCorners(att);
        Quad quad = {full.apply(corners[0]), full.apply(corners[1]), full.apply(corners[2]),
                     full.apply(corners[3])};
        if (!std::all_of(quad.begin(), quad.end(),
                         [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); })) {
            continue;  // an overflowing pose; nothing sensible to show
        }
        // Turns pixels into a share of the page. With a page 256 wide, a region at 64 that is 128
        // wide runs from 0.25 to 0.75. A region reaching past the page is cut at its edge, and a
        // page of size 0 gives 0 instead of a division by zero.
        auto unit = [](float px, float total) {
            return total > 0.f ? std::clamp(px / total, 0.f, 1.f) : 0.f;
        };
        // No flip is needed for v: both the atlas and the texture count downwards from the top of
        // the page.
        UvRect uv{unit(region.x, pageSize_.width), unit(region.y, pageSize_.height),
                  unit(region.x + region.width, pageSize_.width),
                  unit(region.y + region.height, pageSize_.height)};
        renderer.drawTexturedQuad(pagePath_, quad, uv, tint);
    }
}

}  // namespace engine
