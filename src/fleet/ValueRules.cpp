/*
 * Parses and normalizes setting values as people type them, returning nullopt or a reason when a
 * value is refused and a canonical form otherwise; the rule templates of ValueRules.h call these
 * checks first and apply the canonical form only after they pass.
 */
#include "ValueRules.h"

#include "Convert.h"

#include <QStringList>

std::optional<int64_t> WholeNumber(const QString& v) {
    bool ok = false;
    // Base 10 keeps "010" as ten rather than octal. Empty text, letters or a value beyond the
    // 64-bit range set ok to false.
    const qlonglong n = v.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<int64_t>(n) : std::nullopt;
}

std::optional<bool> OnOffValue(const QString& v) {
    const QString s = v.trimmed().toLower();
    if (s == "1" || s == "on" || s == "true" || s == "yes")
        return true;
    if (s == "0" || s == "off" || s == "false" || s == "no")
        return false;
    return std::nullopt;
}

bool IsDottedIpv4(const QString& v) {
    const QStringList parts = v.trimmed().split(QLatin1Char('.'));
    bool good = parts.size() == 4;
    for (const QString& p : parts) {
        const std::optional<int64_t> n = WholeNumber(p);
        good = good && !p.trimmed().isEmpty() && n && *n >= 0 && *n <= 255;
    }
    return good;
}

QString CanonicalIpv4(const QString& v) {
    if (!IsDottedIpv4(v))
        return v;
    QStringList out;
    for (const QString& p : v.trimmed().split(QLatin1Char('.')))
        out << QString::number(*WholeNumber(p));
    return out.join(QLatin1Char('.'));
}

QString TextFitProblem(const QString& v, int width) {
    const std::optional<QByteArray> gbk = TextToGbk(v);
    if (!gbk)
        return QStringLiteral("text the module can store (GBK characters)");
    // Width counts GBK bytes, not characters, so a Chinese character takes two of them.
    if (gbk->size() > width)
        return QStringLiteral("at most %1 bytes of text").arg(width);
    return QString();
}

std::optional<QString> LooseMacText(const QString& v) {
    QString text = v;
    text.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    // After colons and dashes are removed, the twelve-character count without spaces demands
    // exactly six pairs of digits.
    if (!MacTextToBytes(text) || StripSpaces(text).size() != 12)
        return std::nullopt;
    return text;
}

QString CanonicalMac(const QString& v) {
    const std::optional<QString> loose = LooseMacText(v);
    if (!loose)
        return v;
    return BytesToMacText(MacTextToBytes(*loose)->data());
}
