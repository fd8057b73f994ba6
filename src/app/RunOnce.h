// Keeps a second copy of the program from using the settings folder of a
// running one. The running copy holds a lock on a file in the folder, which
// reaches every copy that sees the folder, whatever its network namespace; and
// it listens on a local socket in the abstract namespace, named after the user
// and the folder, on which a later start asks it to come to the front. Both
// vanish with the process, so a crashed copy leaves nothing that blocks.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// The socket name for a settings folder: per user and per folder, so copies
// with different folders never meet.
QString RunOnceNameFor(const QString& settingsDir);
// The lock file in a settings folder.
QString RunOnceLockFor(const QString& settingsDir);

class RunOnceGuard : public QObject {
public:
    // name: the socket; lockPath: the lock file, or empty for a guard by the socket alone.
    explicit RunOnceGuard(QString name, QString lockPath = QString(), QObject* parent = nullptr);
    ~RunOnceGuard() override;
    RunOnceGuard(const RunOnceGuard&) = delete;
    RunOnceGuard& operator=(const RunOnceGuard&) = delete;

    // Registers this process as the running copy unless another copy holds the
    // lock or the name. False when it cannot be set up; the program then runs unguarded.
    bool CreateRunOnceMapping();
    // True when another copy runs and this process is to end: the other copy has
    // been asked to come to the front, or (CannotReachRunningCopy) it holds the
    // lock but cannot be asked. False when this process is to run.
    bool ActivatePrevInstance();
    // Gives the lock and the name up; the next start registers afresh.
    void ReleaseRunOnceMapping();

    // True while this process holds the lock (or, without a lock, the name).
    bool IsRegistered() const;
    // Another copy holds the lock but does not answer on the socket: it runs
    // in another network namespace, as another user, or cannot listen.
    bool CannotReachRunningCopy() const;
    const QString& Name() const { return name_; }
    const QString& LockPath() const { return lockPath_; }

    // Filled by the main window: restore, raise and activate itself (and its
    // open modal dialog). Runs on the event loop when another start asks.
    std::function<void()> OnActivate;

private:
    enum class TState { Unset, Registered, OtherRuns, OtherUnreachable, Unguarded };
    enum class TAsk { Asked, NoAnswer, OtherUser };
    enum class TLock { Held, HeldByOther, Unavailable };

    TLock TakeLock();
    void Listen();
    TAsk AskRunningCopy();
    void OnNewConnection();
    void OnRequestData(QLocalSocket* client);

    QString name_;
    QString lockPath_;
    int lockFd_ = -1;
    bool lockHeldByOther_ = false;
    QLocalServer* server_ = nullptr;
    TState state_ = TState::Unset;
};
