#include "Delay.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

void DelayWithMessages(int ms) {
    if (ms <= 0)
        return;
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    for (qint64 left = deadline.remainingTime(); left > 0; left = deadline.remainingTime()) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(left), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // Anything but our own quit means the application is ending: a new loop
        // would return at once, so waiting on would only spin.
        if (loop.exec(QEventLoop::AllEvents) != 0)
            break;
    }
}
