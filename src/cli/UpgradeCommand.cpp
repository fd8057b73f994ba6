/*
 * Loads one firmware file into a module over the LAN, either into the single module named by --ip
 * and --mac or, with --batch, into every row of a list one after another. An UpgradeEngine does
 * the transfer while a local QEventLoop runs. Its StatusChanged signal prints the status and quits
 * the loop once a stage settles, except NotMatch, which is only remembered and later turns a
 * time-out into a refused exit. EnglishTexts is created before either path, so the status texts
 * have a language table. Only the single path draws a progress bar through StatusPrinter and stops
 * the engine on Ctrl+C.
 */
#include "UpgradeCommand.h"

#include "AppLang.h"
#include "BatchPlan.h"
#include "CliCommands.h"
#include "CliCommon.h"
#include "CliInterrupt.h"
#include "LocalAddr.h"
#include "UpgradeEngine.h"
#include "UpgradeInputs.h"
#include "ValueRules.h"

#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>

#include <map>
#include <optional>
#include <unistd.h>

namespace {

// Upper bound of --loader-wait and --block-wait in milliseconds, ten minutes.
constexpr int MaxWaitMs = 600000;
// Without a terminal, a progress line is printed each time the percentage reaches the next
// multiple of this.
constexpr int LineStepPercent = 10;

// A non-empty Error means parsing failed; the other fields keep what was parsed up to then.
struct UpgradeOptions {
    QString Batch; // a list of MAC and IP columns
    QString Ip;
    QString Mac;
    QString Local;
    QString File;
    UpgradeTimings Timings;
    QString Error;
};

UpgradeOptions ParseUpgradeOptions(const QStringList& args) {
    UpgradeOptions o;
    QStringList files;
    for (int i = 0; i < args.size() && o.Error.isEmpty(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            files << a;
            continue;
        }
        if (i + 1 >= args.size()) {
            o.Error = QStringLiteral("option %1 needs a value").arg(a);
            break;
        }
        const QString v = args[++i];
        // Accepts only a decimal from 1 to MaxWaitMs; on a bad value the timing keeps its default
        // and Error is set.
        auto waitMs = [&](int& into) {
            const std::optional<int32_t> ms = DecimalNumber(v);
            if (!ms || *ms < 1 || *ms > MaxWaitMs)
                o.Error = QStringLiteral("%1 takes milliseconds from 1 to %2, not '%3'")
                              .arg(a)
                              .arg(MaxWaitMs)
                              .arg(v);
            else
                into = *ms;
        };
        if (a == QLatin1String("--batch"))
            o.Batch = v;
        else if (a == QLatin1String("--ip"))
            o.Ip = v;
        else if (a == QLatin1String("--mac"))
            o.Mac = QString(v).remove(QRegularExpression(QStringLiteral("[:\\-]")));
        else if (a == QLatin1String("--local"))
            o.Local = v;
        else if (a == QLatin1String("--loader-wait"))
            waitMs(o.Timings.LoaderWaitMs);
        else if (a == QLatin1String("--block-wait"))
            waitMs(o.Timings.BlockWaitMs);
        else
            o.Error = QStringLiteral("unknown option %1").arg(a);
    }
    if (o.Error.isEmpty() && files.size() != 1)
        o.Error = QStringLiteral("give exactly one firmware file");
    if (!files.isEmpty())
        o.File = files.first();
    return o;
}

// The status lines as the dialog shows them; on a terminal the progress is one bar redrawn in place.
class StatusPrinter {
public:
    StatusPrinter(FILE* out, FILE* err) : out_(out), err_(err), terminal_(isatty(fileno(out)) == 1) {}

