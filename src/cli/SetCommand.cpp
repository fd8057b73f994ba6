// zconfig-cli set: changes a module's settings over the LAN with the same
// encoders and write sequence as the window. Every value is checked before
// anything is sent; --dry-run shows the datagrams instead of sending them.
#include "CliCommands.h"

#include "CliCommon.h"
#include "CliInterrupt.h"
#include "SettingKeys.h"

#include <optional>
#include <vector>

namespace {

// The search for the module always waits this long; --wait only bounds the later wait for
// acknowledgements.
constexpr int DefaultSearchWaitMs = 1500;

// key=value words; names are matched ignoring case, as the read output prints them.
std::optional<std::vector<TAskedValue>> ParseAssignments(const QStringList& words, QString& error) {
    std::vector<TAskedValue> out;
    for (const QString& w : words) {
        const int eq = int(w.indexOf(QLatin1Char('=')));
        if (eq <= 0) {
            error = QStringLiteral("'%1' is not key=value").arg(w);
            return std::nullopt;
        }
        const QString key = w.left(eq);
        const TSettingKey* k = FindSettingKey(key);
        if (!k) {
            error = UnknownKeyText(key);
            return std::nullopt;
        }
        // Only the first '=' splits, so "Name=a=b" gives the value text "a=b"; the key is stored
        // in the table's spelling, whatever case was typed.
        out.push_back({k->Name, WordValue(*k, w.mid(eq + 1))});
    }
    return out;
}

} // namespace

int RunSet(const QStringList& args, FILE* out, FILE* err) {
    const CliOptions o = ParseCliOptions(args, true, true);
    auto fail = [&](int code, const QString& text) {
        Print(err, QStringLiteral("zconfig-cli set: %1\n").arg(text));
        return code;
    };
    if (!o.error.isEmpty())
        return fail(ExitUsage, o.error);
    if (o.positional.size() < 2)
        return fail(ExitUsage, QStringLiteral("give a MAC address and at least one key=value"));
    const std::optional<QString> macText = CliMacText(o.positional[0]);
    if (!macText)
        return fail(ExitUsage, QStringLiteral("'%1' is not a MAC address").arg(o.positional[0]));
    QString error;
    const std::optional<std::vector<TAskedValue>> assignments = ParseAssignments(o.positional.mid(1), error);
    if (!assignments)
        return fail(ExitUsage, error);

    CliSession s;
    const std::optional<CliRow> row = s.Find(*macText, DefaultSearchWaitMs);
    // searchSent false means nothing could be sent at all; it is checked before the missing answer
    // so that a socket problem is not reported as silence.
    if (!s.searchSent)
        return fail(ExitNetwork, QStringLiteral("the UDP sockets could not be opened"));
    if (!row)
        return fail(ExitNoAnswer,
                    QStringLiteral("no module with MAC %1 answered the search").arg(o.positional[0]));
    if (row->model != ModelZ2 && row->model != ModelZ3)
        return fail(ExitRefused, UnsupportedText(*row));

    // Start from what the module holds, so the write changes only what was asked.
    int code = ExitOk;
    // On failure ReadModule fills code and error itself, so its exit code is passed on unchanged.
    const std::optional<CliModuleRead> held = ReadModule(s, *row, o, code, error);
    if (!held)
        return fail(code, error);
    const TSettingsPlan planned = PlanSettings(SettingsOf(*held), *assignments, row->mac);
    if (!planned.ok())
        return fail(PlanFaultExit(planned.Fault), PlanFaultText(planned));
    const TWritePlan& plan = planned.Write;
    // Skipped blocks are only reported; the remaining steps are still written.
    for (const TExtBlock block : plan.Skipped)
        Print(err, QStringLiteral("zconfig-cli set: %1\n").arg(SkippedBlockText(block)));

    // Returns before OnStatus is set, so a dry run sends no write step.
    if (o.dryRun) {
        for (const TWriteStep& step : plan.Steps)
            Print(out, DryRunStepText(*row, step, o.user, o.password));
        return ExitOk;
    }

    int acks = 0;
    int status = 0;
    QString statusText;
    // Every ack is counted; of the other module answers only the first is kept, and later ones
    // cannot overwrite it.
    s.svr.OnStatus = [&](int c, const QString& text) {
        if (c == StatusAck)
            ++acks;
        else if (IsModuleAnswer(c) && status == 0) {
            status = c;
            statusText = text;
        }
    };
    // Ctrl+C lets the sequence end rather than leave the module half-written; a second one stops it at once.
    const TCliInterrupt interrupt;
    std::size_t sent = 0;
    // A first Ctrl+C does not break this loop, only Urgent does, so all steps still go out unless
    // a second interrupt comes or the module answers with a status.
    for (const TWriteStep& step : plan.Steps) {
        if (interrupt.Urgent())
            break;
        SendStep(s.svr, *row, step, o.user, o.password);
        ++sent;
        // The module stores each block before it takes the next; answers are read meanwhile.
        if (step.PauseAfter)
            RunUntil([&] { return interrupt.Urgent(); }, WriteStepPauseMs);
        if (status != 0)
            break;
    }
    const int expected = int(plan.Steps.size());
    // Waits until every step is acknowledged (e.g. 3 acks for 3 steps), a status arrives or an
    // urgent interrupt comes, for at most o.waitMs, or 1500 ms when that is negative.
    RunUntil([&] { return acks >= expected || status != 0 || interrupt.Urgent(); },
             o.waitMs >= 0 ? o.waitMs : 1500);
    // The handler captures this function's locals by reference, so it is removed before they go
    // out of scope.
    s.svr.OnStatus = nullptr;
    if (interrupt.Requested()) {
        QString steps = QStringLiteral("%1 of %2 steps sent (%3), %4 acknowledged")
                            .arg(sent)
                            .arg(expected)
                            .arg(StepNames(plan.Steps, sent))
                            .arg(acks);
        if (status != 0) {
            QString message;
            StatusExit(status, statusText, message);
            steps += QStringLiteral("; ") + message;
        }
        // With every step already sent, even an urgent interrupt gets the "ended first" message
        // below.
        if (interrupt.Urgent() && sent < plan.Steps.size())
            return fail(interrupt.ExitCode(),
                        QStringLiteral("stopped at once by a second interrupt: %1; module %2 "
                                       "may hold part of the new settings")
                            .arg(steps, row->mac));
        return fail(interrupt.ExitCode(),
                    QStringLiteral("interrupted; the write sequence to module %1 ended first: %2")
                        .arg(row->mac, steps));
    }
    if (status != 0) {
        QString message;
        const int exit = StatusExit(status, statusText, message);
        return fail(exit, message);
    }
    // E.g. 2 of 3 steps acknowledged within the wait ends with ExitNoAnswer.
    if (acks < expected)
        return fail(ExitNoAnswer, QStringLiteral("%1 of %2 steps were acknowledged").arg(acks).arg(expected));
    Print(err, QStringLiteral("%1 steps written and acknowledged\n").arg(expected));
    return ExitOk;
}
