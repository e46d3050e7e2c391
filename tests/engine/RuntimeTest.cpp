// The runtime of a session: what it owns, which one the accessors reach, and the order its
// parts go in.
#include "engine/core/Runtime.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "engine/core/Director.h"
#include "engine/core/Node.h"
#include "engine/core/Platform.h"
#include "engine/media/Audio.h"
#include "engine/media/Texture.h"
#include "engine/storage/AtomicReplace.h"
#include "engine/storage/Checkpoints.h"
#include "engine/storage/ContentLookup.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/storage/SavedFiles.h"
#include "engine/storage/SavedStore.h"
#include "engine/storage/Storage.h"
#include "support/TempFolder.h"

namespace {

// The accessors hand out references into one runtime: a copy or a move would leave them
// pointing at a part that is no longer the session's.
template <typename T>
constexpr bool kPinned = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> &&
                         !std::is_move_constructible_v<T> && !std::is_move_assignable_v<T>;

// Each check runs at compile time, so a type that gains a copy or a move stops the build instead
// of failing a test. Deleting the two copy operations is enough to pass: with no move declared, a
// move falls back on the deleted copy and is refused as well.
static_assert(kPinned<engine::Runtime>);
static_assert(kPinned<engine::Storage>);
static_assert(kPinned<engine::AtomicReplace>);
static_assert(kPinned<engine::SavedFiles>);
static_assert(kPinned<engine::ContentLookup>);
static_assert(kPinned<engine::Checkpoints>);
static_assert(kPinned<engine::FileUtils>);
static_assert(kPinned<engine::SavedStore>);
static_assert(kPinned<engine::KeyValueStore>);
static_assert(kPinned<engine::Director>);

// Sees, as it goes, whether the runtime it was made in still answers with its storage.
class Witness : public engine::Node {
public:
    Witness(engine::Runtime& runtime, bool& storageThere)
        : runtime_(runtime), storageThere_(storageThere) {}
    // The answer goes out through a reference because the node itself is gone by the time the test
    // looks. The running runtime is compared first, so the storage is asked for only while that
    // runtime is still the one in charge.
    ~Witness() override {
        storageThere_ = engine::Runtime::running() == &runtime_ &&
                        &engine::Storage::current() == &runtime_.storage();
    }

private:
    engine::Runtime& runtime_;
    // Belongs to the test and must outlive the runtime, whose end is what makes the destructor
    // write here.
    bool& storageThere_;
};

// Addresses are compared, not values: each accessor must reach the very part the runtime owns. The
// folders are declared before the runtimes and so go after them.
TEST(Runtime, TheAccessorsReachTheNewestRuntimeUntilItGoes) {
    testsupport::TempFolder first, second;
    auto outer = testsupport::runtimeOn(first.path());
    EXPECT_EQ(&engine::Director::instance(), &outer->director());
    EXPECT_EQ(&engine::AudioEngine::instance(), &outer->audio());
    EXPECT_EQ(&engine::TextureRegistry::instance(), &outer->textures());
    EXPECT_EQ(&engine::platform(), &outer->platform());
    EXPECT_EQ(&engine::Storage::current(), &outer->storage());
    EXPECT_EQ(&engine::FileUtils::instance(), &outer->storage().fileUtils());
    {
        // Made while the outer one is alive and gone at the end of this block, before the outer:
        // runtimes nest like a stack.
        auto inner = testsupport::runtimeOn(second.path());
        EXPECT_EQ(&engine::Director::instance(), &inner->director());
        EXPECT_EQ(engine::FileUtils::instance().writablePath(), second.path());
    }
    EXPECT_EQ(&engine::Director::instance(), &outer->director()) << "given back";
    EXPECT_EQ(engine::FileUtils::instance().writablePath(), first.path());
}

// Both runtimes use one folder, so a link or an interval carried over could not be put down to a
// different path.
TEST(Runtime, EachRuntimeStartsWithPartsOfItsOwn) {
    testsupport::TempFolder folder;
    {
        auto runtime = testsupport::runtimeOn(folder.path());
        engine::TextureRegistry::instance().lookup("no-such-picture.png");
        engine::openUrl("https://example.org/");
        engine::Director::instance().setFrameInterval(1.f / 30.f);
    }
    auto next = testsupport::runtimeOn(folder.path());
    // Must be checked for null before use, since the cast fails if the platform is of another
    // type.
    auto* recorder = dynamic_cast<engine::RecordingPlatform*>(&engine::platform());
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->links.empty()) << "the links of the session before";
    EXPECT_FLOAT_EQ(engine::Director::instance().getFrameInterval(), 1.f / 60.f);
}

TEST(Runtime, TheScenesGoFirstWhileTheStorageIsStillThere) {
    testsupport::TempFolder folder;
    // Starts false, so a destructor that never ran fails the test too.
    bool storageThere = false;
    {
        auto runtime = testsupport::runtimeOn(folder.path());
        auto scene = engine::Scene::create();
        // The scene owns the witness and the director then owns the scene; the test keeps no
        // pointer that could hold either back.
        scene->addChild(std::make_unique<Witness>(*runtime, storageThere));
        engine::Director::instance().runScene(std::move(scene));
        engine::Director::instance().stepFrame(1.f / 60.f);
        EXPECT_TRUE(engine::Director::alive());
    }
    EXPECT_TRUE(storageThere) << "a node's destructor found its runtime's storage";
}

}  // namespace
