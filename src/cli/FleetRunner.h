// Reads and writes many modules over one endpoint, each on its own timers, so
// a module's 500 ms pauses never hold up the others. Result and extended
// replies carry no MAC: they are told apart by their sender and binding, so
// modules that answer from the same address take turns.
#pragma once

#include "CliCommon.h"
#include "SettingKeys.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

enum class FleetOutcome { Pending, Written, Unchanged, WouldChange, NotFound, Refused, Failed };

QString OutcomeText(FleetOutcome o);

// One module of a fleet run: what it is asked, and what came of it.
struct FleetJob {
    int planRow = 0; // the plan's row number, 0 when there is no plan
    QString planMac; // as the plan gives it
    CliRow row;      // from the search
    QString user, password;
    std::vector<TAskedValue> asked;
    std::map<QString, QString> whereFrom; // key -> the plan's column it came from
    std::optional<int> requiredModel;     // a profile's model
    QString requiredModelFrom;            // where that profile was named
    std::optional<CliModuleRead> held;    // the last read
    TSettingsPlan plan;

    FleetOutcome outcome = FleetOutcome::Pending;
    QString reason;
    bool sharesAddress = false;
    bool verified = false;
    qint64 writeMs = 0; // from the first step sent to the last acknowledgement

    // The result of the last operation the runner ran on the job.
    bool opOk = false;
    FleetOutcome opFailure = FleetOutcome::Failed;
    QString opReason;
};

class FleetRunner {
public:
    enum class Op { Read, Write };

    FleetRunner(TUdpSvr& svr, int parallel, int waitMs);
    ~FleetRunner();
    FleetRunner(const FleetRunner&) = delete;
    FleetRunner& operator=(const FleetRunner&) = delete;

    // Called on the main thread as each job ends its operation.
    std::function<void(FleetJob&)> OnFinished;

    // Runs op on every job, parallel at a time, modules that answer from one
    // address one after another; returns when every job has ended. A read
    // fills held; a write sends plan.Write and counts the acknowledgements.
    void Run(Op op, const std::vector<FleetJob*>& jobs);

    // Ctrl+C while a run writes: no further module is started and those being
    // written end their sequences; urgent, they stop at once after the step in flight.
    void Interrupt(bool urgent);

    // Modules answering from each address with more than one module, by "sender via local address".
    static std::map<QString, std::vector<FleetJob*>> SharedAddresses(const std::vector<FleetJob*>& jobs);
    static QString OriginText(const CliRow& row);

private:
    struct Active;
    void Pump();
    void Start(FleetJob* job, const QString& group);
    void SendRead(Active& a);
    void NextStep(Active& a);
    void Finish(Active& a, bool ok, FleetOutcome failure = FleetOutcome::Failed, const QString& reason = {});
    void ReadDone(Active& a);
    Active* ByOrigin(const TReplyOrigin& from);
    void OnBasePort(const TBaseParam& b, const TarrComParam& p);
    void OnStatus(int code, const QString& text);

    TUdpSvr& svr_;
    int parallel_;
    int waitMs_;
    Op op_ = Op::Read;
    std::vector<QString> groupOrder_;
    std::map<QString, std::vector<FleetJob*>> pending_;
    std::vector<std::unique_ptr<Active>> active_;
    QObject context_; // posted pumps die with the runner
    bool pumpPosted_ = false;
    bool stopping_ = false;
    std::function<void()> quit_;
};
