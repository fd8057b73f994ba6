// Log pane benchmark: 100 000 coloured hex-stream lines (25 000 datagram
// entries) arrive in bursts, with the event loop turning between bursts as it
// does when the endpoint hands datagrams over. Reports the time until every
// line is in the pane and the longest time the event loop was blocked.
// Target: under 2 s in all, never blocked longer than 100 ms.
#include "HexLog.h"
#include "LogPane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Lines = 100000;
constexpr int LinesPerEntry = 4;
constexpr int RoundLimitMs = 60000;

struct TRoundResult {
    qint64 totalMs = 0;
    qint64 longestBlockMs = 0;
    int shown = 0;
};

QByteArray SearchReply(int i) {
    QByteArray b(36, '\0');
    for (int k = 0; k < b.size(); ++k)
        b[k] = static_cast<char>((i * 7 + k * 13) & 0xFF);
    return b;
}

// The longest gap between ticks of a 1 ms timer while the loop is idle: what
// the machine itself adds (scheduling, a virtual machine's pauses).
qint64 IdleLongestBlock(int ms) {
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    watch.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return longest;
}

TRoundResult RunRound(TLogPane& pane, int entriesPerBurst) {
    pane.Clear();
    QApplication::processEvents();

    TRoundResult result;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    // A 1 ms timer: the gap between two of its ticks is how long the loop was busy.
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { result.longestBlockMs = std::max(result.longestBlockMs, sinceTick.restart()); });

    const int entries = Lines / LinesPerEntry;
    int sent = 0;
    bool done = false;
    QTimer burst;
    burst.setInterval(0);
    QObject::connect(&burst, &QTimer::timeout, [&] {
        for (int i = 0; i < entriesPerBurst && sent < entries; ++i, ++sent) {
            const bool fromPc = sent % 5 == 0;
            pane.AppendLines(LanHexEntry(fromPc ? THexDirection::Sent : THexDirection::Received,
                                         SearchReply(sent), "10.77.9.1", 50123,
                                         fromPc ? "255.255.255.255" : "10.77.9.10", 1500));
        }
        if (sent >= entries)
            burst.stop();
    });
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (sent >= entries && pane.PendingLineCount() == 0)
            done = true;
    });

    clock.start();
    sinceTick.start();
    watch.start();
    burst.start();
    check.start();
    while (!done && clock.elapsed() < RoundLimitMs)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    result.totalMs = clock.elapsed();
    watch.stop();
    burst.stop();
    check.stop();
    result.shown = pane.LineCount();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int entriesPerBurst = argc > 2 ? std::max(1, std::atoi(argv[2])) : 250;

    TLogPane pane;
    pane.SetScrollToEndOnAppend(true);
    pane.resize(385, 194);
    pane.show();

    std::printf("idle event loop for 1 s: longest block %lld ms (the machine's own pauses)\n",
                static_cast<long long>(IdleLongestBlock(1000)));
    qint64 worstTotal = 0;
    qint64 worstBlock = 0;
    bool allShown = true;
    for (int r = 0; r < rounds; ++r) {
        const TRoundResult res = RunRound(pane, entriesPerBurst);
        worstTotal = std::max(worstTotal, res.totalMs);
        worstBlock = std::max(worstBlock, res.longestBlockMs);
        allShown = allShown && res.shown == Lines;
        std::printf(
            "round %d: %d lines shown of %d (bursts of %d lines) in %lld ms; longest event-loop block "
            "%lld ms\n",
            r + 1, res.shown, Lines, entriesPerBurst * LinesPerEntry, static_cast<long long>(res.totalMs),
            static_cast<long long>(res.longestBlockMs));
    }
    std::printf("worst: %lld ms in all, %lld ms longest block, %s (target: under 2000 ms, under 100 ms, none "
                "lost)\n",
                static_cast<long long>(worstTotal), static_cast<long long>(worstBlock),
                allShown ? "none lost" : "LINES LOST");
    return allShown ? 0 : 1;
}
