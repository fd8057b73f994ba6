// Keeps a second copy of the program from running beside the first, per user.
// The running copy listens on a local socket in the abstract namespace, which
// vanishes with its process, so a crashed copy leaves nothing behind.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// The guard's name for the current user.
QString DefaultRunOnceName();

class RunOnceGuard : public QObject {
public:
    explicit RunOnceGuard(QString name = DefaultRunOnceName(), QObject* parent = nullptr);
    ~RunOnceGuard() override;
    RunOnceGuard(const RunOnceGuard&) = delete;
    RunOnceGuard& operator=(const RunOnceGuard&) = delete;

    // Registers this process as the running copy unless another copy holds the
    // name. False when it cannot be set up; the program then runs unguarded.
    bool CreateRunOnceMapping();
    // True when another copy runs: it has been asked to come to the front and
    // this process is to end. False when this process is to run.
    bool ActivatePrevInstance();
    // Gives the name up; the next start registers afresh.
    void ReleaseRunOnceMapping();

    // True while this process holds the name.
    bool IsRegistered() const;
    const QString& Name() const { return name_; }

    // Filled by the main window: restore, raise and activate itself (and its
    // open modal dialog). Runs on the event loop when another start asks.
    std::function<void()> OnActivate;

private:
    enum class TState { Unset, Registered, OtherRuns, Unguarded };

    bool AskRunningCopy();
    void OnNewConnection();
    void OnRequestData(QLocalSocket* client);

    QString name_;
    QLocalServer* server_ = nullptr;
    TState state_ = TState::Unset;
};
