// Per-frame updates and keyed timers of nodes. Nodes reach it through Node::schedule*;
// the director ticks it once per frame (updates first, then timers).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Node.h"

namespace engine {

class Scheduler {
public:
    Scheduler();
    ~Scheduler();

    void scheduleUpdate(Node* node);
    void unscheduleUpdate(Node* node);

    void schedule(Node* node, const std::string& key, TimerCallback callback, float interval,
                  TimerOptions options);
    void unschedule(Node* node, const std::string& key);
    bool isScheduled(const Node* node, const std::string& key) const;
    /// Removes the node's timers and its per-frame update.
    void unscheduleAll(Node* node);

    /// Calls update(dt) on every scheduled, running, unpaused node, in scheduling order.
    void tickUpdates(float dt);
    /// Advances timers of running, unpaused nodes; a timer whose interval is shorter than
    /// the frame fires at most once per frame.
    void tickTimers(float dt);

    void clear();

private:
    struct Timer;
    void compact();

    std::vector<Node*> updates_;
    std::vector<std::unique_ptr<Timer>> timers_;
    std::vector<std::unique_ptr<Timer>> sweep_;
    bool ticking_ = false;
    bool hasDead_ = false;
};

}  // namespace engine
