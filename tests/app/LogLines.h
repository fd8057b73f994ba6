// The lines a log pane shows, for window tests that check what a user reads.
#pragma once

#include "LogPane.h"

#include <QStringList>

// Writes out what the pane still holds back, then returns every line.
inline QStringList LogLines(TLogPane& pane) {
    pane.Flush();
    QStringList lines;
    for (int i = 0; i < pane.LineCount(); ++i)
        lines << pane.LineText(i);
    return lines;
}
