#pragma once
// The one file chooser of the program's "open" commands, with its fixed filter lists. It opens at
// the root folder the first time in a run and where it was last left afterwards.

#include <QString>
#include <QStringList>

class QWidget;

enum class FileFilter { Media, Text };

// The filter entries as the chooser shows them: description, then the patterns in Qt's form.
QStringList FilterEntries(FileFilter filter);

// True when the user chose an existing file; *path then holds its full path.
bool PickExternalFile(QString* path, QWidget* owner, FileFilter filter);

// Forgets the folder of the last choice, as at the start of a run (for tests).
void ResetExternalFilePicker();
