#pragma once
// Copies the media column of the current record into a temp file named by its content.

#include "platform/TempFolderRef.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class CRunLog;

namespace ado {
class Recordset;
class Stream;
}  // namespace ado

// Writes the column of the current record to "temp" + extension in tempFolder (the owner's): ".txt" for
// text, the sniffed extension for binary content. Results: negative with fileName empty when
// there is nothing to show (no records, empty or NULL value); 0 with fileName empty when the
// content's kind is unknown (no file is written); otherwise 0 with fileName the file's name
// relative to the temp folder. Text is written in ASCII when useAsciiCharset is set, else as
// UTF-16LE after FF FE. Database failures are raised as ComError.
std::int32_t ReadMediaField(CRunLog* log, const TempFolderRef& tempFolder, ado::Recordset& recordset, const QString& column,
                            std::int32_t mediaKind, QString& fileName, std::int32_t saveOption, std::int32_t useAsciiCharset);

// Text is never changed silently: where ASCII cannot hold a character of a text that is to be saved
// in ASCII, the text is saved in another form with the user's consent (UTF-8), or not at all.
struct NonAsciiCharacter {
    char32_t character = 0;
    qint64 position = 0;  // 1 for the text's first character; a surrogate pair is one character
};
// The first such character of the text in stream (written in the "ascii" character set); empty
// when it has none, the stream is closed or holds no text.
std::optional<NonAsciiCharacter> FirstNonAscii(const ado::Stream& stream);
// The character and its place for a message: "ü" (U+00FC) at character 3.
QString DescribeNonAscii(const NonAsciiCharacter& found);
// What such a text is saved in instead, when the user agrees: UTF-8, which keeps its ASCII as it is.
inline const QString kTextCharsetUtf8 = QStringLiteral("utf-8");

// The first half of ReadMediaField: the column of the current record read into stream (opened
// here; closed again when the result is negative) and extension set to ".txt" or the sniffed
// extension (left as it is when not empty). Nothing is written beside the stream's own spill file.
std::int32_t ReadMediaValue(CRunLog* log, ado::Recordset& recordset, const QString& column, std::int32_t mediaKind,
                            ado::Stream& stream, QString& extension, std::int32_t useAsciiCharset);
// The same with text written in the named character set (Stream::SetCharset; empty: Unicode).
std::int32_t ReadMediaValue(CRunLog* log, ado::Recordset& recordset, const QString& column, std::int32_t mediaKind,
                            ado::Stream& stream, QString& extension, const QString& charset);

// What SaveMediaField did.
struct SavedMediaField {
    std::int32_t result = 0;  // as ReadMediaField's: negative when there is nothing to save
    QString extension;        // ".txt", ".jpg", ...; empty when the content's kind is unknown
    QString path;             // the file written, empty when none was
    QString writeError;       // why the file could not be written; nothing of it is left then
    // Text to be saved in ASCII that ASCII cannot hold: its first such character. Nothing is written.
    std::optional<NonAsciiCharacter> nonAscii;
};

// Writes the column of the current record as ReadMediaField does, but straight into the folder
// of beside instead of through the temp folder: the content is written once, put on disk once
// and then named targetFor(extension), which must lie in that folder (a file there is replaced).
// Unknown content, text that ASCII cannot hold (when useAsciiCharset is set), a failure and a
// cancel leave nothing there. Database failures are raised as ComError.
SavedMediaField SaveMediaField(CRunLog* log, ado::Recordset& recordset, const QString& column, std::int32_t mediaKind,
                               std::int32_t useAsciiCharset, const QString& beside,
                               const std::function<QString(const QString& extension)>& targetFor);
