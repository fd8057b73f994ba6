// The subcommands of zconfig-modsim; each plays one kind of peer of the tool.
#pragma once

#include <QStringList>

class QCoreApplication;

// Plays Z2/Z3 modules on the LAN until SIGTERM or SIGINT. Returns the exit status.
int RunLan(QCoreApplication& app, const QStringList& args);
// Plays one module's firmware loader for the upgrade until SIGTERM or SIGINT.
int RunLoader(QCoreApplication& app, const QStringList& args);
// Plays one module with its CFG pin grounded on a pseudo-terminal until SIGTERM or SIGINT.
int RunSerial(QCoreApplication& app, const QStringList& args);
