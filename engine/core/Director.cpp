// The director: scenes, the fade between them, and the order of one frame.
#include "engine/core/Director.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Renderer.h"
#include "engine/core/Runtime.h"
#include "engine/storage/Storage.h"

namespace engine {

Director& Director::instance() {
    return Runtime::current().director();
}

bool Director::alive() {
    const Runtime* runtime = Runtime::running();
    return runtime && runtime->hasDirector();
}

Director::Director() = default;

Director::~Director() {
    // Scenes go while the managers still exist: node destructors unregister from them.
    reset();
}

void Director::reset() {
    touchObserver_ = nullptr;
    queuedTouches_.clear();
    touchesInFlight_.clear();
    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        tasks_.clear();
    }
    tasksInFlight_.clear();

    // Taken out of the members first so that nothing reached from a destructor sees a scene
    // that is half gone.
    std::unique_ptr<Scene> running = std::move(running_);
    std::unique_ptr<Scene> outgoing = std::move(outgoing_);
    fadeTotal_ = 0.f;
    fadeElapsed_ = 0.f;
    if (running) {
        running->exitRecursive();
        running->cleanupRecursive();
    }
    if (outgoing) outgoing->cleanupRecursive();
    running.reset();
    outgoing.reset();
    destroyDeferred();

    actions_.clear();
    scheduler_.clear();
    touches_.clear();

    windowSize_ = {1024, 768};
    designSize_ = {1024, 768};
    letterboxAspect_ = 0.f;
    frameInterval_ = 1.f / 60.f;
    animating_ = true;
    frames_ = 0;
    totalTime_ = 0.0;
}

// --- View and design resolution ---------------------------------------------------------

void Director::setWindowSize(Size pixels) {
    windowSize_ = pixels;
}

void Director::setDesignResolution(Size design) {
    designSize_ = design;
}

Rect Director::getViewBox() const {
    if (letterboxAspect_ <= 0.f || windowSize_.width <= 0.f || windowSize_.height <= 0.f) {
        return {{0.f, 0.f}, windowSize_};
    }
    Size box = windowSize_;
    if (windowSize_.width > windowSize_.height * letterboxAspect_) {
        box.width = windowSize_.height * letterboxAspect_;  // bars left and right
    } else {
        box.height = windowSize_.width / letterboxAspect_;  // bars above and below
    }
    return {{(windowSize_.width - box.width) * 0.5f, (windowSize_.height - box.height) * 0.5f},
            box};
}

Vec2 Director::viewToDesign(Vec2 view) const {
    const Rect box = getViewBox();
    if (box.size.width <= 0.f || box.size.height <= 0.f) return {};
    return {(view.x - box.origin.x) * designSize_.width / box.size.width,
            (box.origin.y + box.size.height - view.y) * designSize_.height / box.size.height};
}

Vec2 Director::designToView(Vec2 design) const {
    if (designSize_.width <= 0.f || designSize_.height <= 0.f) return {};
    const Rect box = getViewBox();
    return {box.origin.x + design.x * box.size.width / designSize_.width,
            box.origin.y + box.size.height - design.y * box.size.height / designSize_.height};
}

// --- Scenes -----------------------------------------------------------------------------

void Director::runScene(std::unique_ptr<Scene> scene) {
    if (!scene) return;
    if (running_) {
        replaceScene(std::move(scene));
        return;
    }
    running_ = std::move(scene);
    running_->enterRecursive();
}

void Director::replaceScene(std::unique_ptr<Scene> scene, float fadeSeconds, Color3B color) {
    if (!scene) return;
    // A fade still going is cut short: its old scene is already stopped.
    if (outgoing_) deferDestroy(std::move(outgoing_));
    fadeTotal_ = 0.f;
    fadeElapsed_ = 0.f;

    // The old scene usually asked for this from inside one of its own handlers, so it is
    // stopped now and destroyed later.
    std::unique_ptr<Scene> old = std::move(running_);
    if (old) {
        old->exitRecursive();
        old->cleanupRecursive();
    }
    running_ = std::move(scene);
    running_->enterRecursive();

    if (fadeSeconds > 0.f) {
        outgoing_ = std::move(old);
        fadeTotal_ = fadeSeconds;
        fadeColor_ = color;
    } else if (old) {
        deferDestroy(std::move(old));
    }
}

void Director::finishTransition() {
    fadeTotal_ = 0.f;
    fadeElapsed_ = 0.f;
    if (outgoing_) deferDestroy(std::move(outgoing_));
}

