// A logout or kill (SIGTERM), Ctrl+C in the terminal that started the program
// (SIGINT) or that terminal going away (SIGHUP) ends the program as the
// window's close box does: open dialogs are dismissed, then the window closes,
// which closes the serial port, destroys the endpoint and saves the settings.
#pragma once

#include "SignalEvents.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

class TEndOnSignals : public QObject {
public:
    explicit TEndOnSignals(QObject* parent = nullptr);

    // False when the signals could not be caught; they then end the program at once.
    bool IsWatching() const { return events_.IsWatching(); }
    int Received() const { return events_.Count(); }

    // The window to close, once it exists; until then a signal only dismisses
    // what is open (a message box before the window). mainLoopLevel is the
    // event-loop depth at which the program idles: 1 inside QApplication::exec.
    void SetWindow(QWidget* window, int mainLoopLevel = 1);

private:
    void OnSignal();
    // A dialog's loop, or a wait that handles events, may sit on a handler that
    // uses the window; the window closes only once they have returned.
    void CloseWhenUnwound();

    TSignalEvents events_;
    QPointer<QWidget> window_;
    int mainLoopLevel_ = 1;
    QTimer unwind_;
};
