// Finding page controls by object name, as the text applier and the main window do.
#pragma once

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace pagetest {

// A missing control ends the run: every later step would only repeat the failure.
template <class W> W* Child(const QObject& page, const char* name) {
    W* w = page.findChild<W*>(QString::fromLatin1(name));
    if (!w) {
        std::fprintf(stderr, "no control %s of the expected kind\n", name);
        std::abort();
    }
    return w;
}

inline QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace pagetest

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE
