#pragma once
// The one seam through which every window of the program runs modally. The program runs the
// real modal loop; tests install a runner that drives the dialog (fills its controls, presses its
// buttons) and hands back its result without a modal loop.

#include <QDialog>
#include <functional>

using ModalRunner = std::function<int(QDialog& dialog)>;

// Runs the dialog modally (exec()) or through the installed runner. A runner that leaves the
// dialog unfinished gives Rejected.
int RunModal(QDialog& dialog);

// Installs a runner; an empty one restores the real modal loop. Returns the previous runner.
ModalRunner SetModalRunner(ModalRunner runner);