// --- Loop -------------------------------------------------------------------------------

void Director::stepFrame(float dt) {
    if (!animating_) return;
    ++frames_;
    totalTime_ += dt;

    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        tasksInFlight_.swap(tasks_);
    }
    for (std::size_t i = 0; i < tasksInFlight_.size(); ++i) {
        if (tasksInFlight_[i]) tasksInFlight_[i]();
    }
    tasksInFlight_.clear();

    // Touches queued by a handler below wait for the next frame.
    touchesInFlight_.swap(queuedTouches_);
    for (const QueuedTouch& t : touchesInFlight_) {
        // The incoming scene of a fade gets no touches until the fade is over.
        if (isInTransition()) break;
        touches_.dispatch(running_.get(), t.phase, t.design);
    }
    touchesInFlight_.clear();

    actions_.update(dt);
    scheduler_.tickUpdates(dt);
    scheduler_.tickTimers(dt);
    // The storage's turn on the game's thread: a failed save tried again, a word for the player.
    Storage::current().frame(frames_);

    if (renderer_) drawScene(*renderer_);

    if (isInTransition()) {
        fadeElapsed_ += dt;
        // Summed float frame times fall a hair short of round durations.
        if (fadeElapsed_ + 1e-5f >= fadeTotal_) finishTransition();
    }

    destroyDeferred();
}

void Director::drawScene(Renderer& renderer) {
    renderer.beginFrame(designSize_);
    const Affine identity;
    if (isInTransition()) {
        float half = fadeTotal_ * 0.5f;
        bool firstHalf = fadeElapsed_ < half;
        Scene* shown = firstHalf ? outgoing_.get() : running_.get();
        if (shown) shown->visit(renderer, identity, 255);
        float level = firstHalf ? fadeElapsed_ / half : (fadeTotal_ - fadeElapsed_) / half;
        level = std::clamp(level, 0.f, 1.f);
        Color4B veil{fadeColor_.r, fadeColor_.g, fadeColor_.b,
                     static_cast<uint8_t>(std::lround(level * 255.f))};
        Quad screen{Vec2{0.f, 0.f}, Vec2{designSize_.width, 0.f},
                    Vec2{designSize_.width, designSize_.height}, Vec2{0.f, designSize_.height}};
        renderer.fillQuad(screen, veil);
    } else if (running_) {
        running_->visit(renderer, identity, 255);
    }
    renderer.endFrame();
}

// --- Input and threads ------------------------------------------------------------------

void Director::queueTouch(TouchPhase phase, Vec2 viewPixels) {
    queueDesignTouch(phase, viewToDesign(viewPixels));
}

void Director::queueDesignTouch(TouchPhase phase, Vec2 design) {
    if (touchObserver_) touchObserver_(phase, design);
    queuedTouches_.push_back({phase, design});
}

namespace {

// The last node in drawing order (so the front-most) that closes on Escape and can be seen
// and touched: it and its ancestors visible, its box not empty (a button still growing in
// from scale 0 cannot be pressed yet).
const Node* frontEscapeTarget(const Node& node, const Node* found) {
    if (!node.isVisible()) return found;
    if (node.closesOnEscape()) {
        const Rect box = node.getBoundingBox();
        if (box.size.width > 0.f && box.size.height > 0.f) found = &node;
    }
    for (const Node* child : node.drawOrder()) found = frontEscapeTarget(*child, found);
    return found;
}

}  // namespace

bool Director::pressEscape() {
    if (!running_ || isInTransition()) return false;
    const Node* target = frontEscapeTarget(*running_, nullptr);
    if (!target) return false;
    const Vec2 at = target->getParent()
                        ? target->getParent()->convertToWorldSpace(target->getPosition())
                        : target->getPosition();
    queueDesignTouch(TouchPhase::Began, at);
    queueDesignTouch(TouchPhase::Ended, at);
    return true;
}

void Director::runOnMainThread(std::function<void()> task) {
    if (!task) return;
    std::lock_guard<std::mutex> lock(tasksMutex_);
    tasks_.push_back(std::move(task));
}

void Director::deferDestroy(std::unique_ptr<Node> node) {
    if (node) graveyard_.push_back(std::move(node));
}

void Director::destroyDeferred() {
    // A destructor may remove further nodes; keep going until nothing is left.
    while (!graveyard_.empty()) {
        dying_.swap(graveyard_);
        for (std::size_t i = 0; i < dying_.size(); ++i) dying_[i].reset();
        dying_.clear();
    }
}

}  // namespace engine