    void Show(const UpgradeStatus& status, int block, int blockTotal) {
        if (status.Stage == UpgradeStage::Progress) {
            // Redrawn or printed only when the text changes, so a large image costs no more.
            if (terminal_ && status.Percent != barPercent_) {
                Print(out_, QStringLiteral("\r%1 %2 block %3/%4")
                                .arg(UpgradeStatusText(status), ProgressBar(status.Percent, 100))
                                .arg(block)
                                .arg(blockTotal));
                barPercent_ = status.Percent;
            } else if (!terminal_ && status.Percent >= nextLinePercent_) {
                // A line per tenth keeps a log readable.
                Print(out_, UpgradeStatusText(status) + QLatin1Char('\n'));
                // Rounds up to the next tenth: at 37 % the next line waits for 40 %, at 40 % for
                // 50 %.
                nextLinePercent_ = (status.Percent / LineStepPercent + 1) * LineStepPercent;
            }
            return;
        }
        // Any other stage ends a drawn bar with a newline and resets the line threshold, so a
        // later run of progress starts printing from 0 % again.
        EndBar();
        nextLinePercent_ = 0;
        Print(out_, UpgradeStatusText(status) + QLatin1Char('\n'));
        if (!status.Detail.isEmpty())
            Print(err_, QStringLiteral("zconfig-cli upgrade: %1\n").arg(status.Detail));
        if (!status.Remedy.isEmpty())
            Print(err_, QStringLiteral("zconfig-cli upgrade: %1\n").arg(status.Remedy));
    }

