#pragma once
// Makes the thumbnails of a column's records off the user-interface thread. The loader has a
// database connection of its own, on a thread of its own, so that the main window's session is
// never busy with thumbnails and its Next and Prev never wait behind them: that thread alone
// opens the connection, opens the table and reads the values, through the same piece reader the
// record display uses (ReadMediaValue), into files of the loader's own temp folder. A few decode
// threads make the pictures; the results come back to the loader's thread by queued calls.
//
// The window says which records it wants, in the order they came into view; what it no longer
// wants is taken off the queue, and a picture read for a record that has since scrolled away is
// dropped before it is decoded. A value larger than the limit is not read unless Force asks for it.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include "db/LinkSecurity.h"

#include <cstdint>
#include <memory>
#include <vector>

// Where the records come from: the main window's server, login and choice, copied.
struct ThumbnailSource {
    std::int32_t kind = 0;  // ServerKind
    QString server;
    std::int32_t integrated = 0;
    QString login;
    QString password;
    LinkSecurity link;  // as the main window's connection was made
    QString database;
    QString table;
    QString column;
    std::int32_t mediaKind = 0;
};

struct Thumbnail {
    QImage picture;   // null: the record shows an icon
    QString format;   // "JPG", "WAV", "PDF", "text", "RTF"; empty when unknown
    qint64 size = 0;  // bytes of the value
    QString note;     // what else the icon says ("empty", "too large: click to show", "2:31")
    bool overLimit = false;
    // Bytes the thumbnail holds, for the cache's bound.
    qint64 Cost() const { return picture.sizeInBytes() + 256; }
};

class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // box: device pixels a thumbnail may take; valueLimit: the largest value read unasked.
    ThumbnailLoader(ThumbnailSource source, QSize box, qint64 valueLimit, QObject* parent = nullptr);
    // Stops the threads: the one read under way is cancelled and every queued one dropped.
    ~ThumbnailLoader() override;

    // The records (0-based positions) the window shows and has no thumbnail of, in the order to
    // make them. Those left out are cancelled.
    void SetWanted(const std::vector<qint64>& records);
    // Reads that record even when its value is over the limit (the user clicked it).
    void Force(qint64 record);
    // While held, no new read starts: a caller can set its wanted list up in steps first.
    void HoldReads(bool hold);

signals:
    // The table is open with count records, or failure says why it is not.
    void Opened(qint64 count, const QString& failure);
    void Made(qint64 record, const Thumbnail& thumbnail);

public:
    // Shared with the threads, which may outlive the loader by their last call.
    struct State;

private:
    std::shared_ptr<State> state_;
};
