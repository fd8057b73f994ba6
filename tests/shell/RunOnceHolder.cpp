// Test helper. "runonce-holder NAME [LOCK]" holds the guard NAME (with the
// lock file LOCK when given) and reports on
// standard output: "held" once registered, "activated" for each later start
// that asked it to come to the front; it ends by itself after a minute at most.
// "runonce-holder --send NAME" sends the activation request to NAME without any
// checks of its own, as a foreign program could, and ends.
#include "RunOnce.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

int Send(const QString& name) {
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name);
    if (!socket.waitForConnected(2000))
        return 1;
    socket.write("activate\n");
    const bool written = socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--send") == 0)
        return Send(QString::fromLocal8Bit(argv[2]));
    if (argc != 2 && argc != 3)
        return 2;
    RunOnceGuard guard(QString::fromLocal8Bit(argv[1]),
                       argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString());
    guard.OnActivate = [] {
        std::puts("activated");
        std::fflush(stdout);
    };
    if (guard.ActivatePrevInstance() || !guard.IsRegistered())
        return 1;
    std::puts("held");
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
