// Checking KEY=VALUE words and printing records: shared by the LAN and serial
// set and read commands so both speak the same names and accept the same values.
#pragma once

#include "Convert.h"
#include "ExtBlocks.h"
#include "ParamBlocks.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// A check-and-apply rule: returns what the value should be when it is not
// acceptable, an empty text after applying it to the target.
template <class Target> using ValueRule = std::function<QString(Target&, const QString&)>;

std::optional<int64_t> WholeNumber(const QString& v);
std::optional<bool> OnOffValue(const QString& v);
bool IsDottedIpv4(const QString& v);
// Empty when the text fits width bytes of the module's character set, else why not.
QString TextFitProblem(const QString& v, int width);

template <class Target>
ValueRule<Target> RangeRule(int64_t lo, int64_t hi, std::function<void(Target&, int64_t)> set) {
    return [=](Target& t, const QString& v) -> QString {
        const std::optional<int64_t> n = WholeNumber(v);
        if (!n || *n < lo || *n > hi)
            return QStringLiteral("a whole number from %1 to %2").arg(lo).arg(hi);
        set(t, *n);
        return QString();
    };
}

template <class Target> ValueRule<Target> OnOffRule(std::function<void(Target&, bool)> set) {
    return [=](Target& t, const QString& v) -> QString {
        const std::optional<bool> b = OnOffValue(v);
        if (!b)
            return QStringLiteral("1 or 0 (on/off)");
        set(t, *b);
        return QString();
    };
}

template <class Target> ValueRule<Target> AddressRule(std::function<void(Target&, const QString&)> set) {
    return [=](Target& t, const QString& v) -> QString {
        if (!IsDottedIpv4(v))
            return QStringLiteral("a dotted IPv4 address such as 192.168.0.7");
        set(t, v.trimmed());
        return QString();
    };
}

template <class Target>
ValueRule<Target> TextRule(int width, std::function<void(Target&, const QString&)> set) {
    return [=](Target& t, const QString& v) -> QString {
        const QString why = TextFitProblem(v, width);
        if (!why.isEmpty())
            return why;
        set(t, v);
        return QString();
    };
}

// Record fields under the names the commands print and take.
using FieldList = std::vector<std::pair<QString, QJsonValue>>;

FieldList BaseFields(const TBaseParam& b);
FieldList PortFields(const TPortParam& p);
FieldList CloudFields(const TCloudParam& c);
FieldList HeartRegFields(const THeartReg& h);
FieldList HttpdFields(const THttpdTexts& t);

QJsonObject ToJson(const FieldList& fields);
// "[title]" and one "  name value" line per field; CR LF shown as \r\n.
void PrintSection(FILE* out, const char* title, const FieldList& fields);