    // Prints the newline only while a bar is on screen, so a second call prints nothing.
    void EndBar() {
        if (barPercent_ >= 0)
            Print(out_, QStringLiteral("\n"));
        barPercent_ = -1;
    }

private:
    FILE* out_;
    FILE* err_;
    bool terminal_;
    int barPercent_ = -1; // the percentage the bar on the terminal shows, -1 when none is drawn
    int nextLinePercent_ = 0;
};

// The status texts come from the built-in English table unless the caller made a table.
class EnglishTexts {
public:
    EnglishTexts() {
        if (LangList)
            return;
        LangList = std::make_unique<TLangList>();
        FillBuiltInTable(*LangList);
        LangList->IsChinese = false;
        owned_ = true;
    }
    ~EnglishTexts() {
        if (owned_)
            LangList.reset();
    }
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;

private:
    bool owned_ = false;
};

// Success gives ExitOk; a time-out after a NotMatch status gives ExitRefused and a plain one
// ExitNoAnswer; any other end is ExitUsage for a file or input fault and ExitNetwork otherwise.
int ExitCodeFor(const UpgradeStatus& end, bool mismatchSeen) {
    switch (end.Stage) {
    case UpgradeStage::Success:
        return ExitOk;
    case UpgradeStage::TimeOut:
        return mismatchSeen ? ExitRefused : ExitNoAnswer;
    default:
        return end.Fault == UpgradeFault::File || end.Fault == UpgradeFault::Input ? ExitUsage : ExitNetwork;
    }
}

// One module after the other, with a line each and a summary as batch prints it.
int RunUpgradeBatch(const UpgradeOptions& o, FILE* out, FILE* err) {
    auto fail = [&](int code, const QString& text) {
        Print(err, QStringLiteral("zconfig-cli upgrade: %1\n").arg(text));
        return code;
    };
    QFile list(o.Batch);
    if (!list.open(QIODevice::ReadOnly))
        return fail(ExitUsage, QStringLiteral("cannot read %1: %2").arg(o.Batch, list.errorString()));
    QString error;
    const std::optional<std::vector<UpgradeRow>> rows = ParseUpgradeList(list.readAll(), error);
    if (!rows)
        return fail(ExitUsage, error + QStringLiteral("; nothing was sent"));
    // The file is checked once, before any module is woken.
    const UpgradeInputFault fileFault = CheckUpgradeInputs(rows->front().ip, rows->front().mac, o.File);
    if (fileFault != UpgradeInputFault::None)
        return fail(ExitUsage, UpgradeInputMessage(fileFault).trimmed());

    struct Outcome {
        QString text;
        QString detail;
    };
    std::vector<Outcome> outcomes;
    const bool terminal = isatty(fileno(out)) == 1;
    const int total = int(rows->size());
    for (int i = 0; i < total; ++i) {
        const UpgradeRow& r = (*rows)[size_t(i)];
        const QString head =
            QStringLiteral("%1/%2 %3 %4").arg(i + 1).arg(total).arg(CanonicalMac(r.mac), r.ip);
        // A row with no local address on the module's network fails at once, without an engine.
        const QString local = ChooseUpgradeLocalIP(QString(), r.ip, LocalIPv4Addresses());
        Outcome result;
        if (local.isEmpty()) {
            result = {QStringLiteral("failed"),
                      LangText(QStringLiteral("lang_Hint_UpNoSamNetwork")).trimmed()};
        } else {
            UpgradeEngine engine;
            engine.SetTimings(o.Timings);
            QEventLoop loop;
            bool mismatch = false;
            QObject::connect(&engine, &UpgradeEngine::StatusChanged, &loop, [&](const UpgradeStatus& status) {
                if (terminal && status.Stage == UpgradeStage::Progress)
                    Print(out, QStringLiteral("\r%1 %2%").arg(head).arg(status.Percent, 3));
                mismatch = mismatch || status.Stage == UpgradeStage::NotMatch;
                // NotMatch settles but does not end the loop; it is only remembered, and the loop
                // waits for the engine's later status.
                if (UpgradeStatusSettles(status.Stage) && status.Stage != UpgradeStage::NotMatch)
                    loop.quit();
            });
            // When Program returns false the loop is skipped and the outcome is read straight from
            // engine.Status().
            if (engine.Program(UpgradeJob{r.ip, r.mac, local, o.File}))
                loop.exec();
            const UpgradeStatus& end = engine.Status();
            // Order matters: a NotMatch seen earlier reports "refused" even when the end stage is
            // a time-out.
            if (end.Stage == UpgradeStage::Success)
                result = {QStringLiteral("upgraded"), QString()};
            else if (mismatch)
                result = {QStringLiteral("refused"), QStringLiteral("the module takes another firmware")};
            else if (end.Stage == UpgradeStage::TimeOut)
                result = {QStringLiteral("not found"), QStringLiteral("its loader did not answer")};
            else
                result = {QStringLiteral("failed"),
                          end.Detail.isEmpty() ? UpgradeStatusText(end).trimmed() : end.Detail};
        }
        Print(out,
              QStringLiteral("%1%2: %3%4\n")
                  .arg(terminal ? QStringLiteral("\r") : QString(), head, result.text,
                       result.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(result.detail)));
        outcomes.push_back(result);
    }

    Print(out, BatchTableLine());
    // The std::map sorts the tally by outcome text, e.g. "1 failed, 2 upgraded".
    std::map<QString, int> counts;
    for (int i = 0; i < total; ++i) {
        const UpgradeRow& r = (*rows)[size_t(i)];
        ++counts[outcomes[size_t(i)].text];
        Print(out, BatchTableLine(QString::number(r.line), CanonicalMac(r.mac), r.ip,
                                  outcomes[size_t(i)].text, outcomes[size_t(i)].detail));
    }
    QStringList tally;
    for (const auto& [text, n] : counts)
        tally << QStringLiteral("%1 %2").arg(n).arg(text);
    Print(out, QStringLiteral("%1 modules: %2\n").arg(total).arg(tally.join(QStringLiteral(", "))));
    // operator[] yields 0 when no row was upgraded; e.g. 2 of 3 upgraded returns ExitSomeFailed.
    return counts[QStringLiteral("upgraded")] == total ? ExitOk : ExitSomeFailed;
}

} // namespace

