#pragma once
// What the test process holds right now, read from /proc: open file descriptors, threads and
// resident memory. Soak tests compare these before and after walking many clips.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTest>

#include <map>

struct ProcessUsage {
    int fds = 0;
    int threads = 0;
    // Of those, idle or busy threads of Qt's global pool.
    int qtPoolThreads = 0;
    qint64 rssKiB = 0;
    // The most this process held resident since it started or since the last ResetPeak().
    qint64 peakRssKiB = 0;

    static ProcessUsage Now() {
        ProcessUsage usage;
        usage.fds = static_cast<int>(Entries("/proc/self/fd").size());
        const QStringList tasks = Entries("/proc/self/task");
        usage.threads = static_cast<int>(tasks.size());
        for (const QString& task : tasks) {
            if (ThreadName(task) == QLatin1String("Thread (pooled)")) ++usage.qtPoolThreads;
        }
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) usage.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
                if (line.startsWith("VmHWM:")) usage.peakRssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            }
        }
        return usage;
    }

    // Starts peakRssKiB again from what is resident now (Linux's clear_refs); false when the
    // kernel does not offer it.
    static bool ResetPeak() {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    }

    // Once threads that are on their way out have gone: two looks in a row agree, or 3 s passed.
    static ProcessUsage Settled() {
        ProcessUsage last = Now();
        for (int look = 0; look < 60; ++look) {
            QTest::qWait(50);
            const ProcessUsage next = Now();
            if (next.threads == last.threads && next.fds == last.fds) return next;
            last = next;
        }
        return last;
    }

    // Threads by name, for a failure message that says who is left over.
    static QString ThreadNames() {
        std::map<QString, int> counts;
        for (const QString& task : Entries("/proc/self/task")) ++counts[ThreadName(task)];
        QStringList names;
        for (const auto& [name, count] : counts) names << QStringLiteral("%1 x%2").arg(name).arg(count);
        return names.join(QStringLiteral(", "));
    }

    // What the open descriptors point at, for a failure message.
    static QString FdTargets() {
        QStringList targets;
        for (const QString& fd : Entries("/proc/self/fd")) {
            targets << fd + QLatin1Char('=') + QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd);
        }
        return targets.join(QStringLiteral(", "));
    }

    // The threads the program's own code and its libraries started.
    int OwnThreads() const { return threads - qtPoolThreads; }
    // Every thread of Qt's pool has an event dispatcher with a wakeup descriptor of its own.
    int OwnFds() const { return fds - qtPoolThreads; }

    QString Describe() const {
        return QStringLiteral("%1 fds, %2 threads, %3 MiB resident").arg(fds).arg(threads).arg(rssKiB / 1024);
    }

private:
    static QString ThreadName(const QString& task) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
    }

    static QStringList Entries(const char* folder) {
        return QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }
};
