#pragma once
// The application object: runs the main viewer window modally; the program lives as long as it.

#include "app/Preselection.h"

#include <optional>

class CViewerApp {
public:
    // Runs the whole program and gives the process's exit code: 0, or the code of a quit request
    // (1 when the platform runtime could not start). A preselection is applied before the window
    // is shown.
    int InitInstance(const std::optional<Preselection>& preselection = std::nullopt);
};
