// Checking setting values as people type them (on a command line, in a
// spreadsheet cell, in a profile): the rules share one wording of what a
// value should be, so every way in refuses the same values the same way.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// A check-and-apply rule: returns what the value should be when it is not
// acceptable, an empty text after applying it to the target.
template <class Target> using ValueRule = std::function<QString(Target&, const QString&)>;

std::optional<int64_t> WholeNumber(const QString& v);
std::optional<bool> OnOffValue(const QString& v);
bool IsDottedIpv4(const QString& v);
// "010.0.0.7" and " 10.0.0.7" as the module reports them: "10.0.0.7"; other texts unchanged.
QString CanonicalIpv4(const QString& v);
// Empty when the text fits width bytes of the module's character set, else why not.
QString TextFitProblem(const QString& v, int width);
// A MAC as typed: spaces, colons or dashes between the pairs, or none.
std::optional<QString> LooseMacText(const QString& v);
// Any accepted MAC text as the module reports it: "00 1A 2B 3C 4D 5E"; other texts unchanged.
QString CanonicalMac(const QString& v);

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
        set(t, CanonicalIpv4(v));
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

template <class Target> ValueRule<Target> MacRule(std::function<void(Target&, const QString&)> set) {
    return [=](Target& t, const QString& v) -> QString {
        if (!LooseMacText(v))
            return QStringLiteral("a MAC address such as 00 1A 2B 3C 4D 5E");
        set(t, CanonicalMac(v));
        return QString();
    };
}