int RunUpgrade(const QStringList& args, FILE* out, FILE* err) {
    const UpgradeOptions o = ParseUpgradeOptions(args);
    auto fail = [&](int code, const QString& text) {
        Print(err, QStringLiteral("zconfig-cli upgrade: %1\n").arg(text));
        return code;
    };
    if (!o.Error.isEmpty())
        return fail(ExitUsage, o.Error);
    // Held until the return, so both the batch and the single path look texts up in a filled
    // table.
    const EnglishTexts texts;
    if (!o.Batch.isEmpty()) {
        if (!o.Ip.isEmpty() || !o.Mac.isEmpty() || !o.Local.isEmpty())
            return fail(
                ExitUsage,
                QStringLiteral("--batch takes the addresses from its list, not --ip, --mac or --local"));
        return RunUpgradeBatch(o, out, err);
    }
    const UpgradeInputFault fault = CheckUpgradeInputs(o.Ip, o.Mac, o.File);
    if (fault != UpgradeInputFault::None)
        return fail(ExitUsage, UpgradeInputMessage(fault).trimmed());
    // A given --local is used as it stands; only when it is empty is an address chosen from this
    // machine's IPv4 addresses for the module's IP.
    const QString local =
        o.Local.isEmpty() ? ChooseUpgradeLocalIP(QString(), o.Ip, LocalIPv4Addresses()) : o.Local;
    if (local.isEmpty())
        return fail(ExitNetwork, LangText(QStringLiteral("lang_Hint_UpNoSamNetwork")));

    UpgradeEngine engine;
    engine.SetTimings(o.Timings);
    StatusPrinter printer(out, err);
    QEventLoop loop;
    bool mismatchSeen = false;
    QObject::connect(&engine, &UpgradeEngine::StatusChanged, &loop, [&](const UpgradeStatus& status) {
        printer.Show(status, engine.CurrentBlock(), engine.BlockTotal());
        mismatchSeen = mismatchSeen || status.Stage == UpgradeStage::NotMatch;
        if (UpgradeStatusSettles(status.Stage) && status.Stage != UpgradeStage::NotMatch)
            loop.quit();
    });
    // Ctrl+C ends the upgrade where it stands; the loader waits for a new one.
    TCliInterrupt interrupt;
    bool interrupted = false;
    // Stopping the engine and quitting the loop ends the upgrade at once, unlike set, which lets
    // its sequence finish.
    interrupt.OnInterrupt = [&] {
        interrupted = true;
        engine.Stop();
        loop.quit();
    };
    // The engine's timer ends every upgrade, so the loop always returns.
    if (engine.Program(UpgradeJob{o.Ip, o.Mac, local, o.File})) {
        // An interrupt that came before the loop started is handled directly, since a quit issued
        // before exec would not end the loop.
        if (interrupt.Requested())
            interrupt.OnInterrupt();
        else
            loop.exec();
    }
    printer.EndBar();
    // A summary is printed only when a block went out, and the transfer time only on success, e.g.
    // 2345 ms prints "transfer 2.345 s".
    if (engine.BlocksSent() > 0) {
        QString summary = QStringLiteral("blocks %1, sent %2, retransmissions %3")
                              .arg(engine.BlockTotal())
                              .arg(engine.BlocksSent())
                              .arg(engine.Retransmissions());
        if (engine.Status().Stage == UpgradeStage::Success)
            summary += QStringLiteral(", transfer %1 s").arg(double(engine.TransferMs()) / 1000.0, 0, 'f', 3);
        Print(out, summary + QLatin1Char('\n'));
    }
    if (interrupted && engine.Status().Stage != UpgradeStage::Success) {
        // Block n goes out once block n - 1 is acknowledged; the one outstanding was not.
        const int acknowledged = engine.BlocksSent() > 0 ? engine.CurrentBlock() - 1 : 0;
        return fail(
            interrupt.ExitCode(),
            acknowledged > 0
                ? QStringLiteral("interrupted: stopped; the last block acknowledged was block %1 of %2")
                      .arg(acknowledged)
                      .arg(engine.BlockTotal())
                : QStringLiteral("interrupted: stopped before the module acknowledged any block"));
    }
    return ExitCodeFor(engine.Status(), mismatchSeen);
}
