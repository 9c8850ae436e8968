#pragma once
// Runs a clean-up when the scope ends, unless dismissed: for the one-off clean-ups that
// have no owner class of their own.
#include <utility>

template <typename Action>
class ScopeGuard {
public:
    explicit ScopeGuard(Action action) : action_(std::move(action)) {}
    ~ScopeGuard() {
        if (active_) action_();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    void dismiss() { active_ = false; }

private:
    Action action_;
    bool active_ = true;
};

template <typename Action>
ScopeGuard<Action> onScopeExit(Action action) {
    return ScopeGuard<Action>(std::move(action));
}
