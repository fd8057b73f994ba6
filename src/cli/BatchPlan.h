// A fleet plan as spreadsheets save it: a header row of MAC and setting keys
// (and "profile"), one module per row. Everything that can be checked without
// the modules is checked here, so a bad cell stops the run before any send.
#pragma once

#include "SettingKeys.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// Rows of cells. UTF-8 (with or without BOM) or GBK; comma or semicolon
// separated, whichever the header row uses; quoted cells may hold either and line breaks.
std::optional<std::vector<QStringList>> ReadCsv(const QByteArray& bytes, QString& error);

// "C (StaticIP)": the spreadsheet's letter and the header's name.
QString ColumnLabel(int index, const QString& name);

struct BatchRow {
    int line = 0;                         // the spreadsheet's row number; the header is row 1
    QString mac;                          // as the module reports it
    std::vector<TAskedValue> asked;       // the profile's values first, then the row's own cells
    std::map<QString, QString> whereFrom; // key -> column label it came from
    std::optional<int> profileModel;      // of the row's profile, when it names one
    QString profileLabel;
};

struct BatchPlan {
    std::vector<BatchRow> rows;
};

// Profiles named in a "profile" column are read relative to baseDir.
std::optional<BatchPlan> ParseBatchPlan(const QByteArray& bytes, const QString& baseDir, QString& error);

// A list of MAC and IP columns, for upgrades; checked like a plan.
struct UpgradeRow {
    int line = 0;
    QString mac; // without spaces
    QString ip;
};
std::optional<std::vector<UpgradeRow>> ParseUpgradeList(const QByteArray& bytes, QString& error);
