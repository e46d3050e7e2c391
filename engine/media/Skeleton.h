// The skeletal-animation runtime: our own skeleton JSON and atlas files (see
// Resources/README.md). A bone tree carries picture regions; named animations key bone
// rotation, translation and scale and loop on track 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Node.h"
#include "engine/core/Renderer.h"

namespace engine {

struct SkeletonData;  // parsed, shared between skeletons of the same files

/// Parses a skeleton file and its atlas text; null and `error` set when unusable.
std::shared_ptr<const SkeletonData> parseSkeleton(std::string_view json, std::string_view atlas,
                                                  std::string* error);
/// Forgets the parsed files kept for Skeleton::create and which missing files were already
/// reported (search paths changed, tests).
void clearSkeletonCache();

class Skeleton : public Node {
public:
    Skeleton();
    /// From a skeleton file and an atlas file, drawn at `scale`. A missing or damaged file
    /// logs one line (once per pair of files) and gives an empty skeleton (bounds of a
    /// placeholder size).
    static std::unique_ptr<Skeleton> create(const std::string& jsonFile,
                                            const std::string& atlasFile, float scale = 1.f);
    /// From parsed data; the atlas page is looked up by its name through the search paths.
    /// Null data gives an empty skeleton.
    static std::unique_ptr<Skeleton> createWithData(std::shared_ptr<const SkeletonData> data,
                                                    float scale = 1.f);

    /// Sets the animation of a track (only track 0 is used). An unknown name keeps the
    /// current pose and logs. Returns false then.
    bool setAnimation(int track, const std::string& name, bool loop);
    const std::string& getCurrentAnimation() const { return current_; }
    float getAnimationTime() const { return time_; }
    bool hasAnimation(const std::string& name) const;
    bool isEmpty() const { return data_ == nullptr; }
    /// The setup pose's bounds in this node's space (scale applied), centred on the origin.
    Rect getSkeletonBounds() const;
    /// Draws the pictures hung on bone `name` level on screen: the bone keeps its place on the
    /// skeleton, but every turn of the skeleton, its parents and the pose is dropped, so a
    /// number or a word on it reads upright at any angle. False for an unknown bone.
    bool setBoneUpright(const std::string& name);
    bool isBoneUpright(const std::string& name) const;

    /// How many times the bones were posed: once when the data is set, then at most once
    /// for each draw after the time or the animation changed (nothing else reads the pose).
    std::uint64_t posesComputed() const { return posesComputed_; }

    void update(float dt) override;
    void onEnter() override;
    void draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) override;

private:
    void setData(std::shared_ptr<const SkeletonData> data, float scale, const std::string& page);
    /// Poses the bones for the current animation at the current time (setup pose without one).
    void computePose();
    /// The pose for the current time, computed now if the time moved since the last one.
    const std::vector<Affine>& pose();

    std::shared_ptr<const SkeletonData> data_;
    std::string pagePath_;
    Size pageSize_;
    float scale_ = 1.f;
    std::string current_;
    int animation_ = -1;  ///< index into the data's animations; -1 = setup pose
    bool loop_ = true;
    float time_ = 0.f;
    Rect bounds_;
    std::vector<Affine> boneWorld_;  ///< skeleton space; sized once, reused every frame
    /// The time or the animation changed since boneWorld_ was computed. Only draw reads the
    /// pose, so a frame that is not drawn (headless, a hidden board) costs no posing at all.
    bool poseStale_ = false;
    std::uint64_t posesComputed_ = 0;
    std::vector<int> uprightBones_;
};

}  // namespace engine
