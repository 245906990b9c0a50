#pragma once
// The fuzz targets that lay out text or read pictures through Qt need a QGuiApplication; they run
// on the offscreen platform, as the GUI tests do.

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

inline void StartFuzzGui(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Kept for the life of the process: libFuzzer never returns to a point where it could go.
    static std::unique_ptr<QGuiApplication> application = std::make_unique<QGuiApplication>(*argc, *argv);
}
