/*
 * Keeps a locked table of callbacks that a Cancel from another thread runs, together with a count
 * of work that outlives its call. Cancel and Register both touch the flag and the table under one
 * lock, so a target registered around a Cancel is run by one of the two. The handles hold the
 * State themselves, so dropping one after the point is gone still works.
 */
#include "db/ado/CancelPoint.h"

#include <condition_variable>
#include <vector>

namespace ado {

struct CancelPoint::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool cancelled = false;
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::function<void()>> targets;
    int stragglers = 0;
};

namespace {

thread_local CancelPoint* t_current = nullptr;

}  // namespace

CancelPoint::CancelPoint() : state_(std::make_shared<State>()) {}

void CancelPoint::Cancel() noexcept {
    // Copies are run, so a target may still run just after its handle was dropped: it must own
    // what it uses.
    std::vector<std::function<void()>> targets;
    {
        const std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        for (const auto& [id, target] : state_->targets) targets.push_back(target);
    }
    // Outside the lock: a target may take locks of its own that a registering thread holds.
    for (const std::function<void()>& target : targets) target();
}

void CancelPoint::Reset() noexcept {
    const std::lock_guard lock(state_->mutex);
    state_->cancelled = false;
}

bool CancelPoint::Cancelled() const noexcept {
    const std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

std::shared_ptr<void> CancelPoint::Register(std::function<void()> target) {
    std::uint64_t id = 0;
    bool cancelled = false;
    {
        const std::lock_guard lock(state_->mutex);
        id = state_->next++;
        state_->targets.emplace(id, target);
        cancelled = state_->cancelled;
    }
    if (cancelled) target();
    // A shared_ptr calls its deleter even for a null pointer, so the handle tests false and still
    // unregisters its target.
    return std::shared_ptr<void>(nullptr, [state = state_, id](void*) {
        const std::lock_guard lock(state->mutex);
        state->targets.erase(id);
    });
}

std::shared_ptr<void> CancelPoint::Straggle() {
    {
        const std::lock_guard lock(state_->mutex);
        ++state_->stragglers;
    }
    return std::shared_ptr<void>(nullptr, [state = state_](void*) {
        const std::lock_guard lock(state->mutex);
        --state->stragglers;
        state->changed.notify_all();
    });
}

bool CancelPoint::WaitForStragglers(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(state_->mutex);
    // At the deadline the predicate is tested once more, and that result is returned.
    return state_->changed.wait_until(lock, deadline, [this] { return state_->stragglers == 0; });
}

CancelPoint* CancelPoint::Current() noexcept { return t_current; }

CancelPoint::Scope::Scope(CancelPoint* point) noexcept : previous_(t_current) { t_current = point; }

CancelPoint::Scope::~Scope() { t_current = previous_; }

}  // namespace ado
