#include "RunOnce.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray ActivateRequest = QByteArrayLiteral("activate\n");
const char* const NamePrefix = "{A823D2A7-7FA2-4FB2-AC74-222D21D26D1B}";
const char* const LockFileName = ".zconfig.lock";
constexpr int ConnectTimeoutMs = 1000;
constexpr int WriteTimeoutMs = 1000;
// A client that has not sent its request by then is dropped.
constexpr int RequestTimeoutMs = 2000;
// Rounds of "taken, but nobody answers": the holder may just be starting or ending.
constexpr int RegisterAttempts = 3;
constexpr int RetryPauseMs = 200;
constexpr int FolderHashChars = 16;

// The user id of the process at the other end of a local socket.
bool PeerUid(const QLocalSocket& socket, uid_t* uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    const int fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    *uid = cred.uid;
    return true;
}

bool SameUser(const QLocalSocket& socket) {
    uid_t uid = 0;
    return PeerUid(socket, &uid) && uid == getuid();
}

} // namespace

QString RunOnceNameFor(const QString& settingsDir) {
    QString folder = QFileInfo(settingsDir).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QDir(settingsDir).absolutePath());
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("%1-%2-%3")
        .arg(QLatin1String(NamePrefix))
        .arg(getuid())
        .arg(QString::fromLatin1(hash.left(FolderHashChars)));
}

QString RunOnceLockFor(const QString& settingsDir) {
    return QDir(settingsDir).filePath(QLatin1String(LockFileName));
}

RunOnceGuard::RunOnceGuard(QString name, QString lockPath, QObject* parent)
    : QObject(parent), name_(std::move(name)), lockPath_(std::move(lockPath)) {}

RunOnceGuard::~RunOnceGuard() {
    ReleaseRunOnceMapping();
}

RunOnceGuard::TLock RunOnceGuard::TakeLock() {
    if (lockFd_ < 0) {
        const QByteArray path = QFile::encodeName(lockPath_);
        lockFd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // A folder shared with another user, or one that takes no new file, may still hold the file.
        if (lockFd_ < 0)
            lockFd_ = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (lockFd_ < 0)
            return TLock::Unavailable;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0)
        return TLock::Held;
    if (errno == EWOULDBLOCK)
        return TLock::HeldByOther;
    ::close(lockFd_);
    lockFd_ = -1;
    return TLock::Unavailable;
}

void RunOnceGuard::Listen() {
    if (server_ || name_.isEmpty())
        return;
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server->listen(name_)) {
        // The lock alone keeps the folder ours; later starts here are told so without the hand-over.
        delete server;
        return;
    }
    connect(server, &QLocalServer::newConnection, this, &RunOnceGuard::OnNewConnection);
    server_ = server;
}

bool RunOnceGuard::CreateRunOnceMapping() {
    if (state_ == TState::Registered)
        return true;
    lockHeldByOther_ = false;
    if (!lockPath_.isEmpty()) {
        switch (TakeLock()) {
        case TLock::Held:
            Listen();
            state_ = TState::Registered;
            return true;
        case TLock::HeldByOther:
            lockHeldByOther_ = true;
            state_ = TState::OtherRuns;
            return true;
        case TLock::Unavailable:
            break; // the socket alone guards, as far as it reaches
        }
    }
    if (name_.isEmpty()) {
        state_ = TState::Unguarded;
        return false;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    // Binding the name is atomic, so two copies starting together cannot both run.
    if (server->listen(name_)) {
        connect(server, &QLocalServer::newConnection, this, &RunOnceGuard::OnNewConnection);
        server_ = server;
        state_ = TState::Registered;
        return true;
    }
    const bool taken = server->serverError() == QAbstractSocket::AddressInUseError;
    delete server;
    state_ = taken ? TState::OtherRuns : TState::Unguarded;
    return taken;
}

bool RunOnceGuard::ActivatePrevInstance() {
    if (state_ == TState::Unset)
        CreateRunOnceMapping();
    for (int attempt = 0; attempt < RegisterAttempts && state_ == TState::OtherRuns; ++attempt) {
        if (attempt > 0)
            QThread::msleep(RetryPauseMs);
        switch (AskRunningCopy()) {
        case TAsk::Asked:
            return true;
        case TAsk::OtherUser:
            // Another user's copy on our folder would share Cfg.ini all the same.
            state_ = lockHeldByOther_ ? TState::OtherUnreachable : TState::Unguarded;
            return lockHeldByOther_;
        case TAsk::NoAnswer:
            break;
        }
        CreateRunOnceMapping();
    }
    if (state_ == TState::OtherRuns)
        state_ = lockHeldByOther_ ? TState::OtherUnreachable : TState::Unguarded;
    return state_ == TState::OtherUnreachable;
}

RunOnceGuard::TAsk RunOnceGuard::AskRunningCopy() {
    if (name_.isEmpty())
        return TAsk::NoAnswer;
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name_);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return TAsk::NoAnswer;
    // Abstract names carry no permissions: a holder of another user must not stop us.
    if (!SameUser(socket)) {
        socket.abort();
        return TAsk::OtherUser;
    }
    socket.write(ActivateRequest);
    socket.waitForBytesWritten(WriteTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(WriteTimeoutMs);
    // The copy that holds the name runs, whether or not it took the request in time.
    return TAsk::Asked;
}

void RunOnceGuard::ReleaseRunOnceMapping() {
    if (server_) {
        // Closing frees the name at once; the object may be in the middle of a signal.
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    lockHeldByOther_ = false;
    state_ = TState::Unset;
}

bool RunOnceGuard::IsRegistered() const {
    return state_ == TState::Registered;
}

bool RunOnceGuard::CannotReachRunningCopy() const {
    return state_ == TState::OtherUnreachable;
}

void RunOnceGuard::OnNewConnection() {
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* client = server_->nextPendingConnection();
        if (!SameUser(*client)) {
            client->abort();
            client->deleteLater();
            continue;
        }
        connect(client, &QLocalSocket::readyRead, this, [this, client] { OnRequestData(client); });
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        QTimer::singleShot(RequestTimeoutMs, client, [client] { client->abort(); });
        // The request may have arrived together with the connection.
        if (client->bytesAvailable() > 0)
            OnRequestData(client);
    }
}

void RunOnceGuard::OnRequestData(QLocalSocket* client) {
    if (client->bytesAvailable() < ActivateRequest.size())
        return;
    // One request per connection; whatever follows is ignored.
    QObject::disconnect(client, &QLocalSocket::readyRead, this, nullptr);
    const QByteArray request = client->read(ActivateRequest.size());
    client->disconnectFromServer();
    if (request == ActivateRequest && OnActivate)
        OnActivate();
}
