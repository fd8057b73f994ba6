/*
 * The watcher is parented to app, which owns it, and every caught signal quits the loop.
 */
#include "SignalQuit.h"

#include "SignalEvents.h"

#include <QCoreApplication>

bool QuitOnTerminationSignals(QCoreApplication& app) {
    auto* events = new TSignalEvents({SIGTERM, SIGINT}, &app);
    events->OnSignal = [&app](int) { app.quit(); };
    return events->IsWatching();
}
