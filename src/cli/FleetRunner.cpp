/*
 * Runs one read or write over many jobs: at most parallel_ at once, and at most one at a time per
 * reply origin group. Run takes over TUdpSvr's callbacks for its duration and routes each reply to
 * its active job by origin or MAC. A nested event loop keeps going until Pump finds no job left to
 * run. Finish records a job's result, calls OnFinished and posts one queued Pump, which drops
 * finished entries and starts the next pending jobs. Interrupt stops new starts, and with urgent
 * it also ends every active job.
 */
#include "FleetRunner.h"

#include "CliInterrupt.h"
#include "Convert.h"
#include "Datagram.h"

#include <QEventLoop>

#include <algorithm>

namespace {

// SendRead counts the sends, so a module gets three read commands in all before it is reported as
// not answering.
constexpr int ReadAttempts = 3;
// A module older than the extended blocks may still send its cloud block after the read.
constexpr int CloudGraceMs = 300;

// The key used for "address#index"; Pump never runs two jobs of one key at the same time.
QString GroupOf(const TReplyOrigin& o) {
    return QStringLiteral("%1#%2").arg(o.SenderAddr).arg(o.IpIndex);
}

} // namespace

// A value outside the enum gives an empty text.
QString OutcomeText(FleetOutcome o) {
    switch (o) {
    case FleetOutcome::Pending:
        return QStringLiteral("pending");
    case FleetOutcome::Written:
        return QStringLiteral("written");
    case FleetOutcome::Unchanged:
        return QStringLiteral("unchanged");
    case FleetOutcome::WouldChange:
        return QStringLiteral("would change");
    case FleetOutcome::NotFound:
        return QStringLiteral("not found");
    case FleetOutcome::Refused:
        return QStringLiteral("refused");
    case FleetOutcome::Failed:
        return QStringLiteral("failed");
    }
    return QString();
}

// State of one running job; its timer drives read retries, pauses between steps and the final wait
// for acknowledgements.
struct FleetRunner::Active {
    FleetJob* job = nullptr;
    QString group;
    QTimer timer;
    // Set only by Finish. Pump destroys the entry later, so handlers skip finished entries until
    // then.
    bool finished = false;
    // Reading.
    int attempts = 0;
    CliModuleRead r;
    bool haveBase = false;
    // Whether a Z2 of a version with extended blocks should send the cloud, heartbeat/registration
    // and httpd blocks.
    bool extendedExpected = false;
    // Writing.
    size_t step = 0;
    int acks = 0;
    bool allSent = false;
    int status = 0;
    QString statusText;
    QElapsedTimer clock;

    bool HaveAllExtended() const { return r.cloud && r.heartReg && r.httpd; }
};

FleetRunner::FleetRunner(TUdpSvr& svr, int parallel, int waitMs)
    : svr_(svr), parallel_(std::max(1, parallel)), waitMs_(waitMs) {}

FleetRunner::~FleetRunner() = default;

QString FleetRunner::OriginText(const CliRow& row) {
    return QStringLiteral("%1 via %2").arg(row.origin.SenderAddr, row.localAddress);
}

// Groups jobs by OriginText ("sender via local address") and keeps only the groups with more than
// one job. This key differs from GroupOf's.
std::map<QString, std::vector<FleetJob*>> FleetRunner::SharedAddresses(const std::vector<FleetJob*>& jobs) {
    std::map<QString, std::vector<FleetJob*>> by;
    for (FleetJob* j : jobs)
        by[OriginText(j->row)].push_back(j);
    for (auto it = by.begin(); it != by.end();)
        it = it->second.size() > 1 ? std::next(it) : by.erase(it);
    return by;
}

