// Runs every started action once per frame, in the order they were started.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/Action.h"

namespace engine {

class ActionManager {
public:
    ActionManager();
    ~ActionManager();

    Action* add(std::unique_ptr<Action> action, Node* target);
    void remove(Action* action);
    void removeByTag(Node* target, int tag);
    void removeAll(Node* target);
    Action* getByTag(const Node* target, int tag) const;
    std::size_t runningCount(const Node* target) const;

    /// Advances the actions of running, unpaused nodes. Actions may start or stop actions,
    /// and remove nodes, while this runs.
    void update(float dt);

    /// Pauses every node that has at least one running action and returns exactly those.
    std::vector<Node*> pauseAllRunningActions();
    /// Resumes the given nodes (those returned by pauseAllRunningActions).
    void resume(const std::vector<Node*>& nodes);

    /// Drops everything (director reset).
    void clear();

private:
    struct Entry {
        std::unique_ptr<Action> action;
        Node* target = nullptr;
        bool dead = false;
        bool suspended = false;
    };
    void compact();

    // Entries are held by value and both lists keep their capacity, so starting and ending
    // actions allocates nothing once the busiest frame so far has been seen. Starting an action
    // may move entries_: hold no reference to an entry across a call into an action.
    std::vector<Entry> entries_;
    std::vector<Node*> suspended_;
    std::vector<std::unique_ptr<Action>> sweep_;
    bool updating_ = false;
    bool hasDead_ = false;
};

}  // namespace engine
