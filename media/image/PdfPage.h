#pragma once

#include <QImage>
#include <QString>

// The first page of a PDF document, rendered through QtPdf at 96 dots per inch (smaller when a side
// would be longer than 2048 pixels) on a white ground. Null image and *why on
// failure; *unsupported set when the document is locked by a password or uses a security scheme
// QtPdf cannot open (as opposed to a damaged file).
// With a shownSize the page is drawn straight at the size it is shown at (ShownPictureSize).
QImage LoadPdfFirstPage(const QString& path, QSize shownSize, QString* why = nullptr, bool* unsupported = nullptr);
