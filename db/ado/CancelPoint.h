#pragma once
// What a Cancel from another thread reaches besides the statements of a connection that is
// already open: work that starts something a Cancel must end (a connect under way) registers it at
// the cancel point of the call it runs in. The point of the call running on a thread is found
// from that thread, so that a connection made deep inside a call (a fresh one for a connect)
// registers itself without every caller in between handing the point down.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace ado {

class CancelPoint {
public:
    CancelPoint();
    CancelPoint(const CancelPoint&) = delete;
    CancelPoint& operator=(const CancelPoint&) = delete;

    // From any thread: runs every target registered now, and each one registered from now on
    // until Reset, at once.
    void Cancel() noexcept;
    // A new call starts: the Cancels that came so far are forgotten.
    void Reset() noexcept;
    bool Cancelled() const noexcept;

    // Registers target (it must not throw, and may run on any thread) until the handle is
    // dropped; after a Cancel it runs at once, before this returns.
    [[nodiscard]] std::shared_ptr<void> Register(std::function<void()> target);

    // Work that goes on after its call gave up on it (a connect that a Cancel ended for its
    // caller while the library still waits for the server) holds one of these until it ends.
    [[nodiscard]] std::shared_ptr<void> Straggle();
    // Waits until no such work is left, or until deadline; true when none is left.
    bool WaitForStragglers(std::chrono::steady_clock::time_point deadline) const;

    // The point of the call running on this thread; none outside a call.
    static CancelPoint* Current() noexcept;
    // Makes a point the current one of this thread while it lives (the worker around each call).
    class Scope {
    public:
        explicit Scope(CancelPoint* point) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CancelPoint* previous_;
    };

private:
    // Shared with the handles, which may outlive the point (a straggler ends after shut-down).
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace ado
