/*
 * Reads column values on one thread, decodes them on two others and posts the finished thumbnails
 * to the user-interface thread. Everything they share sits in a State held by shared_ptr, with one
 * mutex and one condition variable over its queues and sets. A record goes from queue to inFlight,
 * then either straight to Deliver or through a temp file and decodes to a decoder. It stays in
 * inFlight until it is delivered or dropped, which keeps SetWanted from queueing it twice.
 * Shut-down sets the stop flags, cancels the read and waits a bounded time for the running count
 * to reach zero.
 */
#include "views/ThumbnailLoader.h"

#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/MediaField.h"
#include "db/ado/Connection.h"
#include "db/ado/ConnectionText.h"
#include "db/ado/Recordset.h"
#include "db/ado/Stream.h"
#include "media/image/StillPicture.h"
#include "media/player/FirstFrame.h"
#include "platform/ComError.h"
#include "platform/InstanceTempFolder.h"
#include "platform/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace {

constexpr int kDecoders = 2;
// Values read and waiting for a decoder: each is a file in the temp folder until it is decoded.
constexpr std::size_t kMostWaitingDecodes = 4;
// How long a clip may take to show its first frame.
constexpr std::chrono::milliseconds kClipBound{5000};
// How long shut-down waits for a thread before leaving it to end on its own.
constexpr std::chrono::milliseconds kStopBound{2000};

// Matches exactly: the extension must come in lower case with its dot.
bool IsSoundExtension(const QString& extension) {
    static const QStringList sounds{".wav", ".mpa",  ".mp2",  ".mp3",  ".au",  ".aif",
                                    ".mid", ".midi", ".flac", ".opus", ".ogg", ".aac"};
    return sounds.contains(extension);
}

// Cuts the leading dot: ".jpg" gives "JPG".
QString FormatName(const QString& extension) { return extension.mid(1).toUpper(); }

// Rounds to the nearest second and pads the seconds to two digits: 151400 ms gives "2:31", 59600
// ms gives "1:00".
QString Length(qint64 ms) {
    const qint64 seconds = (ms + 500) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A value on its way from the reading thread to a decoder. A record of -1 means there is nothing
// to decode; whoever takes the job also has to remove its file.
struct DecodeJob {
    qint64 record = -1;
    QString file;
    QString extension;
    qint64 size = 0;
};

}  // namespace

struct ThumbnailLoader::State {
    ThumbnailSource source;
    QSize box;
    qint64 valueLimit = 0;
    std::unique_ptr<InstanceTempFolder> folder;
    QPointer<ThumbnailLoader> owner;  // read on the user-interface thread only

    std::mutex mutex;
    std::condition_variable changed;
    // Set once, under the mutex, and never cleared.
    bool stopping = false;
    bool held = false;
    std::deque<qint64> queue;             // to read, in order
    std::unordered_set<qint64> visible;   // what the window wants now
    std::unordered_set<qint64> inFlight;  // read or being read, not yet handed back
    // Records to read whatever their size; a mark is used up by the read that takes it.
    std::unordered_set<qint64> forced;
    std::deque<DecodeJob> decodes;
    std::shared_ptr<ado::Connection> connection;  // for Cancel from the window's thread
    qint64 reading = -1;
    bool readingForced = false;
    int running = 0;  // threads not yet ended
    std::condition_variable ended;
    // Says the same as stopping, but can be polled without the mutex, as the frame grabber does
    // through a pointer.
    std::atomic<bool> stop{false};

    // Hands a result to the window on its thread; nothing once the loader is gone.
    void Deliver(const std::shared_ptr<State>& self, qint64 record, Thumbnail thumbnail) {
        // The application object is the receiver because the loader may be gone by the time the
        // call runs. The captured State stays alive until then, and owner is tested on the same
        // thread that clears it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, record, thumbnail = std::move(thumbnail)] {
                {
                    // The record leaves inFlight before the signal, so a slot may ask for it again
                    // at once. The lock ends before the signal too: a slot that calls SetWanted
                    // takes this same mutex.
                    const std::lock_guard lock(self->mutex);
                    self->inFlight.erase(record);
                }
                if (self->owner) emit self->owner->Made(record, thumbnail);
            },
            Qt::QueuedConnection);
    }

    // Stops the read under way. Off the window's thread: on MySQL a cancel is a KILL sent over a
    // second connection, which waits for the server's answer.
    void CancelRead() {
        // Call with the mutex held, since connection is shared. It is null until the reading
        // thread has connected and again after its loop, and then there is nothing to cancel. The
        // new thread holds its own reference to the connection.
        if (!connection) return;
        std::thread([target = connection] { target->Cancel(); }).detach();
    }

    // Locks the mutex itself, so it must not be called by code that already holds it.
    bool Visible(qint64 record) {
        const std::lock_guard lock(mutex);
        return visible.count(record) != 0;
    }

    // The last call of a thread on the State; the destructor waits for the count to reach zero.
    void Ended() {
        const std::lock_guard lock(mutex);
        --running;
        ended.notify_all();
    }
};

