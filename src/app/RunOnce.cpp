#include "RunOnce.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray ActivateRequest = QByteArrayLiteral("activate\n");
constexpr int ConnectTimeoutMs = 1000;
constexpr int WriteTimeoutMs = 1000;
// A client that has not sent its request by then is dropped.
constexpr int RequestTimeoutMs = 2000;
// Rounds of "name taken, but nobody answers": the holder may just be ending.
constexpr int RegisterAttempts = 3;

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

QString DefaultRunOnceName() {
    return QStringLiteral("{A823D2A7-7FA2-4FB2-AC74-222D21D26D1B}-%1").arg(getuid());
}

RunOnceGuard::RunOnceGuard(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

RunOnceGuard::~RunOnceGuard() {
    ReleaseRunOnceMapping();
}

bool RunOnceGuard::CreateRunOnceMapping() {
    if (state_ == TState::Registered)
        return true;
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
        if (AskRunningCopy())
            return true;
        if (state_ == TState::OtherRuns)
            CreateRunOnceMapping();
    }
    if (state_ == TState::OtherRuns)
        state_ = TState::Unguarded;
    return false;
}

bool RunOnceGuard::AskRunningCopy() {
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name_);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    // Abstract names carry no permissions: a holder of another user must not stop us.
    if (!SameUser(socket)) {
        socket.abort();
        state_ = TState::Unguarded;
        return false;
    }
    socket.write(ActivateRequest);
    socket.waitForBytesWritten(WriteTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(WriteTimeoutMs);
    // The copy that holds the name runs, whether or not it took the request in time.
    return true;
}

void RunOnceGuard::ReleaseRunOnceMapping() {
    if (server_) {
        // Closing frees the name at once; the object may be in the middle of a signal.
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
    state_ = TState::Unset;
}

bool RunOnceGuard::IsRegistered() const {
    return state_ == TState::Registered;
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
