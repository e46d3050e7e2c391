// Runs started actions once per frame. Entries are only marked dead while the manager is
// stepping, so an action may stop itself, its node's actions or its node mid-step; they are
// swept out after the pass.
#include "engine/core/ActionManager.h"

#include <algorithm>

namespace engine {

ActionManager::ActionManager() = default;
ActionManager::~ActionManager() = default;

Action* ActionManager::add(std::unique_ptr<Action> action, Node* target) {
    if (!action || !target) return nullptr;
    Action* raw = action.get();
    const bool suspended =
        std::find(suspended_.begin(), suspended_.end(), target) != suspended_.end();
    entries_.push_back(Entry{std::move(action), target, false, suspended});
    raw->start(target);
    return raw;
}

void ActionManager::remove(Action* action) {
    if (!action) return;
    for (auto& e : entries_) {
        if (!e.dead && e.action.get() == action) {
            e.dead = true;
            hasDead_ = true;
            if (e.action->getTarget()) e.action->stop();
            break;
        }
    }
    if (!updating_) compact();
}

void ActionManager::removeByTag(Node* target, int tag) {
    for (auto& e : entries_) {
        if (!e.dead && e.target == target && e.action->getTag() == tag) {
            e.dead = true;
            hasDead_ = true;
            if (e.action->getTarget()) e.action->stop();
            break;
        }
    }
    if (!updating_) compact();
}

void ActionManager::removeAll(Node* target) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (!e.dead && e.target == target) {
            e.dead = true;
            hasDead_ = true;
            if (e.action->getTarget()) e.action->stop();
        }
    }
    std::erase(suspended_, target);
    if (!updating_) compact();
}

Action* ActionManager::getByTag(const Node* target, int tag) const {
    for (const auto& e : entries_) {
        if (!e.dead && e.target == target && e.action->getTag() == tag) return e.action.get();
    }
    return nullptr;
}

std::size_t ActionManager::runningCount(const Node* target) const {
    std::size_t n = 0;
    for (const auto& e : entries_) {
        if (!e.dead && e.target == target && !e.action->isDone()) ++n;
    }
    return n;
}

void ActionManager::update(float dt) {
    if (updating_) return;
    updating_ = true;
    // Actions started during this pass wait for the next frame.
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (entries_[i].dead || entries_[i].suspended) continue;
        Node* target = entries_[i].target;
        if (!target->isRunning() || target->isPaused()) continue;
        entries_[i].action->step(dt);
        Entry& e = entries_[i];  // the step may have started actions and moved the entries
        if (!e.dead && e.action->isDone()) {
            e.dead = true;
            hasDead_ = true;
            if (e.action->getTarget()) e.action->stop();
        }
    }
    updating_ = false;
    compact();
}

std::vector<Node*> ActionManager::pauseAllRunningActions() {
    std::vector<Node*> paused;
    for (auto& e : entries_) {
        if (e.dead || e.suspended || e.action->isDone()) continue;
        Node* target = e.target;
        if (!target->isRunning() || target->isPaused()) continue;
        if (std::find(paused.begin(), paused.end(), target) == paused.end()) {
            paused.push_back(target);
        }
    }
    for (auto& e : entries_) {
        if (std::find(paused.begin(), paused.end(), e.target) != paused.end()) {
            e.suspended = true;
        }
    }
    suspended_.insert(suspended_.end(), paused.begin(), paused.end());
    return paused;
}

void ActionManager::resume(const std::vector<Node*>& nodes) {
    for (Node* n : nodes) {
        // Only pointers compared: a node destroyed since the pause is simply not found.
        if (std::find(suspended_.begin(), suspended_.end(), n) == suspended_.end()) continue;
        std::erase(suspended_, n);
        for (auto& e : entries_) {
            if (e.target == n) e.suspended = false;
        }
    }
}

void ActionManager::clear() {
    suspended_.clear();
    if (updating_) {
        for (auto& e : entries_) {
            e.dead = true;
        }
        hasDead_ = true;
        return;
    }
    entries_.clear();
    hasDead_ = false;
}

void ActionManager::compact() {
    if (!hasDead_) return;
    hasDead_ = false;
    // Dead entries are moved aside and destroyed only once entries_ is whole again: an
    // action's destructor may end a node's life, which calls back into this manager.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].dead) {
            sweep_.push_back(std::move(entries_[i].action));
        } else {
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
    for (std::size_t i = 0; i < sweep_.size(); ++i) sweep_[i].reset();
    sweep_.clear();
}

}  // namespace engine
