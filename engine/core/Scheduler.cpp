// Per-frame updates and keyed timers. As with actions, entries are only marked dead while
// a tick runs (a callback may unschedule or reschedule itself, or remove its node) and are
// swept out afterwards.
#include "engine/core/Scheduler.h"

#include <algorithm>

namespace engine {
namespace {
// See IntervalAction: summed frame times may fall short of an interval by a hair.
constexpr double kDueSlack = 1e-6;
}  // namespace

struct Scheduler::Timer {
    Node* node = nullptr;
    std::string key;
    TimerCallback callback;
    double interval = 0.0;
    // Seconds until the next call is due, counted from the last one (or from scheduling).
    double due = 0.0;
    double phase = 0.0;
    double sinceLastCall = 0.0;
    uint64_t maxCalls = 0;
    uint64_t calls = 0;
    bool dead = false;
};

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

void Scheduler::scheduleUpdate(Node* node) {
    if (!node) return;
    if (std::find(updates_.begin(), updates_.end(), node) != updates_.end()) return;
    updates_.push_back(node);
}

void Scheduler::unscheduleUpdate(Node* node) {
    auto it = std::find(updates_.begin(), updates_.end(), node);
    if (it == updates_.end()) return;
    if (ticking_) {
        *it = nullptr;
        hasDead_ = true;
    } else {
        updates_.erase(it);
    }
}

void Scheduler::schedule(Node* node, const std::string& key, TimerCallback callback, float interval,
                         TimerOptions options) {
    if (!node) return;
    // Rescheduling a key restarts it. The old timer is retired rather than overwritten: its
    // callback may be the one running right now.
    unschedule(node, key);
    auto t = std::make_unique<Timer>();
    t->node = node;
    t->key = key;
    t->callback = std::move(callback);
    t->interval = interval > 0.f ? interval : 0.0;
    t->due = options.firstDelay >= 0.f ? options.firstDelay : t->interval;
    t->maxCalls = options.maxCalls;
    timers_.push_back(std::move(t));
}

void Scheduler::unschedule(Node* node, const std::string& key) {
    for (auto& t : timers_) {
        if (!t->dead && t->node == node && t->key == key) {
            t->dead = true;
            hasDead_ = true;
        }
    }
    if (!ticking_) compact();
}

bool Scheduler::isScheduled(const Node* node, const std::string& key) const {
    for (const auto& t : timers_) {
        if (!t->dead && t->node == node && t->key == key) return true;
    }
    return false;
}

void Scheduler::unscheduleAll(Node* node) {
    unscheduleUpdate(node);
    for (auto& t : timers_) {
        if (!t->dead && t->node == node) {
            t->dead = true;
            hasDead_ = true;
        }
    }
    if (!ticking_) compact();
}

void Scheduler::tickUpdates(float dt) {
    if (ticking_) return;
    ticking_ = true;
    const std::size_t count = updates_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Node* n = updates_[i];
        if (!n || !n->isRunning() || n->isPaused()) continue;
        n->update(dt);
    }
    ticking_ = false;
    compact();
}

void Scheduler::tickTimers(float dt) {
    if (ticking_) return;
    ticking_ = true;
    // Timers scheduled by a callback start counting next frame.
    const std::size_t count = timers_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Timer& t = *timers_[i];
        if (t.dead || !t.node->isRunning() || t.node->isPaused()) continue;
        t.phase += dt;
        t.sinceLastCall += dt;
        if (t.phase + kDueSlack < t.due) continue;
        // The remainder is carried so that a timer keeps its rate on frames that do not
        // divide its interval; an interval shorter than a frame simply fires every frame.
        t.phase -= t.due;
        if (t.phase >= t.interval) t.phase = 0.0;
        t.due = t.interval;
        float elapsed = static_cast<float>(t.sinceLastCall);
        t.sinceLastCall = 0.0;
        ++t.calls;
        if (t.maxCalls != 0 && t.calls >= t.maxCalls) {
            t.dead = true;
            hasDead_ = true;
        }
        if (t.callback) t.callback(elapsed);
    }
    ticking_ = false;
    compact();
}

void Scheduler::clear() {
    if (ticking_) {
        for (auto& n : updates_) n = nullptr;
        for (auto& t : timers_) t->dead = true;
        hasDead_ = true;
        return;
    }
    updates_.clear();
    timers_.clear();
    hasDead_ = false;
}

void Scheduler::compact() {
    if (!hasDead_) return;
    hasDead_ = false;
    std::erase(updates_, nullptr);
    // Callbacks are destroyed after the list is whole again: their captures may own nodes.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        if (timers_[i]->dead) {
            sweep_.push_back(std::move(timers_[i]));
        } else {
            if (kept != i) timers_[kept] = std::move(timers_[i]);
            ++kept;
        }
    }
    timers_.resize(kept);
    for (std::size_t i = 0; i < sweep_.size(); ++i) sweep_[i].reset();
    sweep_.clear();
}

}  // namespace engine