namespace {

// Any kind other than the three named goes to SQL Server. Works on a copy of the password, wiped
// whatever the outcome; a result of 1 alone counts as connected.
bool ConnectOwn(DbSession& session, const ThumbnailSource& source) {
    QString password = source.password;
    std::int32_t connected = 0;
    if (source.kind == Sqlite)
        connected = ConnectSqlite(nullptr, session.connection, session.tempFolder, source.server);
    else if (source.kind == MySql)
        connected = ConnectMySql(nullptr, session.connection, session.tempFolder, source.server, source.login, password, nullptr,
                                 source.link);
    else if (source.kind == PostgreSql)
        connected = ConnectPostgreSql(nullptr, session.connection, session.tempFolder, source.server, source.login, password,
                                      nullptr, source.link);
    else
        connected = ConnectSqlServer(nullptr, session.connection, session.tempFolder, source.server, source.integrated,
                                     source.login, password, nullptr, source.link);
    ado::ForgetSecret(password);
    return connected == 1;
}

}  // namespace

static void ReadValues(const std::shared_ptr<ThumbnailLoader::State>& s);
static void DecodeValues(const std::shared_ptr<ThumbnailLoader::State>& s);

ThumbnailLoader::ThumbnailLoader(ThumbnailSource source, QSize box, qint64 valueLimit, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()) {
    // The fields are filled before a thread starts, so source, box, valueLimit and folder are read
    // later without the lock. running must be set by then as well, because a thread lowers it when
    // it ends: 1 reader + 2 decoders = 3.
    state_->source = std::move(source);
    state_->box = box;
    state_->valueLimit = valueLimit;
    state_->folder = std::make_unique<InstanceTempFolder>(QDir::tempPath());
    state_->owner = this;
    state_->running = 1 + kDecoders;
    std::thread(ReadValues, state_).detach();
    for (int i = 0; i < kDecoders; ++i) std::thread(DecodeValues, state_).detach();
}

ThumbnailLoader::~ThumbnailLoader() {
    // Cleared first, so results already posted to this thread find no owner and are dropped.
    state_->owner = nullptr;
    std::unique_lock lock(state_->mutex);
    // Set under the mutex, so a thread between testing its condition and going to sleep cannot
    // miss the wake-up.
    state_->stopping = true;
    state_->stop = true;
    state_->queue.clear();
    state_->decodes.clear();
    state_->CancelRead();
    state_->changed.notify_all();
    // A connect to a server that does not answer ends with its login time-out; the window does
    // not wait for that: the thread ends on its own and lets go of the state then.
    state_->ended.wait_for(lock, kStopBound, [this] { return state_->running == 0; });
}

// Replaces the former list as a whole. Records in flight are left out of the queue but still count
// as visible, so their results are kept. With 10, 11, 12 wanted, 10 in flight and 12 forced, the
// queue becomes 12, 11.
void ThumbnailLoader::SetWanted(const std::vector<qint64>& records) {
    const std::lock_guard lock(state_->mutex);
    state_->visible = std::unordered_set<qint64>(records.begin(), records.end());
    state_->queue.clear();
    // What the user clicked goes first.
    for (qint64 record : records)
        if (!state_->inFlight.count(record) && state_->forced.count(record)) state_->queue.push_back(record);
    for (qint64 record : records)
        if (!state_->inFlight.count(record) && !state_->forced.count(record)) state_->queue.push_back(record);
    // A large value being read for a record that is gone from view is not worth finishing.
    if (state_->reading >= 0 && state_->readingForced && !state_->visible.count(state_->reading)) state_->CancelRead();
    state_->changed.notify_all();
}