// Each call resets the queues, so one runner can serve several phases in turn.
void FleetRunner::Run(Op op, const std::vector<FleetJob*>& jobs) {
    op_ = op;
    stopping_ = false;
    groupOrder_.clear();
    pending_.clear();
    for (FleetJob* j : jobs) {
        const QString g = GroupOf(j->row.origin);
        if (!pending_.count(g))
            groupOrder_.push_back(g);
        pending_[g].push_back(j);
    }
    // OnBasePort and OnStatus are restored after the loop; the three block handlers are cleared
    // instead.
    const auto prevBasePort = svr_.OnBasePort;
    const auto prevStatus = svr_.OnStatus;
    svr_.OnBasePort = [this](const TBaseParam& b, const TarrComParam& p, int, int) { OnBasePort(b, p); };
    svr_.OnCloud = [this](const TarrCloudParam& c, int, int) {
        Active* a = ByOrigin(svr_.CurrentOrigin());
        // Only a cloud reply with exactly one entry counts as the block.
        if (a && c.size() == 1) {
            a->r.cloud = c[0];
            a->r.image.Cloud = svr_.Image().Cloud;
            ReadDone(*a);
        }
    };
    svr_.OnHeartReg = [this](const std::array<uint8_t, HeartRegBlockLen>& block, int, int model) {
        Active* a = ByOrigin(svr_.CurrentOrigin());
        if (a && model == ModelZ2) {
            a->r.heartReg = DecodeHeartReg(block.data());
            a->r.image.HeartReg = block;
            ReadDone(*a);
        }
    };
    svr_.OnHttpd = [this](const QString& url, const QString& header) {
        Active* a = ByOrigin(svr_.CurrentOrigin());
        if (a) {
            a->r.httpd = THttpdTexts{url, header};
            a->r.image.HttpdUrl = svr_.Image().HttpdUrl;
            a->r.image.HttpdHeader = svr_.Image().HttpdHeader;
            ReadDone(*a);
        }
    };
    // Status codes that are not module answers go to the handler that was set before Run.
    svr_.OnStatus = [this, prevStatus](int code, const QString& text) {
        if (IsModuleAnswer(code))
            OnStatus(code, text);
        else if (prevStatus)
            prevStatus(code, text);
    };

    QEventLoop loop;
    // quit_ lets Pump end the loop and is cleared afterwards, so a Pump queued after Run cannot
    // reach the destroyed loop.
    quit_ = [&loop] { loop.quit(); };
    // The first Pump starts the first jobs. With no jobs nothing starts and the loop is never
    // entered.
    Pump();
    if (!active_.empty())
        loop.exec();
    quit_ = nullptr;

    svr_.OnBasePort = prevBasePort;
    svr_.OnCloud = nullptr;
    svr_.OnHeartReg = nullptr;
    svr_.OnHttpd = nullptr;
    svr_.OnStatus = prevStatus;
}

// Jobs that have not started are marked on the next Pump. With urgent, each active write ends now
// with a count of the steps sent. For example, 2 of 5 sent gives "2 of 5 steps sent (base, port)".
void FleetRunner::Interrupt(bool urgent) {
    stopping_ = true;
    if (urgent) {
        for (auto& ap : active_) {
            Active& a = *ap;
            const std::vector<TWriteStep>& steps = a.job->plan.Write.Steps;
            Finish(a, false, FleetOutcome::Failed,
                   op_ == Op::Write
                       ? QStringLiteral("stopped at once by a second interrupt: %1 of %2 steps sent (%3); "
                                        "it may hold part of the new settings")
                             .arg(a.step)
                             .arg(steps.size())
                             .arg(StepNames(steps, a.step))
                       : QStringLiteral("stopped by an interrupt"));
        }
    }
    // One queued Pump handles every interrupt and finished job up to that point.
    if (!pumpPosted_) {
        pumpPosted_ = true;
        QMetaObject::invokeMethod(
            &context_, [this] { Pump(); }, Qt::QueuedConnection);
    }
}

