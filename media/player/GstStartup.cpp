/*
 * Starts GStreamer on a separate thread and hands the outcome to other threads once finished_ is
 * set.
 */
#include "media/player/GstStartup.h"

#include <gst/gst.h>

GstStartup::GstStartup(std::function<void()> finished)
    : thread_([this, finished = std::move(finished)] {
          GError* error = nullptr;
          started_ = gst_init_check(nullptr, nullptr, &error);
          if (!started_) why_ = QString::fromUtf8(error ? error->message : "GStreamer could not start");
          if (error) g_error_free(error);
          // Stored after started_ and why_, so a reader that sees true may read both, and before
          // the callback, so a woken waiter finds it set.
          finished_.store(true, std::memory_order_release);
          if (finished) finished();
      }) {}

GstStartup::~GstStartup() {
    if (thread_.joinable()) thread_.join();
}

bool GstStartup::Started(QString* why) const {
    if (!Finished()) {
        if (why) *why = QStringLiteral("GStreamer is still starting");
        return false;
    }
    if (!started_ && why) *why = why_;
    return started_;
}