void ThumbnailLoader::Force(qint64 record) {
    const std::lock_guard lock(state_->mutex);
    // The mark outlives a later SetWanted, which puts the record first again. Being in visible
    // keeps the value from being dropped once it is read.
    state_->forced.insert(record);
    state_->visible.insert(record);
    if (!state_->inFlight.count(record)) state_->queue.push_front(record);
    state_->changed.notify_all();
}

void ThumbnailLoader::HoldReads(bool hold) {
    const std::lock_guard lock(state_->mutex);
    state_->held = hold;
    state_->changed.notify_all();
}

// Body of the reading thread: connects, opens the table, reports through Opened, then reads one
// record a turn until told to stop. A failure to connect or open skips the loop and ends the
// thread.
static void ReadValues(const std::shared_ptr<ThumbnailLoader::State>& s) {
    {
        // The session lives on this thread from its first call to its last.
        DbSession session;
        session.serverKind = s->source.kind;
        session.tempFolder = TempFolderRef(s->folder->Path());
        QString failure;
        qint64 count = 0;
        if (!ConnectOwn(session, s->source)) {
            failure = QObject::tr("The thumbnails could not connect to the server.");
        } else {
            try {
                OpenTable(session, s->source.table, s->source.database);
                // Reads jump to a record by its position, so a recordset without positions cannot
                // serve the grid.
                if (!session.recordset->Supports(ado::adApproxPosition))
                    failure = QObject::tr(
                        "This table has no key: its records can be walked with Next and Prev, but not shown side by side.");
                else
                    count = session.recordset->RecordCount();
            } catch (const ComError& error) {
                failure = QObject::tr("The table could not be opened: %1").arg(QString::fromStdString(error.what()));
            }
        }
        // Nothing connects again after this point, so the shared copy of the password is wiped,
        // whether the connect worked or not.
        ado::ForgetSecret(s->source.password);
        {
            const std::lock_guard lock(s->mutex);
            // From here on CancelRead has something to cancel.
            s->connection = session.connection;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [s, count, failure] {
                if (s->owner) emit s->owner->Opened(count, failure);
            },
            Qt::QueuedConnection);

        while (failure.isEmpty()) {
            qint64 record = -1;
            bool forced = false;
            {
                std::unique_lock lock(s->mutex);
                // Also waits while the decoders are behind. As this is the one thread that adds
                // jobs, decodes never exceeds 4; with 2 being decoded and 1 being written, at most
                // 7 value files exist at a time.
                s->changed.wait(lock,
                                [&] { return s->stopping || (!s->queue.empty() && s->decodes.size() < kMostWaitingDecodes); });
                if (s->stopping) break;
                record = s->queue.front();
                s->queue.pop_front();
                if (s->inFlight.count(record)) continue;
                s->inFlight.insert(record);
                forced = s->forced.erase(record) != 0;
                s->reading = record;
                s->readingForced = forced;
                if (s->connection) s->connection->ClearCancel();
            }
            Thumbnail thumbnail;
            DecodeJob job;
            try {
                ado::Recordset& table = *session.recordset;
                // Records count from 0, recordset positions from 1.
                table.SetAbsolutePosition(static_cast<long>(record + 1));
                ado::Field& field = table.Fields(s->source.column);
                thumbnail.size = field.ActualSize();
                // The size is asked for before the value is fetched, so an empty or oversized one
                // costs no transfer. A value of exactly the limit is still read.
                if (thumbnail.size <= 0) {
                    thumbnail.format = QObject::tr("empty");
                } else if (thumbnail.size > s->valueLimit && !forced) {
                    thumbnail.overLimit = true;
                    thumbnail.note = QObject::tr("large: click to show");
                } else {
                    ado::Stream stream(session.tempFolder);
                    QString extension;
                    const std::int32_t read = ReadMediaValue(nullptr, table, s->source.column, s->source.mediaKind, stream,
                                                             extension, QStringLiteral("utf-8"));
                    if (read < 0 || stream.State() != ado::adStateOpen) {
                        thumbnail.format = QObject::tr("empty");
                    } else if (s->source.mediaKind != Multimedia) {
                        // Back to the start: the first characters tell RTF from plain text.
                        stream.SetPosition(0);
                        const QString start = stream.ReadText(16);
                        thumbnail.format =
                            start.startsWith(QLatin1String("{\\rtf")) ? QStringLiteral("RTF") : QObject::tr("text");
                    } else if (extension.isEmpty()) {
                        thumbnail.note = QObject::tr("unknown format");
                    } else if (IsSoundExtension(extension)) {
                        thumbnail.format = FormatName(extension);
                    } else {
                        // Setting record is what sends the value to a decoder. The decoder builds
                        // a thumbnail of its own from the job, so the local one is not delivered
                        // on this path.
                        job.record = record;
                        job.extension = extension;
                        job.size = thumbnail.size;
                        // The record is part of the name, and a record is in flight once at a
                        // time, so two jobs never share a file.
                        job.file = TempFilePath(s->folder->Path(), QStringLiteral("thumb-%1%2").arg(record).arg(extension));
                        stream.SaveToFile(job.file, ado::adSaveCreateOverWrite);
                    }
                    if (stream.State() == ado::adStateOpen) stream.Close();
                }
            } catch (const ComError&) {
                // Throws away whatever was filled in before the failure, the size included.
                thumbnail = Thumbnail();
                thumbnail.note = QObject::tr("cannot be read");
            }
            {
                const std::lock_guard lock(s->mutex);
                s->reading = -1;
                // Scrolled away while it was read: dropped, and asked for again when it comes back.
                if (!s->visible.count(record)) {
                    s->inFlight.erase(record);
                    if (!job.file.isEmpty()) QFile::remove(job.file);
                    continue;
                }
                // Tested under the same lock the destructor holds while it empties decodes, so no
                // job is added after that. When stopping, the file is removed below instead.
                if (job.record >= 0 && !s->stopping) {
                    s->decodes.push_back(job);
                    s->changed.notify_all();
                    continue;
                }
            }
            if (!job.file.isEmpty()) QFile::remove(job.file);
            s->Deliver(s, record, std::move(thumbnail));
        }
        {
            const std::lock_guard lock(s->mutex);
            s->connection.reset();
        }
    }
    // Stands outside the block so that the session is already destroyed when the thread is counted
    // as ended.
    s->Ended();
}

