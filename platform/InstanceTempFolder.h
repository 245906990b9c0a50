#pragma once
// The temp folder of one running instance of the program. Two instances of one user must never
// share temp.jpg and friends, so each gets a folder of its own inside the user's private folder
// (PrivateTempFolder): "<pid>-<random>", held by a lock on a file inside it while the instance
// runs, so a later start can tell the folders of instances that ended without tidying up. When the
// private folder is refused, a fresh folder of mode 0700 made just now under the system temp path
// serves instead: temp content is never written into a folder this process did not make private.
// The folder and everything in it go with the object. Its owner (the viewer window, a command-line
// run) hands the folder to what writes temp files for it (TempFolderRef); two owners in one
// process have two folders.

#include <QString>

#include <mutex>

class InstanceTempFolder {
public:
    // Now: made at once (the viewer writes temp files from its first record on). OnFirstUse: made
    // by the first Path() (a command-line run needs one only for a value that spills): making,
    // locking and removing a folder costs a short run a few per cent of its time.
    enum class Making { Now, OnFirstUse };

    // Removes the stale instance folders first, then makes this instance's own (at once or on first use).
    explicit InstanceTempFolder(const QString& systemTempPath, Making making = Making::Now);
    ~InstanceTempFolder();
    InstanceTempFolder(const InstanceTempFolder&) = delete;
    InstanceTempFolder& operator=(const InstanceTempFolder&) = delete;

    // Ends with "/"; empty when no private folder could be made at all. Makes the folder when it
    // is not made yet; any thread may ask.
    const QString& Path() const;
    // Whether the folder has been made (or tried for): Refusal() and RefusalLogLine() tell of it.
    bool Made() const;
    // Why the user's private folder was not used; empty when it was (or the folder is not made yet).
    QString Refusal() const;
    // The run-log line about a refused private folder; empty when there is nothing to tell.
    QString RefusalLogLine() const;

private:
    // What making the folder found; set once, under mutex_, by the first Path() of a lazy folder.
    struct State {
        bool tried = false;
        QString path;
        QString refusal;
        int folderFd = -1;
        int lockFd = -1;
    };

    // The state, made first if it is not yet.
    const State& MadeState() const;
    // A copy of the state as it is: nothing tried yet for a lazy folder not asked for.
    State CurrentState() const;
    static State Make(const QString& systemTempPath);
    static bool MakeOwnFolder(int privateFolderFd, const QString& privateFolder, State& state);
    static void MakeFreshFolder(const QString& systemTempPath, State& state);

    QString systemTempPath_;
    mutable std::mutex mutex_;
    mutable State state_;
};

// The lock file inside an instance folder.
inline constexpr const char* kInstanceLockName = "instance.lock";

// Removes the instance folders inside the private folder (an open descriptor of it) whose lock can
// be taken, that is whose instance no longer runs, and folders left half made by an instance that
// is gone. Only names of the instance pattern are looked at; links are never followed.
void RemoveStaleInstanceFolders(int privateFolderFd);
