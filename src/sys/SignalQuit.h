// Turns SIGTERM and SIGINT into a clean end of the Qt event loop, so the
// sockets close and the exit status is 0.
#pragma once

class QCoreApplication;

// Call once, after the application object exists. False when the signal
// handlers cannot be installed.
bool QuitOnTerminationSignals(QCoreApplication& app);
