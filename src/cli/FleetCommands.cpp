// zconfig-cli apply and batch: many modules, each written with the sequence
// set uses, only where it does not already hold what it is asked.
#include "FleetCommands.h"

#include "BatchPlan.h"
#include "CliCommands.h"
#include "CliCommon.h"
#include "CliInterrupt.h"
#include "Convert.h"
#include "FleetRunner.h"
#include "Profile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <unistd.h>

namespace {

// Used when no --wait was given, which ParseCliOptions reports as a negative waitMs.
constexpr int DefaultSearchWaitMs = 1500;
constexpr int DefaultParallel = 8;
// Upper bound checked by ParseFleetOptions; --parallel must lie between 1 and this.
constexpr int MaxParallel = 64;
// Modules come back from a restart within seconds; the search is repeated until then.
constexpr int VerifySearchMs = 20000;
// During verification the search is re-sent this often, so a 20000 ms window allows about ten
// searches.
constexpr int VerifySearchEveryMs = 2000;

// A non-empty error means parsing failed, and the other fields are then incomplete.
struct FleetOptions {
    CliOptions cli;
    int parallel = DefaultParallel;
    bool verify = false;
    QStringList only, except;
    QString error;
};

// The fleet options, then the common ones.
FleetOptions ParseFleetOptions(const QStringList& args, bool batch) {
    // Only batch takes --verify and --parallel, and only apply takes --only and --except. Any word
    // not taken here, including the other command's options, goes on to ParseCliOptions. The check
    // for a missing value comes before any option is handled, so "--parallel" as the last word
    // fails with "needs a value".
    FleetOptions f;
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool takesValue = (batch && a == QLatin1String("--parallel")) ||
                                (!batch && (a == QLatin1String("--only") || a == QLatin1String("--except")));
        if (takesValue && i + 1 >= args.size()) {
            f.error = QStringLiteral("option %1 needs a value").arg(a);
            return f;
        }
        if (batch && a == QLatin1String("--verify")) {
            f.verify = true;
        } else if (batch && a == QLatin1String("--parallel")) {
            // args[++i] consumes the value, so the loop resumes after it.
            const std::optional<int32_t> n = DecimalNumber(args[++i]);
            if (!n || *n < 1 || *n > MaxParallel) {
                f.error = QStringLiteral("--parallel takes a number from 1 to %1").arg(MaxParallel);
                return f;
            }
            f.parallel = *n;
        } else if (takesValue) {
            QStringList& list = a == QLatin1String("--only") ? f.only : f.except;
            // Lists are split on commas with empty parts dropped and each name trimmed: "a, b,,c"
            // gives a, b and c. A repeated --only appends to the list rather than replacing it.
            for (const QString& k : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                list << k.trimmed();
        } else {
            rest << a;
        }
    }
    // The common options' error replaces f.error; an error from the loop above has already
    // returned.
    f.cli = ParseCliOptions(rest, true, true);
    f.error = f.cli.error;
    return f;
}

// Outcomes that count as success for a module; every other outcome carries a reason in
// FleetJob::reason.
bool ItsOwn(const FleetJob& j) {
    return j.outcome == FleetOutcome::Written || j.outcome == FleetOutcome::Unchanged ||
           j.outcome == FleetOutcome::WouldChange;
}

// Gives "row 12 " with a trailing space, ready to prefix a message. Gives an empty text when
// planRow is 0, as for apply's single job.
QString RowText(const FleetJob& j) {
    return j.planRow > 0 ? QStringLiteral("row %1 ").arg(j.planRow) : QString();
}

// A bar redrawn in place on a terminal; a line per module otherwise.
class FleetProgress {
public:
    // A null stream silences all output while Done still counts. The bar form is used only when
    // the stream is a terminal.
    FleetProgress(FILE* f, const QString& phase, int total)
        : f_(f), phase_(phase), total_(total), terminal_(f && isatty(fileno(f)) == 1) {}
    // Ends the bar's line, so the next phase or message starts on a fresh line.
    ~FleetProgress() {
        if (terminal_ && done_ > 0)
            Print(f_, QStringLiteral("\n"));
    }
    FleetProgress(const FleetProgress&) = delete;
    FleetProgress& operator=(const FleetProgress&) = delete;

