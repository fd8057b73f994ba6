// Brings POSIX signals to the Qt event loop. The handler only counts the
// signal and writes its number to a socket pair; a socket notifier reads it on
// the thread that made the watcher, so no Qt code runs inside a handler.
#pragma once

#include <QObject>

#include <csignal>
#include <functional>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

class TSignalEvents : public QObject {
public:
    // Catches the signals in which from now on; the handlers they had before come back
    // when the watcher goes. One watcher at a time: a second one catches nothing.
    explicit TSignalEvents(std::initializer_list<int> which, QObject* parent = nullptr);
    ~TSignalEvents() override;
    TSignalEvents(const TSignalEvents&) = delete;
    TSignalEvents& operator=(const TSignalEvents&) = delete;

    // False when the handlers could not be installed.
    bool IsWatching() const { return watching_; }
    // Signals caught so far, counted in the handler: also those the event loop has not seen yet.
    int Count() const;
    // The number of the last signal caught; 0 before any.
    int Last() const;

    // Runs on the event loop once for each signal caught.
    std::function<void(int signal)> OnSignal;

private:
    void Drain();

    bool watching_ = false;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::pair<int, struct sigaction>> previous_;
};
