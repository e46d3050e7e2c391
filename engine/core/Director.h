// The director: owns the running scene, the frame loop and the engine's managers.
//
// One frame, in this order: run main-thread tasks and deliver queued input, run actions,
// per-frame updates, timers, draw, then destroy the nodes removed during the frame.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/ActionManager.h"
#include "engine/core/Geometry.h"
#include "engine/core/Node.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Touch.h"

namespace engine {

class Renderer;

class Director {
public:
    /// The running runtime's director.
    static Director& instance();
    /// False while no runtime has a director (none built yet, or its runtime has gone).
    static bool alive();

    /// Back to a fresh engine: scenes destroyed, managers cleared, sizes to 1024 x 768,
    /// animation on, frame counters at 0. Tests and hosts call it before booting a game.
    void reset();

    // --- View and design resolution -----------------------------------------------------
    /// The window in view pixels.
    void setWindowSize(Size pixels);
    /// The view the game lives in, in pixels: the whole window, or with a letterbox the box
    /// inside it (so a tall desktop window still offers the game a landscape view).
    Size getWindowSize() const { return getViewBox().size; }
    /// The whole window, bars included.
    Size getWindowPixels() const { return windowSize_; }
    /// `aspect` (width / height) > 0: the view is the largest box of that shape centred in the
    /// window, with even bars where the shapes differ; touches map through the same box. 0 (the
    /// phone's way) gives the game the whole window.
    void setLetterbox(float aspect) { letterboxAspect_ = aspect; }
    bool isLetterboxed() const { return letterboxAspect_ > 0.f; }
    /// Where the view lies in the window, in pixels from the top-left corner.
    Rect getViewBox() const;
    /// Exact fit: each axis of the design area is stretched to the view independently.
    void setDesignResolution(Size design);
    Size getDesignSize() const { return designSize_; }
    Size getVisibleSize() const { return designSize_; }
    Vec2 getVisibleOrigin() const { return {}; }
    /// View pixels (origin top-left) to design units (origin bottom-left).
    Vec2 viewToDesign(Vec2 viewPixels) const;
    Vec2 designToView(Vec2 design) const;

    // --- Scenes -------------------------------------------------------------------------
    void runScene(std::unique_ptr<Scene> scene);
    /// Replaces the running scene; with `fadeSeconds` > 0 through a fade via `color`. The new
    /// scene runs from the start of the fade but gets touches only when it has ended; the old
    /// one stops at the start and is destroyed at the end.
    void replaceScene(std::unique_ptr<Scene> scene, float fadeSeconds = 0.f,
                      Color3B color = {0, 0, 0});
    Scene* getRunningScene() const { return running_.get(); }
    bool isInTransition() const { return fadeTotal_ > 0.f; }

    // --- Loop ---------------------------------------------------------------------------
    void setFrameInterval(float seconds) { frameInterval_ = seconds; }
    float getFrameInterval() const { return frameInterval_; }
    /// Stops the render loop: frames do nothing until startAnimation.
    void stopAnimation() { animating_ = false; }
    void startAnimation() { animating_ = true; }
    bool isAnimating() const { return animating_; }

    /// Runs one frame of `dt` seconds (does nothing while the loop is stopped).
    void stepFrame(float dt);
    uint64_t getFrameCount() const { return frames_; }
    /// Simulated seconds run so far.
    double getTotalTime() const { return totalTime_; }

    /// Drawing target; null draws nothing.
    void setRenderer(Renderer* renderer) { renderer_ = renderer; }
    Renderer* getRenderer() const { return renderer_; }
    /// Draws the current scene (and a fade in progress) into `renderer` now.
    void drawScene(Renderer& renderer);

    // --- Input and threads --------------------------------------------------------------
    /// Queues a touch in view pixels; delivered at the start of the next frame.
    void queueTouch(TouchPhase phase, Vec2 viewPixels);
    /// Same, in design units.
    void queueDesignTouch(TouchPhase phase, Vec2 design);
    /// Sees every touch as it is queued, in design units (a session being recorded); null for
    /// none. reset() removes it.
    void setTouchObserver(std::function<void(TouchPhase, Vec2)> observer) {
        touchObserver_ = std::move(observer);
    }
    /// The Esc key: a tap, next frame, on the front-most visible node marked to close on
    /// Escape (a popup's close button), so it does what that button does. False, and
    /// nothing queued, when there is none.
    bool pressEscape();
    /// Runs `task` on the main thread at the start of the next frame. Safe from any thread.
    void runOnMainThread(std::function<void()> task);

    Scheduler& getScheduler() { return scheduler_; }
    ActionManager& getActionManager() { return actions_; }
    TouchDispatcher& getTouchDispatcher() { return touches_; }

    /// Keeps a removed node alive until the end of the frame.
    void deferDestroy(std::unique_ptr<Node> node);

    ~Director();
    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

private:
    friend class Runtime;  // the one owner
    Director();
    void destroyDeferred();
    void finishTransition();

    Size windowSize_{1024, 768};
    float letterboxAspect_ = 0.f;
    Size designSize_{1024, 768};
    std::unique_ptr<Scene> running_;
    std::unique_ptr<Scene> outgoing_;
    float fadeTotal_ = 0.f;
    float fadeElapsed_ = 0.f;
    Color3B fadeColor_;
    float frameInterval_ = 1.f / 60.f;
    bool animating_ = true;
    uint64_t frames_ = 0;
    double totalTime_ = 0.0;
    Renderer* renderer_ = nullptr;

    struct QueuedTouch {
        TouchPhase phase;
        Vec2 design;
    };
    std::vector<QueuedTouch> queuedTouches_;
    std::function<void(TouchPhase, Vec2)> touchObserver_;
    std::mutex tasksMutex_;
    std::vector<std::function<void()>> tasks_;
    std::vector<std::unique_ptr<Node>> graveyard_;
    // Swapped with the queues above each frame so that the buffers are reused.
    std::vector<QueuedTouch> touchesInFlight_;
    std::vector<std::function<void()>> tasksInFlight_;
    std::vector<std::unique_ptr<Node>> dying_;

    Scheduler scheduler_;
    ActionManager actions_;
    TouchDispatcher touches_;
};

}  // namespace engine
