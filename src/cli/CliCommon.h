// What the CLI's commands share: option parsing, waiting on the event loop,
// finding a module by its MAC and reading its blocks.
#pragma once

#include "CliCommands.h"
#include "ExtBlocks.h"
#include "ParamBlocks.h"
#include "ParamImage.h"
#include "SettingKeys.h"
#include "UdpSvr.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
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

// Names the environment variable the password may come from.
extern const char* const PasswordVariable;

// Understands --json, --wait MS, --user U, --password P, --password-file FILE
// and, where allowed, --dry-run. For a command that logs in (needsLogin), the
// password is, in this order: --password or the first line of --password-file
// (not both), ZCONFIG_PASSWORD, a prompt without echo when standard input is a
// terminal, else the default.
CliOptions ParseCliOptions(const QStringList& args, bool allowDryRun = false, bool needsLogin = false);

// The first line of a password file, without its line end; nothing (the reason in *error) when unreadable.
std::optional<QString> ReadPasswordFile(const QString& path, QString* error);

// Runs the event loop until done() holds or the time is up; returns done().
bool RunUntil(const std::function<bool()>& done, int ms);

void Print(FILE* f, const QString& text);

// A progress bar of fixed width, "[####......]", filled by done of total.
QString ProgressBar(int done, int total);

// One line of the table a batch prints, its columns aligned; with no
// arguments, the table's head.
QString BatchTableLine(const QString& row = QStringLiteral("ROW"), const QString& mac = QStringLiteral("MAC"),
                       const QString& ip = QStringLiteral("IP"),
                       const QString& outcome = QStringLiteral("OUTCOME"),
                       const QString& detail = QStringLiteral("DETAIL"));

// Two MAC texts of the same six bytes.
bool SameMacText(const QString& a, const QString& b);

// A MAC as typed on a command line: spaces, colons or dashes between the pairs, or none.
std::optional<QString> CliMacText(const QString& arg);

struct CliRow {
    QString ip, name, mac, version;
    int model = ModelNone;
    int ipIndex = 0;
    QString localAddress;
    TReplyOrigin origin; // the sender and binding of its search reply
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
    TReplyOrigin origin; // the sender and binding of its read reply
    TBaseParam base;
    TPortParam port;
    std::optional<TCloudParam> cloud;
    std::optional<THeartReg> heartReg;
    std::optional<THttpdTexts> httpd;
    // This module's own bytes as its replies carried them (blocks that did not
    // arrive stay zero); a set plans into it, never into the endpoint's image,
    // which every reply of any module overwrites.
    TParamImage image;
    bool extendedExpected = false;
};

// Gathers one module's answers to a read while it lives (it fills and then
// empties the endpoint's slots). The read reply that carries the module's MAC
// fixes its sender and binding; extended replies, which carry no MAC, count
// only from that origin, also when they came before the read reply.
class CliReadCollector {
public:
    CliReadCollector(TUdpSvr& svr, const CliRow& row);
    ~CliReadCollector();
    CliReadCollector(const CliReadCollector&) = delete;
    CliReadCollector& operator=(const CliReadCollector&) = delete;

    bool HaveBase() const { return origin_.has_value(); }
    bool HaveAllExtended() const { return r_.cloud && r_.heartReg && r_.httpd; }
    // The first status reply other than search-sent, ACK and unknown length; 0 before one.
    int Status() const { return status_; }
    const QString& StatusText() const { return statusText_; }
    const CliModuleRead& Read() const { return r_; }
    CliModuleRead& Read() { return r_; }

private:
    using Take = std::function<void(CliModuleRead&)>;
    void Offer(Take take);

    TUdpSvr& svr_;
    CliModuleRead r_;
    std::optional<TReplyOrigin> origin_;
    std::vector<std::pair<TReplyOrigin, Take>> early_; // extended replies before the read reply
    int status_ = 0;
    QString statusText_;
};

// Reads the module (retrying a lost read), waiting for the extended blocks a newer Z2 sends.
// On failure returns nullopt and sets exitCode and message.
std::optional<CliModuleRead> ReadModule(CliSession& s, const CliRow& row, const CliOptions& o, int& exitCode,
                                        QString& message);

// The extended blocks a read of a newer Z2 did not bring, as "the cloud block, ..."; empty when none.
QString MissingBlocksText(const CliModuleRead& r);

// Why a module of model code 0 is refused.
QString UnsupportedText(const CliRow& row);

// The exit code and text for a status reply that ends a command.
int StatusExit(int status, const QString& statusText, QString& message);

// The read as the settings table takes it.
TModuleSettings SettingsOf(const CliModuleRead& r);

// A key that is not in the table, with a hint where read prints a field set another way.
QString UnknownKeyText(const QString& key);
// A value typed on a command line or in a cell: the header's \n become line breaks.
QString WordValue(const TSettingKey& key, const QString& value);
int PlanFaultExit(TPlanFault fault);
// The plan's fault and that nothing was sent.
QString PlanFaultText(const TSettingsPlan& plan);
// One line for a block the write leaves out because it did not arrive after the read.
QString SkippedBlockText(TExtBlock block);

// One step of a write sequence to the module of the row, on its model's port.
void SendStep(TUdpSvr& svr, const CliRow& row, const TWriteStep& step, const QString& user,
              const QString& password);
// What a dry run shows of a step: where it would go and its bytes.
QString DryRunStepText(const CliRow& row, const TWriteStep& step, const QString& user,
                       const QString& password);