void FleetRunner::Pump() {
    pumpPosted_ = false;
    // Finished entries are destroyed here, not in Finish, because Finish runs inside the entry's
    // own timer slot or reply handler.
    active_.erase(std::remove_if(active_.begin(), active_.end(), [](const auto& a) { return a->finished; }),
                  active_.end());
    if (stopping_) {
        // What was not started stays as the module has it.
        for (const QString& g : groupOrder_) {
            for (FleetJob* job : pending_[g]) {
                job->opOk = false;
                job->opFailure = FleetOutcome::Failed;
                job->opReason = QStringLiteral("not started: interrupted");
            }
            pending_[g].clear();
        }
    }
    // Groups are visited in first-seen order. Each pass starts at most one job per idle group and
    // stops at parallel_ active jobs.
    for (const QString& g : groupOrder_) {
        if (int(active_.size()) >= parallel_)
            break;
        auto& queue = pending_[g];
        const bool busy =
            std::any_of(active_.begin(), active_.end(), [&](const auto& a) { return a->group == g; });
        if (busy || queue.empty())
            continue;
        FleetJob* job = queue.front();
        queue.erase(queue.begin());
        Start(job, g);
    }
    if (active_.empty() && quit_)
        quit_();
}

// Each job's opOk is cleared before its first command, so a job whose reply never completes ends
// as failed through its timer.
void FleetRunner::Start(FleetJob* job, const QString& group) {
    active_.push_back(std::make_unique<Active>());
    Active& a = *active_.back();
    a.job = job;
    a.group = group;
    a.timer.setSingleShot(true);
    a.clock.start();
    job->opOk = false;
    job->opReason.clear();
    if (op_ == Op::Read) {
        a.r.row = job->row;
        // version.toInt() gives 0 for text that is not a number, which counts as too old for
        // extended blocks.
        a.extendedExpected = job->row.model == ModelZ2 && job->row.version.toInt() >= ExtendedBlocksVersion;
        // Before the base block arrives, a timeout resends the read up to ReadAttempts times.
        // After it arrives, a timeout ends the read as a success with whatever blocks came.
        QObject::connect(&a.timer, &QTimer::timeout, &context_, [this, &a] {
            if (!a.haveBase) {
                if (a.attempts < ReadAttempts)
                    return SendRead(a);
                return Finish(a, false, FleetOutcome::Failed, QStringLiteral("did not answer the read"));
            }
            // What arrived is all there is; the write leaves the rest out.
            Finish(a, true);
        });
        SendRead(a);
    } else {
        // The same timer serves as the pause after a step marked PauseAfter and, once every step
        // is sent, as the wait for missing acknowledgements.
        QObject::connect(&a.timer, &QTimer::timeout, &context_, [this, &a] {
            if (!a.allSent)
                return NextStep(a);
            const int expected = int(a.job->plan.Write.Steps.size());
            Finish(a, false, FleetOutcome::Failed,
                   QStringLiteral("%1 of %2 steps were acknowledged").arg(a.acks).arg(expected));
        });
        NextStep(a);
    }
}

void FleetRunner::SendRead(Active& a) {
    ++a.attempts;
    const CliRow& row = a.job->row;
    // The MAC is sent without spaces; Z2 and Z3 modules each take their own command form.
    const QString mac = StripSpaces(row.mac);
    if (row.model == ModelZ2)
        svr_.SendCommand(row.ipIndex, mac, CmdRead, a.job->user, a.job->password);
    else
        svr_.SendCommandZ3(row.ipIndex, mac, CmdRead, a.job->user, a.job->password);
    a.timer.start(waitMs_);
}

// Steps go out back to back, recursing until one needs a pause or the last is sent. After the
// last, the job finishes at once if every acknowledgement has already come, otherwise it waits up
// to waitMs_.
void FleetRunner::NextStep(Active& a) {
    const std::vector<TWriteStep>& steps = a.job->plan.Write.Steps;
    // An error reply ends the sequence, as it does for set.
    if (a.status != 0)
        return Finish(a, false);
    const TWriteStep& step = steps[a.step++];
    SendStep(svr_, a.job->row, step, a.job->user, a.job->password);
    a.allSent = a.step >= steps.size();
    if (!a.allSent && step.PauseAfter)
        a.timer.start(WriteStepPauseMs);
    else if (!a.allSent)
        NextStep(a);
    else if (a.acks >= int(steps.size()))
        Finish(a, true);
    else
        a.timer.start(waitMs_);
}

