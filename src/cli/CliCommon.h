// What the CLI's commands share: option parsing, waiting on the event loop,
// finding a module by its MAC and reading its blocks.
#pragma once

#include "CliCommands.h"
#include "ExtBlocks.h"
#include "ParamBlocks.h"
#include "ParamImage.h"
#include "UdpSvr.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

struct CliOptions {
    QStringList positional;
    int waitMs = -1;
    bool json = false;
    bool dryRun = false;
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("lumen");
    QString error;
};

// Understands --json, --wait MS, --user U, --password P and, where allowed, --dry-run.
CliOptions ParseCliOptions(const QStringList& args, bool allowDryRun = false);

// Runs the event loop until done() holds or the time is up; returns done().
bool RunUntil(const std::function<bool()>& done, int ms);

void Print(FILE* f, const QString& text);

QString ModelName(int model);

// A MAC as typed on a command line: spaces, colons or dashes between the pairs, or none.
std::optional<QString> CliMacText(const QString& arg);

struct CliRow {
    QString ip, name, mac, version;
    int model = ModelNone;
    int ipIndex = 0;
    QString localAddress;
};

// The endpoint of one CLI run with the answers of its search.
class CliSession {
public:
    CliSession();
    // Searches; false when the sockets could not be opened.
    bool Search();
    // Searches and waits for the module with this MAC.
    std::optional<CliRow> Find(const QString& mac, int waitMs);

    TUdpSvr svr;
    std::vector<CliRow> rows;
    bool portInUse = false;
    bool searchSent = false;
};

// A module's blocks as one read returned them.
struct CliModuleRead {
    CliRow row;
    TBaseParam base;
    TPortParam port;
    std::optional<TCloudParam> cloud;
    std::optional<THeartReg> heartReg;
    std::optional<THttpdTexts> httpd;
    bool extendedExpected = false;
};

// Reads the module (retrying a lost read), waiting for the extended blocks a newer Z2 sends.
// On failure returns nullopt and sets exitCode and message.
std::optional<CliModuleRead> ReadModule(CliSession& s, const CliRow& row, const CliOptions& o, int& exitCode,
                                        QString& message);

// Why a module of model code 0 is refused.
QString UnsupportedText(const CliRow& row);

// The exit code and text for a status reply that ends a command.
int StatusExit(int status, const QString& statusText, QString& message);
