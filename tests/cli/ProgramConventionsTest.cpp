// What every program answers from a shell: --help and --version on standard
// output with exit 0 (the window program without a display, a window or its
// single-instance guard), and a search that nobody answers ends with exit 2.
#include "NetnsLab.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Time limit in milliseconds that the window-program runs pass to RunProgram; the other runs here
// use RunProgram's default limit.
constexpr int RunMs = 15000;

// Each row names a program, its arguments and a text that standard output must contain. Help after
// a subcommand, even after a MAC argument to set, still counts as help. Every row must exit 0 with
// nothing on standard error.
TEST(ProgramConventions, HelpAndVersionAnswerOnStandardOutputWithExitZero) {
    const QString cli = BuiltProgram("zconfig-cli");
    const QString sim = BuiltProgram("zconfig-modsim");
    const QByteArray version = ZC_VERSION_TEXT;
    struct Row {
        QString program;
        QStringList args;
        QByteArray shows;
    };
    const Row rows[] = {
        {cli, {"--help"}, "usage: zconfig-cli"},
        {cli, {"-h"}, "usage: zconfig-cli"},
        {cli, {"--version"}, "zconfig-cli " + version + "\n"},
        {cli, {"search", "--help"}, "usage: zconfig-cli"},
        {cli, {"set", "00:11:22:33:44:55", "--help"}, "usage: zconfig-cli"},
        {cli, {"upgrade", "--help"}, "usage: zconfig-cli"},
        {cli, {"serial", "--help"}, "zconfig-cli serial list"},
        {cli, {"serial", "read", "--help"}, "zconfig-cli serial list"},
        {sim, {"--help"}, "usage: zconfig-modsim"},
        {sim, {"help"}, "loader"},
        {sim, {"--version"}, "zconfig-modsim " + version + "\n"},
        {sim, {"lan", "--help"}, "--fault"},
        {sim, {"lan", "--version"}, "zconfig-modsim " + version + "\n"},
        {sim, {"serial", "--help"}, "--read-requests"},
        {sim, {"serial", "--version"}, "zconfig-modsim " + version + "\n"},
        {sim, {"loader", "--help"}, "--mac"},
        {sim, {"loader", "--version"}, "zconfig-modsim " + version + "\n"},
    };
    for (const Row& row : rows) {
        // Labels a failing row with the program's file name and its arguments, as in "zconfig-cli
        // serial read --help".
        SCOPED_TRACE((QFileInfo(row.program).fileName() + " " + row.args.join(' ')).toStdString());
        const ProgramRun o = RunProgram(row.program, row.args);
        EXPECT_EQ(o.exitCode, 0) << o.err.constData();
        // The expected text may sit anywhere in the output; version rows end in a newline, so the
        // version line must stop right after the version.
        EXPECT_TRUE(o.out.startsWith(row.shows) || o.out.contains(row.shows)) << o.out.constData();
        EXPECT_TRUE(o.err.isEmpty()) << o.err.constData();
    }
}

// The program runs from a copy in an empty temporary folder with no display variables, so the exit
// codes and the folder's contents together show whether it tried to open a window or wrote files
// beside itself.
TEST(ProgramConventions, TheWindowProgramAnswersWithoutADisplayAndWritesNothing) {
    // The guard lives in the namespace's abstract sockets: keep it away from a real session.
    ZC_REQUIRE_PRIVATE_NETNS();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath("zconfig");
    ASSERT_TRUE(QFile::copy(BuiltProgram("src/app/zconfig"), program));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Any attempt to open a window would end the program with an error here.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    // The platform is set after the removal so the run uses xcb, not a platform picked from the
    // session.
    env.insert("QT_QPA_PLATFORM", "xcb");

    const ProgramRun version = RunProgram(program, {"--version"}, RunMs, env);
    EXPECT_EQ(version.exitCode, 0) << version.err.constData();
    // Exact equality: the version line and nothing else.
    EXPECT_EQ(version.out, "zconfig " ZC_VERSION_TEXT "\n");
    const ProgramRun help = RunProgram(program, {"--help"}, RunMs, env);
    EXPECT_EQ(help.exitCode, 0) << help.err.constData();
    EXPECT_TRUE(help.out.startsWith("usage: zconfig")) << help.out.constData();
    // Only the copy itself is left, so neither run created a file in the program's folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"zconfig"});
}

TEST(ProgramConventions, ASearchNobodyAnswersEndsWithExitTwo) {
    // In a private namespace no real module can answer, so the 300 ms wait always runs out. The
    // plain form and the JSON form must both end with exit 2 and name the wait on standard error.
    ZC_REQUIRE_PRIVATE_NETNS();
    for (const QStringList& args :
         {QStringList{"search", "--wait", "300"}, QStringList{"search", "--wait", "300", "--json"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ProgramRun o = RunProgram(BuiltProgram("zconfig-cli"), args);
        EXPECT_EQ(o.exitCode, 2) << o.err.constData();
        EXPECT_TRUE(o.err.contains("no module answered within 300 ms")) << o.err.constData();
    }
}

} // namespace