// A base block goes to the first active read that has none yet and matches by MAC. The timer then
// waits waitMs_ for extended blocks, CloudGraceMs for an older Z2's late cloud block, or 0 to
// finish on the next loop pass.
void FleetRunner::OnBasePort(const TBaseParam& b, const TarrComParam& p) {
    if (op_ != Op::Read || p.size() != 1)
        return;
    for (auto& ap : active_) {
        Active& a = *ap;
        if (a.finished || a.haveBase || !SameMacText(b.UserMAC, a.job->row.mac))
            continue;
        a.haveBase = true;
        a.r.base = b;
        a.r.port = p[0];
        // The recorded origin lets ByOrigin route later blocks from the same sender to this job.
        a.r.origin = svr_.CurrentOrigin();
        const TParamImage& image = svr_.Image();
        a.r.image.Read = image.Read;
        a.r.image.LastBaseFlags = image.LastBaseFlags;
        a.r.image.LastPortFlags = image.LastPortFlags;
        a.r.extendedExpected = a.extendedExpected;
        if (a.extendedExpected)
            a.timer.start(waitMs_);
        else if (a.job->row.model == ModelZ2 && !a.r.cloud)
            a.timer.start(CloudGraceMs);
        else
            a.timer.start(0);
        ReadDone(a);
        return;
    }
}

// A read is complete once all three extended blocks are in when they are expected, or otherwise
// once the cloud block is in.
void FleetRunner::ReadDone(Active& a) {
    if (a.finished || !a.haveBase)
        return;
    if ((a.extendedExpected && a.HaveAllExtended()) || (!a.extendedExpected && a.r.cloud))
        Finish(a, true);
}

// A reply belongs to an active job either by group key or by the exact origin recorded with its
// base block.
FleetRunner::Active* FleetRunner::ByOrigin(const TReplyOrigin& from) {
    const QString g = GroupOf(from);
    for (auto& a : active_)
        if (!a->finished && (a->group == g || (a->haveBase && a->r.origin == from)))
            return a.get();
    return nullptr;
}

// Acknowledgements during a write are counted, and the job finishes once all steps are sent and
// acknowledged. Only the first error code is kept. A read ends on it at once, while a write still
// sending steps stops at its next NextStep.
void FleetRunner::OnStatus(int code, const QString& text) {
    Active* a = ByOrigin(svr_.CurrentOrigin());
    if (!a)
        return;
    if (op_ == Op::Write && code == StatusAck) {
        ++a->acks;
        if (a->allSent && a->acks >= int(a->job->plan.Write.Steps.size()))
            Finish(*a, true);
        return;
    }
    if (code == StatusAck || a->status != 0)
        return;
    a->status = code;
    a->statusText = text;
    // A read ends at once; a write stops before its next step.
    if (op_ == Op::Read || a->allSent)
        Finish(*a, false);
}

// Repeated calls do nothing. A stored error status overrides the given result: login errors and
// checksum errors become Refused, and anything else becomes Failed. A successful read copies what
// arrived into job.held.
void FleetRunner::Finish(Active& a, bool ok, FleetOutcome failure, const QString& reason) {
    if (a.finished)
        return;
    a.finished = true;
    a.timer.stop();
    FleetJob& job = *a.job;
    job.opOk = ok;
    job.opFailure = failure;
    job.opReason = reason;
    if (a.status != 0) {
        QString message;
        const int exit = StatusExit(a.status, a.statusText, message);
        job.opOk = false;
        job.opFailure = exit == ExitLoginError || a.status == StatusChecksumError ? FleetOutcome::Refused
                                                                                  : FleetOutcome::Failed;
        job.opReason = message;
    }
    if (op_ == Op::Read && job.opOk)
        job.held = a.r;
    if (op_ == Op::Write)
        job.writeMs = a.clock.elapsed();
    if (OnFinished)
        OnFinished(job);
    if (!pumpPosted_) {
        pumpPosted_ = true;
        QMetaObject::invokeMethod(
            &context_, [this] { Pump(); }, Qt::QueuedConnection);
    }
}