    // Off a terminal each module gets its own line, such as "read 2/5: row 3 <mac> ok", with the
    // planned MAC when the module never answered. On a terminal the same line is redrawn after
    // "\r". There a text not starting with "ok" adds to the failed count.
    void Done(const FleetJob& j, const QString& what) {
        ++done_;
        if (!f_)
            return;
        if (!terminal_) {
            Print(f_, QStringLiteral("%1 %2/%3: %4%5 %6\n")
                          .arg(phase_)
                          .arg(done_)
                          .arg(total_)
                          .arg(RowText(j), j.row.mac.isEmpty() ? j.planMac : j.row.mac, what));
            return;
        }
        if (!what.startsWith(QLatin1String("ok")))
            ++failed_;
        Print(f_, QStringLiteral("\r%1 %2 %3/%4%5")
                      .arg(phase_, -6)
                      .arg(ProgressBar(done_, total_))
                      .arg(done_)
                      .arg(total_)
                      .arg(failed_ ? QStringLiteral("  %1 failed").arg(failed_) : QString()));
    }

private:
    FILE* f_;
    QString phase_;
    int total_;
    bool terminal_;
    int done_ = 0;
    int failed_ = 0;
};

// Searches until every job's module answered or the time is up; fills their rows.
void FindModules(CliSession& s, std::vector<FleetJob*>& jobs, int waitMs, int searchEveryMs = 0) {
    s.rows.clear();
    s.Search();
    auto allFound = [&] {
        for (FleetJob* j : jobs) {
            const auto it = std::find_if(s.rows.begin(), s.rows.end(),
                                         [&](const CliRow& r) { return SameMacText(r.mac, j->planMac); });
            if (it == s.rows.end())
                return false;
        }
        return true;
    };
    QElapsedTimer clock;
    clock.start();
    // The loop stops as soon as RunUntil reports that allFound held, when the time is up, or at
    // once in single-search mode.
    while (!RunUntil(allFound, searchEveryMs > 0 ? std::min(searchEveryMs, waitMs) : waitMs) &&
           clock.elapsed() < waitMs && searchEveryMs > 0)
        s.Search();
    for (FleetJob* j : jobs) {
        const auto it = std::find_if(s.rows.begin(), s.rows.end(),
                                     [&](const CliRow& r) { return SameMacText(r.mac, j->planMac); });
        j->row = it == s.rows.end() ? CliRow{} : *it;
    }
}

// A value as JSON writes it: texts quoted, numbers and booleans bare.
QString JsonText(const QJsonValue& v) {
    const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// Sets the final outcome and reason together; the reason replaces any text already there.
void Fail(FleetJob& j, FleetOutcome o, const QString& reason) {
    j.outcome = o;
    j.reason = reason;
}

// State shared between RunFleet and its caller. The jobs are updated in place, and cellError and
// interruptedExit tell the caller how the run ended.
struct FleetRun {
    std::vector<FleetJob>& jobs;
    const FleetOptions& o;
    FILE* err;
    // apply passes false, so only batch shows progress on err.
    bool progress = true;
    QString cellError;       // set when a cell does not fit its module: nothing was written
    int interruptedExit = 0; // Ctrl+C or SIGTERM came while modules were written
};

// Search, read, plan, write and verify. Returns false when the sockets could not be opened.
bool RunFleet(FleetRun& run) {
    const FleetOptions& o = run.o;
    const int waitMs = o.cli.waitMs >= 0 ? o.cli.waitMs : DefaultSearchWaitMs;
    CliSession s;
    std::vector<FleetJob*> all;
    // Every job starts with the login given on the command line; verification later uses the login
    // from the plan's target.
    for (FleetJob& j : run.jobs) {
        j.user = o.cli.user;
        j.password = o.cli.password;
        all.push_back(&j);
    }
    FindModules(s, all, waitMs);
    // searchSent false means the search could not be sent at all, so nothing else is tried.
    if (!s.searchSent)
        return false;

    std::vector<FleetJob*> found;
    for (FleetJob* j : all) {
        // An empty MAC means the module did not answer within the wait; models other than Z2 and
        // Z3 are refused.
        if (j->row.mac.isEmpty())
            Fail(*j, FleetOutcome::NotFound, QStringLiteral("did not answer the search"));
        else if (j->row.model != ModelZ2 && j->row.model != ModelZ3)
            Fail(*j, FleetOutcome::Refused, UnsupportedText(j->row));
        else
            found.push_back(j);
    }
    // Modules that answer from the same sender and local address are flagged for the JSON report.
    for (const auto& [origin, shared] : FleetRunner::SharedAddresses(found))
        for (FleetJob* j : shared)
            j->sharesAddress = true;

    // One runner serves the read, write and verify phases; OnFinished is reassigned before each
    // Run.
    FleetRunner runner(s.svr, o.parallel, waitMs);
    {
        // The block scope ends the progress line before the plan is checked or the next phase
        // starts.
        FleetProgress progress(run.progress ? run.err : nullptr, QStringLiteral("read"), int(found.size()));
        runner.OnFinished = [&](FleetJob& j) {
            progress.Done(j, j.opOk ? QStringLiteral("ok") : j.opReason);
        };
        runner.Run(FleetRunner::Op::Read, found);
    }
    std::vector<FleetJob*> toWrite;
    for (FleetJob* j : found) {
        if (!j->opOk) {
            Fail(*j, j->opFailure, j->opReason);
            continue;
        }
        // A module whose model differs from its profile's model aborts the whole run. Writes
        // happen only after this loop, so no module has been written, and jobs after this one are
        // left unplanned.
        if (j->requiredModel && *j->requiredModel != j->row.model) {
            run.cellError = QStringLiteral("%1%2: the profile is of a %3 module; %4 is a %5")
                                .arg(RowText(*j), j->requiredModelFrom, ModelName(*j->requiredModel),
                                     j->row.mac, ModelName(j->row.model));
            return true;
        }
        // The plan compares what was read from the module with what was asked and keeps only the
        // keys that differ.
        j->plan = PlanSettings(SettingsOf(*j->held), j->asked, j->row.mac);
        // A missing block fails this module alone. Any other plan fault is taken to be the plan's
        // own error, so it stops every module.
        if (j->plan.Fault == TPlanFault::NotArrived) {
            Fail(*j, FleetOutcome::Failed,
                 j->plan.Message + QStringLiteral(" (try again, or a longer --wait)"));
        } else if (!j->plan.ok()) {
            // whereFrom names where the faulting key's value came from, such as a profile, and
            // becomes a prefix of the message.
            const auto from = j->whereFrom.find(j->plan.FaultKey);
            const QString where =
                from == j->whereFrom.end() ? QString() : from->second + QStringLiteral(": ");
            // With a row this reads, for example, "row 7, <where>: <message>"; without one only
            // the plan's message is kept.
            run.cellError =
                RowText(*j).isEmpty()
                    ? j->plan.Message
                    : QStringLiteral("%1, %2%3").arg(RowText(*j).trimmed(), where, j->plan.Message);
            return true;
        } else if (j->plan.ChangedKeys.isEmpty()) {
            j->outcome = FleetOutcome::Unchanged;
        } else if (o.cli.dryRun) {
            j->outcome = FleetOutcome::WouldChange;
        } else {
            toWrite.push_back(j);
        }
    }
    // With a dry run, or when nothing differs, nothing is written and verification has nothing to
    // check.
    if (toWrite.empty())
        return true;

    {
        // Ctrl+C lets the sequences under way end rather than leave modules half-written;
        // a second stops them.
        TCliInterrupt interrupt;
        // Urgent is read when the signal is handled and already includes that signal. So the first
        // signal calls Interrupt(false) and the second calls Interrupt(true).
        interrupt.OnInterrupt = [&] { runner.Interrupt(interrupt.Urgent()); };
        FleetProgress progress(run.progress ? run.err : nullptr, QStringLiteral("write"),
                               int(toWrite.size()));
        runner.OnFinished = [&](FleetJob& j) {
            progress.Done(j, j.opOk ? QStringLiteral("ok, written") : j.opReason);
        };
        runner.Run(FleetRunner::Op::Write, toWrite);
        // The exit code is kept even when every write ended normally, so the caller still reports
        // the interruption.
        if (interrupt.Requested())
            run.interruptedExit = interrupt.ExitCode();
    }
    std::vector<FleetJob*> written;
    for (FleetJob* j : toWrite) {
        if (!j->opOk) {
            Fail(*j, j->opFailure, j->opReason);
            continue;
        }
        j->outcome = FleetOutcome::Written;
        // Blocks the plan could not write are listed in the reason, separated by "; ", while the
        // outcome stays Written.
        for (const TExtBlock block : j->plan.Write.Skipped)
            j->reason += (j->reason.isEmpty() ? QString() : QStringLiteral("; ")) + SkippedBlockText(block);
        written.push_back(j);
    }
    // Verification runs only with --verify and only after an uninterrupted write phase.
    if (!o.verify || written.empty() || run.interruptedExit != 0)
        return true;

    // After its restart a module answers with what it was given: its MAC and login may be new.
    std::vector<FleetJob> checks;
    // Checks never grow past written.size(); checks[i] belongs to written[i] by index.
    checks.reserve(written.size());
    for (FleetJob* j : written) {
        FleetJob c;
        // The search and the reread use the MAC and login from the written target, not the old
        // ones, taken from the Z3 or the Z2 base as the model requires.
        const TSettingsTarget& t = j->plan.Target;
        const bool z3 = t.Model == ModelZ3;
        c.planMac = z3 ? t.Z3Base.UserMAC : t.Z2.Base.UserMAC;
        c.user = z3 ? t.Z3Base.UserName : t.Z2.Base.UserName;
        c.password = z3 ? t.Z3Base.Password : t.Z2.Base.Password;
        c.planRow = j->planRow;
        checks.push_back(c);
    }
    // Pointers are taken only after checks is complete, so no later push_back can move the
    // elements they point to.
    std::vector<FleetJob*> checkPtrs;
    for (FleetJob& c : checks)
        checkPtrs.push_back(&c);
    // Up to 20 seconds, with a search every 2 seconds, because modules come back from their
    // restart at different times.
    FindModules(s, checkPtrs, VerifySearchMs, VerifySearchEveryMs);
    std::vector<FleetJob*> reachable;
    // A check whose module never answered marks its written job failed and is left out of the
    // reread.
    for (size_t i = 0; i < checks.size(); ++i) {
        if (checks[i].row.mac.isEmpty())
            Fail(*written[i], FleetOutcome::Failed,
                 QStringLiteral("verify: did not answer a search after its restart"));
        else
            reachable.push_back(&checks[i]);
    }
    {
        FleetProgress progress(run.progress ? run.err : nullptr, QStringLiteral("verify"),
                               int(reachable.size()));
        runner.OnFinished = [&](FleetJob& j) {
            progress.Done(j, j.opOk ? QStringLiteral("ok, read") : j.opReason);
        };
        runner.Run(FleetRunner::Op::Read, reachable);
    }
    for (size_t i = 0; i < checks.size(); ++i) {
        FleetJob& c = checks[i];
        FleetJob& j = *written[i];
        // Already failed in the loop above.
        if (c.row.mac.isEmpty())
            continue;
        if (!c.opOk) {
            Fail(j, FleetOutcome::Failed, QStringLiteral("verify: ") + c.opReason);
            continue;
        }
        const TSettingsTarget now = TargetOf(SettingsOf(*c.held));
        QStringList wrong;
        // Every asked key is compared in the form JSON gives it, between the written target and
        // the settings read back. A name is reported once, such as "port is 80, was given 8080".
        for (const TAskedValue& a : j.asked) {
            const TSettingKey& k = *FindSettingKey(a.Key);
            const QJsonValue want = k.Get(j.plan.Target);
            const QJsonValue have = k.Get(now);
            if (want != have && !wrong.contains(k.Name))
                wrong << QStringLiteral("%1 is %2, was given %3").arg(k.Name, JsonText(have), JsonText(want));
        }
        if (wrong.isEmpty())
            j.verified = true;
        else
            Fail(j, FleetOutcome::Failed, QStringLiteral("verify: ") + wrong.join(QStringLiteral(", ")));
    }
    return true;
}

// The planned MAC stands in for a module that never answered. "changed" is true for Written and
// WouldChange, and "keys" is empty when unchanged. The optional fields appear only when they hold
// something.
QJsonObject JobJson(const FleetJob& j) {
    QJsonObject o{{"mac", j.row.mac.isEmpty() ? j.planMac : j.row.mac},
                  {"outcome", OutcomeText(j.outcome)},
                  {"changed", j.outcome == FleetOutcome::Written || j.outcome == FleetOutcome::WouldChange},
                  {"keys", QJsonArray::fromStringList(
                               j.outcome == FleetOutcome::Unchanged ? QStringList() : j.plan.ChangedKeys)}};
    if (j.planRow > 0)
        o.insert("row", j.planRow);
    if (!j.row.ip.isEmpty())
        o.insert("ip", j.row.ip);
    if (!j.reason.isEmpty())
        o.insert("reason", j.reason);
    if (j.sharesAddress)
        o.insert("sharedAddress", FleetRunner::OriginText(j.row));
    if (j.verified)
        o.insert("verified", true);
    return o;
}

// A refusal whose reason mentions the login maps to ExitLoginError. A module that was not found or
// that failed maps to ExitNoAnswer.
int ExitOf(const FleetJob& j) {
    switch (j.outcome) {
    case FleetOutcome::NotFound:
        return ExitNoAnswer;
    case FleetOutcome::Refused:
        return j.reason.contains(QLatin1String("user name or password")) ? ExitLoginError : ExitRefused;
    case FleetOutcome::Failed:
        return ExitNoAnswer;
    default:
        return ExitOk;
    }
}

} // namespace

// A profile applied to one module through the same path batch uses, with a single job. Every error
// goes to err, and with --json also to out as a one-line object with status "error", so a script
// always gets a record.
int RunApply(const QStringList& args, FILE* out, FILE* err) {
    const FleetOptions o = ParseFleetOptions(args, false);
    auto fail = [&](int code, const QString& mac, const QString& text) {
        if (o.cli.json)
            Print(out, QString::fromUtf8(QJsonDocument(QJsonObject{{"mac", mac},
                                                                   {"changed", false},
                                                                   {"keys", QJsonArray()},
                                                                   {"status", QStringLiteral("error")},
                                                                   {"message", text}})
                                             .toJson(QJsonDocument::Compact)) +
                           QLatin1Char('\n'));
        Print(err, QStringLiteral("zconfig-cli apply: %1\n").arg(text));
        return code;
    };
    if (!o.error.isEmpty())
        return fail(ExitUsage, QString(), o.error);
    if (o.cli.positional.size() != 2)
        return fail(ExitUsage, QString(), QStringLiteral("give a MAC address and a profile file"));
    // The MAC is checked before the profile file is read, so a bad MAC is reported even when the
    // file is also missing.
    const std::optional<QString> mac = CliMacText(o.cli.positional[0]);
    if (!mac)
        return fail(ExitUsage, o.cli.positional[0],
                    QStringLiteral("'%1' is not a MAC address").arg(o.cli.positional[0]));
    QString error;
    const std::optional<TProfile> profile = LoadProfile(o.cli.positional[1], error);
    if (!profile)
        return fail(ExitUsage, CanonicalMac(*mac), error);
    // The profile's values narrowed by --only and --except; an unknown name fails here, before
    // anything is sent.
    const std::optional<TSettingValues> values = ProfileValuesFor(*profile, o.only, o.except, error);
    if (!values)
        return fail(ExitUsage, CanonicalMac(*mac), error);

    // A one-element vector, because RunFleet works on a vector of jobs.
    std::vector<FleetJob> jobs(1);
    FleetJob& job = jobs[0];
    job.planMac = CanonicalMac(*mac);
    job.asked = AskedOf(*values);
    job.requiredModel = profile->Model;
    job.requiredModelFrom = o.cli.positional[1];
    // Progress is off, so apply prints only its final line.
    FleetRun run{jobs, o, err, false, {}};
    if (!RunFleet(run))
        return fail(ExitNetwork, job.planMac, QStringLiteral("the UDP sockets could not be opened"));
    if (!run.cellError.isEmpty())
        return fail(ExitUsage, job.planMac, run.cellError + QStringLiteral("; nothing was sent"));
    // An interruption wins over every other result. The message says whether the job reached an
    // outcome of its own or was stopped with a reason.
    if (run.interruptedExit != 0)
        return fail(
            run.interruptedExit, job.planMac,
            ItsOwn(job)
                ? QStringLiteral("interrupted; the write sequence to module %1 ended first").arg(job.row.mac)
                : QStringLiteral("interrupted: %1").arg(job.reason));
    if (!ItsOwn(job))
        return fail(ExitOf(job), job.planMac,
                    QStringLiteral("%1: %2: %3").arg(job.planMac, OutcomeText(job.outcome), job.reason));

    // ItsOwn held above, so the outcome here is Unchanged, WouldChange or Written.
    const bool changed = job.outcome != FleetOutcome::Unchanged;
    if (o.cli.json) {
        const QJsonObject doc{
            {"mac", job.row.mac},
            {"changed", changed},
            {"keys", QJsonArray::fromStringList(changed ? job.plan.ChangedKeys : QStringList())},
            {"status", OutcomeText(job.outcome)}};
        Print(out, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    } else {
        Print(out,
              QStringLiteral("%1: %2%3\n")
                  .arg(job.row.mac, OutcomeText(job.outcome),
                       changed ? QStringLiteral(" (%1)").arg(job.plan.ChangedKeys.join(QStringLiteral(", ")))
                               : QString()));
    }
    // A dry run that found changes also lists, on err, each step that would have been sent with
    // the command-line login.
    if (o.cli.dryRun && changed)
        for (const TWriteStep& step : job.plan.Write.Steps)
            Print(err, DryRunStepText(job.row, step, o.cli.user, o.cli.password));
    // For example, the blocks that could not be written.
    if (!job.reason.isEmpty())
        Print(err, QStringLiteral("zconfig-cli apply: %1\n").arg(job.reason));
    return ExitOk;
}

// Reads the plan file, runs every row as a job through RunFleet, then prints a table or a JSON
// document. Plan errors stop everything before any module is contacted.
int RunBatch(const QStringList& args, FILE* out, FILE* err) {
    const FleetOptions o = ParseFleetOptions(args, true);
    auto fail = [&](int code, const QString& text) {
        Print(err, QStringLiteral("zconfig-cli batch: %1\n").arg(text));
        return code;
    };
    if (!o.error.isEmpty())
        return fail(ExitUsage, o.error);
    if (o.cli.positional.size() != 1)
        return fail(ExitUsage, QStringLiteral("give one plan file (CSV: MAC, then keys)"));
    const QString path = o.cli.positional[0];
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(ExitUsage, QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    QString error;
    // ParseBatchPlan also gets the absolute directory holding the plan file.
    const std::optional<BatchPlan> plan = ParseBatchPlan(f.readAll(), QFileInfo(path).absolutePath(), error);
    if (!plan)
        return fail(ExitUsage, QStringLiteral("%1; nothing was sent").arg(error));

    std::vector<FleetJob> jobs(plan->rows.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const BatchRow& r = plan->rows[i];
        // planRow holds the row's line in the plan file, which appears in messages as "row N".
        jobs[i].planRow = r.line;
        jobs[i].planMac = r.mac;
        jobs[i].asked = r.asked;
        jobs[i].whereFrom = r.whereFrom;
        jobs[i].requiredModel = r.profileModel;
        jobs[i].requiredModelFrom = r.profileLabel;
    }
    FleetRun run{jobs, o, err, true, {}};
    if (!RunFleet(run))
        return fail(ExitNetwork, QStringLiteral("the UDP sockets could not be opened"));
    // As in RunFleet, this error comes before the write phase, so no module was written.
    if (!run.cellError.isEmpty())
        return fail(ExitUsage, run.cellError + QStringLiteral("; nothing was sent to any module"));

    std::vector<FleetJob*> ptrs;
    for (FleetJob& j : jobs)
        ptrs.push_back(&j);
    // Computed over every job, not only the found ones, for the report.
    const auto shared = FleetRunner::SharedAddresses(ptrs);
    bool allOk = true;
    for (const FleetJob& j : jobs)
        allOk = allOk && ItsOwn(j) && (!o.verify || j.outcome != FleetOutcome::Written || j.verified);

    if (o.cli.json) {
        QJsonArray modules;
        for (const FleetJob& j : jobs)
            modules.append(JobJson(j));
        QJsonArray sharing;
        for (const auto& [origin, group] : shared) {
            QJsonArray macs;
            for (const FleetJob* j : group)
                macs.append(j->row.mac);
            sharing.append(QJsonObject{{"address", origin}, {"modules", macs}});
        }
        const QJsonObject doc{{"ok", allOk},
                              {"dryRun", o.cli.dryRun},
                              {"verify", o.verify},
                              {"modules", modules},
                              {"sharedAddresses", sharing}};
        Print(out, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
    } else {
        Print(out, BatchTableLine());
        // std::map orders the tally by the enum's values, not by how often each outcome occurs.
        std::map<FleetOutcome, int> counts;
        int verified = 0;
        for (const FleetJob& j : jobs) {
            ++counts[j.outcome];
            verified += j.verified ? 1 : 0;
            // A row that did not succeed shows why; one that did, what it changed.
            QString detail = !ItsOwn(j) || j.outcome == FleetOutcome::Unchanged
                                 ? QString()
                                 : j.plan.ChangedKeys.join(QLatin1Char(','));
            if (j.verified)
                detail += QStringLiteral(" (verified)");
            if (!j.reason.isEmpty())
                detail += (detail.isEmpty() ? QString() : QStringLiteral("; ")) + j.reason;
            Print(out, BatchTableLine(QString::number(j.planRow), j.row.mac.isEmpty() ? j.planMac : j.row.mac,
                                      j.row.ip, OutcomeText(j.outcome), detail.trimmed()));
        }
        // One note per group of modules that share an address, telling that they were written one
        // after another.
        for (const auto& [origin, group] : shared)
            Print(out, QStringLiteral("%1 modules answer from %2: written one after another, never at once\n")
                           .arg(group.size())
                           .arg(origin));
        QStringList tally;
        for (const auto& [outcome, n] : counts)
            tally << QStringLiteral("%1 %2").arg(n).arg(OutcomeText(outcome));
        if (o.verify)
            tally << QStringLiteral("%1 verified").arg(verified);
        // For example, "5 modules: 3 written, 2 unchanged, 3 verified".
        Print(out, QStringLiteral("%1 modules: %2\n").arg(jobs.size()).arg(tally.join(QStringLiteral(", "))));
    }
    // The table is printed first, then an interruption replaces ExitSomeFailed with the signal's
    // exit code.
    if (run.interruptedExit != 0) {
        Print(err, QStringLiteral("zconfig-cli batch: interrupted; the modules being written ended their "
                                  "sequences, the rest were not started\n"));
        return run.interruptedExit;
    }
    return allOk ? ExitOk : ExitSomeFailed;
}
