#pragma once
// A stream of bytes that carries a field's content to and from files. Small content stays in
// memory; once it grows past SpillThreshold() it moves to a private file in the spill folder it
// was made with (its owner's temp folder), so a value of any size never sits whole in the
// process. Text goes in and out through a character set: "Unicode" (the default; UTF-16LE, marked
// with FF FE when written at the start), "ascii" (one byte per character, '?' for a character
// outside it) or "utf-8" (marked with EF BB BF).

#include "db/ado/Constants.h"
#include "platform/TempFolderRef.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class QFile;

namespace ado {

class TargetFile;

class Stream {
public:
    // spillFolder: where content past SpillThreshold() goes. No folder: such content fails with a COM
    // error rather than go anywhere else.
    explicit Stream(TempFolderRef spillFolder);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // An empty stream, positioned at 0. The arguments are ADO's and only the defaults are meaningful.
    void Open(long mode = adModeUnknown, long options = adOpenStreamUnspecified);
    long State() const { return open_ ? adStateOpen : adStateClosed; }
    // Drops the content and removes the spill file.
    void Close();

    long Type() const { return type_; }
    void SetType(long type);
    QString Charset() const { return charset_; }
    // "Unicode", "ascii", "us-ascii", "utf-8" (any case); another name raises a COM error.
    void SetCharset(const QString& charset);
    // The first character since Open that text written in "ascii" could not hold ('?' was written for
    // it), with the number of characters written as text before it; empty when there was none.
    struct Unfit {
        char32_t character = 0;
        qint64 before = 0;
    };
    std::optional<Unfit> FirstUnfit() const { return firstUnfit_; }

    // Writes at the position (overwriting, extending at the end); the position moves past them.
    void Write(const QByteArray& bytes);
    void Write(const char* data, qint64 size);
    // The text in the stream's character set; adWriteLine (1) adds CR LF.
    void WriteText(const QString& text, long options = adWriteChar);

    // The whole content from offset 0; adSaveCreateOverWrite (2) replaces a file, adSaveCreateNotExist
    // (1) refuses an existing one (a link counts as one). A link under the name is replaced, never
    // written through. The file is the user's alone (mode 0600): it carries record content. Throws on
    // failure; a failed save leaves no half-written file.
    void SaveToFile(const QString& path, long option = adSaveCreateNotExist);
    // Keeps the content from its first byte in a new file in the folder of path instead of memory
    // and the spill file, so that KeepAs can give it its final name without copying it: a file the
    // user saves (the permissions of the file it replaces, else 0666 less the umask). Only on an
    // empty stream; throws when the file cannot be made.
    void WriteBeside(const QString& path);
    // The content becomes the file at path, in the folder WriteBeside was given: adSaveCreateOverWrite
    // replaces a file, adSaveCreateNotExist refuses one. It is put on disk first, once. The stream
    // is empty after; on failure (thrown) nothing of the content is left in the folder.
    void KeepAs(const QString& path, long option = adSaveCreateNotExist);
    // The file beside the target (WriteBeside), still open and without its name, for the caller to
    // name (a FileBatch names many at once). The stream is empty after.
    std::unique_ptr<TargetFile> Park();

    // Replaces the content with the file's bytes and sets the position to 0.
    void LoadFromFile(const QString& path);

    qint64 Size() const;
    qint64 Position() const;
    // 0 to Size(); anything else raises a COM error.
    void SetPosition(qint64 position);
    // Up to count bytes from the position, never past the end; adReadAll (-1) reads the rest.
    QByteArray Read(qint64 count = adReadAll);
    // Up to count characters from the position. Unicode reads UTF-16LE units (a lone last byte is
    // taken as the low byte of a unit); a byte-order mark at offset 0 is skipped and not counted.
    QString ReadText(qint64 count = adReadAll);

    // True once the content lives in the spill file (for tests and benchmarks).
    bool IsSpilled() const;
    // Where content moves to a file; 4 MiB unless changed (tests lower it).
    static qint64 SpillThreshold();
    static void SetSpillThreshold(qint64 bytes);

private:
    enum class Encoding { Utf16Le, Ascii, Utf8 };
    void RequireOpen() const;
    void Spill();
    void ReadAt(qint64 offset, char* data, qint64 size) const;
    Encoding CharsetEncoding() const;

    TempFolderRef spillFolder_;
    bool open_ = false;
    long type_ = adTypeText;
    QString charset_ = QStringLiteral("Unicode");
    QByteArray memory_;
    std::unique_ptr<QFile> file_;
    std::unique_ptr<TargetFile> target_;  // the content's file beside its target (WriteBeside)
    qint64 size_ = 0;
    qint64 position_ = 0;
    qint64 textWritten_ = 0;  // characters, a surrogate pair counted once
    std::optional<Unfit> firstUnfit_;
};

}  // namespace ado
