// What every scene and popup shares: how it is made, and how its one touch listener is bound.
#pragma once

#include <memory>

#include "engine/core/Node.h"
#include "engine/core/Touch.h"

/// A layer that has run its set-up; null when the base layer failed to initialise.
template <class T>
std::unique_ptr<T> createInitialised() {
    auto layer = std::make_unique<T>();
    if (!layer->init()) return nullptr;
    return layer;
}

/// `T::create()` in a scene of its own.
template <class T>
std::unique_ptr<engine::Scene> sceneWith() {
    auto scene = engine::Scene::create();
    if (auto layer = T::create()) scene->addChild(std::move(layer));
    return scene;
}

/// Binds the layer's touch-began, -moved and -ended handlers (and -cancelled, where it has one)
/// to one listener with scene-graph priority.
template <class T>
engine::TouchListener* bindTouchHandlers(T* layer, bool swallowTouches = false) {
    auto listener = engine::TouchListener::create();
    listener->swallowTouches = swallowTouches;
    listener->onBegan = [layer](const engine::Touch& t) { return layer->onTouchBegan(t); };
    listener->onMoved = [layer](const engine::Touch& t) { layer->onTouchMoved(t); };
    listener->onEnded = [layer](const engine::Touch& t) { layer->onTouchEnded(t); };
    if constexpr (requires(const engine::Touch& t) { layer->onTouchCancelled(t); }) {
        listener->onCancelled = [layer](const engine::Touch& t) { layer->onTouchCancelled(t); };
    }
    return layer->addTouchListener(std::move(listener));
}
