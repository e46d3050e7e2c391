// Shared set-up for the engine suites: a fresh headless engine with a running scene.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/core/Node.h"
#include "engine/core/Renderer.h"
#include "engine/core/Runtime.h"

namespace enginetest {

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        auto s = engine::Scene::create();
        scene = s.get();
        director().runScene(std::move(s));
    }
    static engine::Director& director() { return engine::Director::instance(); }

    /// A plain node with a content size, standing in for a picture.
    engine::Node* addBox(engine::Node* parent, engine::Size size, engine::Vec2 position,
                         int z = 0) {
        auto n = engine::Node::create();
        n->setContentSize(size);
        n->setPosition(position);
        return parent->addChild(std::move(n), z);
    }

    engine::Runtime engine;  // each test's own, as each session's
    engine::HeadlessRuntime runtime;
    engine::Scene* scene = nullptr;
};

/// A node that reports its destruction, to show when a removed node really goes.
class Probe : public engine::Node {
public:
    explicit Probe(bool* destroyed) : destroyed_(destroyed) {}
    ~Probe() override {
        if (destroyed_) *destroyed_ = true;
    }

private:
    bool* destroyed_;
};

/// A node whose draw call is logged by name with the opacity it was drawn with.
class Drawn : public engine::Node {
public:
    Drawn(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    void draw(engine::Renderer&, const engine::Affine& world, uint8_t opacity) override {
        log_->push_back(name_);
        lastWorld = world;
        lastOpacity = opacity;
    }
    engine::Affine lastWorld;
    uint8_t lastOpacity = 0;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

/// Keeps what the director draws: frames begun and full-screen fills.
class RecordingRenderer : public engine::Renderer {
public:
    void beginFrame(engine::Size) override { ++frames; }
    void drawTexturedQuad(const std::string&, const engine::Quad&, engine::UvRect,
                          engine::Color4B) override {}
    void fillQuad(const engine::Quad& corners, engine::Color4B color) override {
        fills.push_back({corners, color});
    }
    void drawText(const engine::TextRun&, const engine::Quad&, engine::Color4B) override {}
    void endFrame() override {}

    struct Fill {
        engine::Quad corners;
        engine::Color4B color;
    };
    int frames = 0;
    std::vector<Fill> fills;
};

}  // namespace enginetest
