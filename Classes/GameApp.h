// The application object: one per process. The host creates it (GameApp::create) and then
// calls, in this order: surfaceAttributes() while it configures its drawing surface,
// applicationDidFinishLaunching() once the engine can show the first scene, and the
// background / foreground hooks whenever the application leaves and comes back.
//
// Before start-up the host sets the window size on the Director (the device's frame size in
// pixels) and installs its HostBridge (setHostBridge) and its services (services::set*).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Node.h"

class GameApp {
public:
    /// The drawing surface the game asks for.
    struct SurfaceAttributes {
        int redBits = 8;
        int greenBits = 8;
        int blueBits = 8;
        int alphaBits = 8;
        int depthBits = 24;
        int stencilBits = 8;
        int multisamplingCount = 0;  ///< 0: no multisampling
    };

    /// A key the first start writes, in the order it is written.
    struct FirstRunDefault {
        const char* key;
        enum class Type { Bool, Int, Float } type;
        float value;
    };

    static constexpr const char* kViewName = "Pellacord";
    static constexpr float kFrameInterval = 1.0f / 60.0f;
    static constexpr float kShapeInset = 122.0f;
    static constexpr int kBeeLevels = 30;
    static constexpr FirstRunDefault kFirstRunDefaults[] = {
        {"IasAppLoadeFirstTime", FirstRunDefault::Type::Bool, 1.0f},
        {"maxBeeCanMove", FirstRunDefault::Type::Int, 0.0f},
        {"beeMoveCount", FirstRunDefault::Type::Int, 0.0f},
        {"whichLavel", FirstRunDefault::Type::Int, 1.0f},
        {"layerSpeed", FirstRunDefault::Type::Float, 1.0f},
    };

    using SceneFactory = std::function<std::unique_ptr<engine::Scene>()>;
    using ViewFactory = std::function<void(const std::string& viewName)>;

    /// Makes the process's one GameApp, destroying any earlier one (a reload of the game).
    static GameApp& create();
    /// The current GameApp, or null before create().
    static GameApp* instance();
    /// Destroys the current GameApp (tests; a host unloading the game).
    static void destroy();

    GameApp();
    ~GameApp();
    GameApp(const GameApp&) = delete;
    GameApp& operator=(const GameApp&) = delete;

    SurfaceAttributes surfaceAttributes() const { return {}; }

    /// The start-up sequence; always true.
    bool applicationDidFinishLaunching();
    /// Stops the render loop; nothing is saved, the music keeps its state.
    void applicationDidEnterBackground();
    /// Restarts the render loop.
    void applicationWillEnterForeground();

    /// A host that already owns its render view says so; otherwise start-up asks the view
    /// factory for one named kViewName.
    void setRenderViewReady(bool ready) { renderViewReady_ = ready; }
    bool isRenderViewReady() const { return renderViewReady_; }
    void setRenderViewFactory(ViewFactory factory) { viewFactory_ = std::move(factory); }

    /// The first scene start-up runs: the splash, unless a host or test names another.
    void setFirstScene(SceneFactory factory) { firstScene_ = std::move(factory); }

private:
    void writeFirstRunDefaults();
    void setSearchPaths();

    bool renderViewReady_ = false;
    ViewFactory viewFactory_;
    SceneFactory firstScene_;
};
