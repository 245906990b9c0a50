#pragma once
// The first picture of a clip, for a thumbnail: from any thread, without the player. The clip is
// prerolled in a pipeline of its own (video only, sound left out) and its first frame brought to
// box with its proportions kept.

#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>

struct FirstFrameResult {
    QImage frame;  // null when there is none
    bool hasVideo = false;
    bool unsupported = false;  // no decoder for it
    qint64 durationMs = 0;     // 0 when unknown
};

// Waits at most `bound` for the preroll; `stop`, when given and set, ends the wait early.
FirstFrameResult GrabFirstFrame(const QString& absolutePath, QSize box, std::chrono::milliseconds bound,
                                const std::atomic<bool>* stop = nullptr);
