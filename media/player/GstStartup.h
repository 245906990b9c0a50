#pragma once
// GStreamer's start-up, away from the thread that owns the player. gst_init reads the plugin
// registry, and on a user's first start scans every installed plugin to make it (a second or
// more): it runs on a thread of its own from the moment the player is made, so that no window
// waits for it. Still pictures never need it; the first clip waits for its end.

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

class GstStartup {
public:
    // finished is called once, on the start-up thread, when gst_init has returned.
    explicit GstStartup(std::function<void()> finished = {});
    // Waits for the start-up thread: gst_init cannot be stopped half-way.
    ~GstStartup();
    GstStartup(const GstStartup&) = delete;
    GstStartup& operator=(const GstStartup&) = delete;

    // Whether gst_init has returned. From any thread.
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Once Finished: whether GStreamer started; if not, *why says why.
    bool Started(QString* why = nullptr) const;

private:
    std::atomic<bool> finished_{false};
    bool started_ = false;  // written before finished_, read after it
    QString why_;
    std::thread thread_;  // last: it runs on the members above
};