// Body of a decoder thread: takes the oldest job, makes a picture or a first frame of its file,
// removes the file and delivers the result.
static void DecodeValues(const std::shared_ptr<ThumbnailLoader::State>& s) {
    for (;;) {
        DecodeJob job;
        {
            std::unique_lock lock(s->mutex);
            s->changed.wait(lock, [&] { return s->stopping || !s->decodes.empty(); });
            if (s->stopping) break;
            job = s->decodes.front();
            s->decodes.pop_front();
            // A place for the next read.
            s->changed.notify_all();
        }
        // Scrolled away while it waited: nothing is made of it, and the window asks again when
        // it comes back.
        if (!s->Visible(job.record)) {
            QFile::remove(job.file);
            const std::lock_guard lock(s->mutex);
            // Without this SetWanted would go on skipping the record, and its cell would stay
            // without a thumbnail.
            s->inFlight.erase(job.record);
            continue;
        }
        Thumbnail thumbnail;
        thumbnail.size = job.size;
        thumbnail.format = FormatName(job.extension);
        {
            if (IsStillPictureFile(job.file)) {
                QString why;
                thumbnail.picture = LoadStillPicture(job.file, s->box, &why);
                // Decoded to cover the box; shown inside it.
                if (!thumbnail.picture.isNull() &&
                    (thumbnail.picture.width() > s->box.width() || thumbnail.picture.height() > s->box.height()))
                    thumbnail.picture = thumbnail.picture.scaled(s->box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                if (thumbnail.picture.isNull()) thumbnail.note = QObject::tr("damaged");
            } else {
                const FirstFrameResult clip = GrabFirstFrame(job.file, s->box, kClipBound, &s->stop);
                // The frame may be null; the cell then shows an icon, with the length as its note
                // if that is known.
                thumbnail.picture = clip.frame;
                if (clip.durationMs > 0) thumbnail.note = Length(clip.durationMs);
                // Replaces the length, if one was set.
                if (!clip.hasVideo && clip.unsupported) thumbnail.note = QObject::tr("not supported");
            }
        }
        QFile::remove(job.file);
        s->Deliver(s, job.record, std::move(thumbnail));
    }
    s->Ended();
}
