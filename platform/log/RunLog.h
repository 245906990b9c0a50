#pragma once
// The run log: every start, stop and database error is appended to one plain file, each entry a
// line feed, a UTC time stamp header and the message. Writing never fails loudly.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CRunLog {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // An empty path makes a log that never writes anything.
    explicit CRunLog(std::string runLogPath, Clock clock = {});

    // Appends "\n<header><message>" in one write. The file is opened and closed for each entry;
    // when it cannot be opened (or another process holds it locked) the entry is dropped silently.
    // A symbolic link, a hard-linked or non-regular file or one of another user at the path is
    // never written through: the entry is dropped and the first such refusal is told on standard
    // error. A new log file is readable by this user alone.
    // Safe from any thread: entries of this process's threads wait for each other.
    void Write(std::string_view message) noexcept;

    // A failure's entry (written as Write does) and its cause in a line or two for the user: the
    // driver's message, SQLSTATE and native code. The cause is kept even when the log writes
    // nowhere, for the message box that tells of the failure; each failure replaces the last.
    void WriteFailure(std::string_view entry, std::string cause) noexcept;
    // The cause of the latest failure, then forgotten; empty when none came since the last take.
    std::string TakeFailureCause();

    const std::string& RunLogPath() const { return runLogPath_; }

    // "\n2005/02/03  - 09:05:07 -->   " for that UTC instant.
    static std::string Header(std::chrono::system_clock::time_point when);

private:
    std::string runLogPath_;
    Clock clock_;
    std::mutex writing_;        // the file lock would turn a second thread's entry away
    bool refusalTold_ = false;  // guarded by writing_
    std::mutex causeGuard_;
    std::string failureCause_;  // guarded by causeGuard_
};

// The log file's name inside its folder.
inline constexpr std::string_view kRunLogFileName = "/TirvassoLog.log";
