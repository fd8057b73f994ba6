#include "EndOnSignals.h"

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QWidget>

namespace {

constexpr int UnwindPollMs = 20;
// More nested dialogs than this do not occur; the bound keeps a widget that will not go from holding us.
constexpr int MaxDismissed = 16;

} // namespace

TEndOnSignals::TEndOnSignals(QObject* parent) : QObject(parent), events_({SIGTERM, SIGINT, SIGHUP}) {
    events_.OnSignal = [this](int) { OnSignal(); };
    unwind_.setInterval(UnwindPollMs);
    connect(&unwind_, &QTimer::timeout, this, &TEndOnSignals::CloseWhenUnwound);
}

void TEndOnSignals::SetWindow(QWidget* window, int mainLoopLevel) {
    window_ = window;
    mainLoopLevel_ = mainLoopLevel;
}

void TEndOnSignals::OnSignal() {
    for (int i = 0; i < MaxDismissed; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        // done() ends the dialog even where reject() is refused (an upgrade under way).
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
    }
    if (window_ && !unwind_.isActive()) {
        unwind_.start();
        CloseWhenUnwound();
    }
}

void TEndOnSignals::CloseWhenUnwound() {
    if (!window_) {
        unwind_.stop();
        return;
    }
    if (QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > mainLoopLevel_)
        return;
    unwind_.stop();
    window_->close();
}
