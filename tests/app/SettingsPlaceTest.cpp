// Where Cfg.ini and Lang.txt live: beside a program outside an install tree
// whose folder takes files, else in the user's XDG folder; a packaged
// Lang.txt serves a user who has none; a place that keeps nothing is said
// once and the program goes on with its defaults.
#include "SettingsPlace.h"
#include "AppLang.h"
#include "HexLog.h"
#include "MainWindow.h"
#include "NetnsLab.h"
#include "ProgramIcon.h"
#include "Settings.h"

#include "TestBytes.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using testbytes::ReadBytes;
using testbytes::WriteBytes;

// Makes one file or folder read-only until it goes. Root writes through
// permission bits, so inside the private namespace of in-private-netns a
// read-only bind mount does it; elsewhere only a plain user can be stopped.
class ReadOnly {
public:
    explicit ReadOnly(const QString& path) : path_(QFile::encodeName(path)) {
        if (InPrivateNetns() && Remount()) {
            mounted_ = true;
            return;
        }
        struct stat st {};
        if (geteuid() != 0 && stat(path_.constData(), &st) == 0) {
            mode_ = st.st_mode & 07777;
            chmodded_ = chmod(path_.constData(), S_ISDIR(st.st_mode) ? 0555 : 0444) == 0;
        }
    }
    ~ReadOnly() {
        if (mounted_)
            umount2(path_.constData(), MNT_DETACH);
        if (chmodded_)
            chmod(path_.constData(), mode_);
    }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;

    bool Holds() const { return mounted_ || chmodded_; }

private:
    bool Remount() {
        if (mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
        // A user namespace may not drop the flags of the mount below.
        struct statvfs s {};
        if (statvfs(path_.constData(), &s) == 0) {
            const std::pair<unsigned long, unsigned long> locked[] = {
                {ST_NOSUID, MS_NOSUID},   {ST_NODEV, MS_NODEV},           {ST_NOEXEC, MS_NOEXEC},
                {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
            for (const auto& [st, ms] : locked)
                if (s.f_flag & st)
                    flags |= ms;
        }
        if (mount(nullptr, path_.constData(), nullptr, flags, nullptr) == 0)
            return true;
        umount2(path_.constData(), MNT_DETACH);
        return false;
    }

    QByteArray path_;
    bool mounted_ = false;
    bool chmodded_ = false;
    mode_t mode_ = 0;
};

#define ZC_REQUIRE_READ_ONLY(guard)                                                                          \
    do {                                                                                                     \
        if (!(guard).Holds())                                                                                \
            GTEST_SKIP() << "cannot make a read-only folder here (needs tests/support/in-private-netns "     \
                            "or a user other than root)";                                                    \
    } while (0)

// A program's folder in a fresh tree: prefix/bin, with prefix/share/zconfig when installed.
struct Tree {
    Tree() {
        EXPECT_TRUE(root.isValid());
        EXPECT_TRUE(QDir().mkpath(Path("prefix/bin")));
        EXPECT_TRUE(QDir().mkpath(Path("home")));
    }
    QString Path(const QString& rel) const { return QDir::cleanPath(root.filePath(rel)); }
    QString Program() const { return Path("prefix/bin"); }
    void Install() { EXPECT_TRUE(QDir().mkpath(Path("prefix/share/zconfig"))); }
    QProcessEnvironment Env() const {
        QProcessEnvironment env;
        env.insert("HOME", Path("home"));
        return env;
    }
    // Every file under the tree, hidden ones too.
    QStringList Files() const {
        QStringList out;
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root.path()).relativeFilePath(it.next());
        return out;
    }

    QTemporaryDir root;
};

TEST(SettingsPlace, TheFolderFollowsHowTheProgramIsInstalled) {
    struct Row {
        const char* name;
        bool installed;
        const char* xdg;   // XDG_CONFIG_HOME: a name below the tree, a relative path as it stands, or unset
        const char* named; // ZCONFIG_CONFIG_DIR below the tree; nullptr: unset
        const char* dir;   // the folder expected, below the tree
    };
    const Row rows[] = {
        {"a portable copy or the build tree keeps them beside the program", false, "xdg", nullptr,
         "prefix/bin"},
        {"an installed copy uses the XDG folder even where it could write (root)", true, "xdg", nullptr,
         "xdg/zconfig"},
        {"without XDG_CONFIG_HOME, ~/.config", true, nullptr, nullptr, "home/.config/zconfig"},
        {"a relative XDG_CONFIG_HOME is ignored", true, "relative/config", nullptr, "home/.config/zconfig"},
        {"ZCONFIG_CONFIG_DIR names the folder outright", false, "xdg", "demo/settings", "demo/settings"},
        {"ZCONFIG_CONFIG_DIR also for an installed copy", true, "xdg", "demo/settings", "demo/settings"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Tree t;
        if (row.installed)
            t.Install();
        QProcessEnvironment env = t.Env();
        if (row.xdg) {
            const QString xdg = QString::fromLatin1(row.xdg);
            env.insert("XDG_CONFIG_HOME", xdg.contains('/') ? xdg : t.Path(xdg));
        }
        if (row.named)
            env.insert(SettingsDirVariable, t.Path(QLatin1String(row.named)));

        const SettingsPlace p = FindSettingsPlace(t.Program(), env);
        EXPECT_EQ(p.Dir, t.Path(QLatin1String(row.dir)));
        EXPECT_TRUE(QFileInfo(p.Dir).isDir()) << "the folder is made when missing";
        EXPECT_FALSE(p.Problem.has_value())
            << p.Problem->Path.toStdString() << ": " << p.Problem->Reason.toStdString();
        EXPECT_EQ(p.DataDir, row.installed ? t.Path("prefix/share/zconfig") : QString());
        EXPECT_EQ(t.Files(), QStringList()) << "the writability probe leaves nothing behind";
    }
}

TEST(SettingsPlace, AProgramFolderThatTakesNoFileSendsThemToTheXdgFolder) {
    Tree t;
    ReadOnly ro(t.Program());
    ZC_REQUIRE_READ_ONLY(ro);
    QProcessEnvironment env = t.Env();
    env.insert("XDG_CONFIG_HOME", t.Path("xdg"));

    const SettingsPlace p = FindSettingsPlace(t.Program(), env);
    EXPECT_EQ(p.Dir, t.Path("xdg/zconfig"));
    EXPECT_TRUE(QFileInfo(p.Dir).isDir());
    EXPECT_FALSE(p.Problem.has_value());
}

TEST(SettingsPlace, APackagedLangFileServesAUserWhoHasNone) {
    const QByteArray user = testbytes::Gbk(";\r\nlang_Hint_ACK|用户|the user's\r\n");
    const QByteArray packaged = testbytes::Gbk(";\r\nlang_Hint_ACK|软件包|the package's\r\n");
    struct Row {
        const char* name;
        bool userFile;
        bool packagedFile;
        const char* english;  // what lang_Hint_ACK reads
        bool userFileWritten; // Lang.txt written into the settings folder from the built-in rows
    };
    const Row rows[] = {
        {"the user's own file wins", true, true, "the user's", false},
        {"the packaged file when the user has none", false, true, "the package's", false},
        {"neither: written from the built-in rows", false, false, " ACK.", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir, data;
        const QString own = dir.filePath("Lang.txt");
        if (row.userFile)
            WriteBytes(own, user);
        if (row.packagedFile)
            WriteBytes(data.filePath("Lang.txt"), packaged);

        QString error;
        EXPECT_TRUE(CreateLangList(dir.path(), data.path(), &error)) << error.toStdString();
        LangList->IsChinese = false;
        EXPECT_EQ(LangText("lang_Hint_ACK"), QString::fromUtf8(row.english));
        if (row.userFile)
            EXPECT_EQ(ReadBytes(own), user);
        else
            EXPECT_EQ(QFile::exists(own), row.userFileWritten);
        EXPECT_EQ(ReadBytes(data.filePath("Lang.txt")), row.packagedFile ? packaged : QByteArray());
        FreeLangList();
    }
}

class PlaceReport : public ::testing::Test {
protected:
    void SetUp() override {
        // The window opens the LAN endpoint: keep it in a private namespace.
        ZC_REQUIRE_PRIVATE_NETNS();
    }

    // Builds the window on the place and returns its operation log lines naming path.
    QStringList LinesNaming(TFrm_Main& w, const QString& path) {
        w.OpLog().Flush();
        QStringList lines;
        for (int i = 0; i < w.OpLog().LineCount(); ++i)
            if (w.OpLog().LineText(i).contains(QDir::toNativeSeparators(path)))
                lines << w.OpLog().LineText(i);
        return lines;
    }

    // Red lines: the reports, apart from the reminder every start shows.
    int RedLines(TFrm_Main& w) {
        w.OpLog().Flush();
        int n = 0;
        for (int i = 0; i < w.OpLog().LineCount(); ++i)
            n += w.OpLog().LineColor(i) == LogRed;
        return n;
    }
};

TEST_F(PlaceReport, AFolderThatKeepsNothingIsSaidOnceAndTheDefaultsServe) {
    struct Row {
        const char* name;
        bool folderExists; // the read-only folder itself, else its read-only parent
    };
    for (const Row row : {Row{"the folder cannot be made", false}, Row{"the folder takes no file", true}}) {
        SCOPED_TRACE(row.name);
        Tree t;
        t.Install();
        ASSERT_TRUE(QDir().mkpath(t.Path(row.folderExists ? "xdg/zconfig" : "xdg")));
        ReadOnly ro(t.Path(row.folderExists ? "xdg/zconfig" : "xdg"));
        ZC_REQUIRE_READ_ONLY(ro);
        QProcessEnvironment env = t.Env();
        env.insert("XDG_CONFIG_HOME", t.Path("xdg"));

        const SettingsPlace p = FindSettingsPlace(t.Program(), env);
        EXPECT_EQ(p.Dir, t.Path("xdg/zconfig"));
        ASSERT_TRUE(p.Problem.has_value());
        EXPECT_EQ(p.Problem->Path, t.Path("xdg/zconfig"));
        EXPECT_FALSE(p.Problem->Reason.isEmpty());

        {
            TFrm_Main w(p);
            const QStringList said = LinesNaming(w, p.Dir);
            ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
            EXPECT_TRUE(said[0].contains(p.Problem->Reason)) << said[0].toStdString();
            EXPECT_EQ(RedLines(w), 1) << "nothing else is said about Lang.txt or Cfg.ini";
            EXPECT_EQ(LangList->IsChinese, TLangList::IsSystemChinese()) << "the default language";
            EXPECT_EQ(LangText("lang_Hint_ACK"),
                      LangList->IsChinese ? QStringLiteral(" 正确执行。") : QStringLiteral(" ACK."));
            w.close();
            EXPECT_EQ(LinesNaming(w, p.Dir).size(), 1) << "closing says it no second time";
        }
        EXPECT_EQ(t.Files(), QStringList()) << "nothing was written anywhere";
    }
}

TEST_F(PlaceReport, AReadOnlyCfgIniIsNamedAndStillRead) {
    Tree t;
    const QString cfg = t.Path("prefix/bin/Cfg.ini");
    const QByteArray stored = "[System]\r\nLanguage=0\r\nLocalCom=ttyS7\r\n";
    WriteBytes(cfg, stored);
    WriteBytes(t.Path("prefix/bin/Lang.txt"), ";\r\n");
    ReadOnly ro(cfg);
    ZC_REQUIRE_READ_ONLY(ro);

    const SettingsPlace p = SettingsPlaceBeside(t.Program());
    {
        TFrm_Main w(p);
        const QStringList said = LinesNaming(w, cfg);
        ASSERT_EQ(said.size(), 1);
        EXPECT_EQ(RedLines(w), 1);
        EXPECT_FALSE(LangList->IsChinese) << "the stored language still applies";
        w.close();
    }
    EXPECT_EQ(ReadBytes(cfg), stored);
}

TEST_F(PlaceReport, AWritablePlaceSaysNothing) {
    Tree t;
    {
        TFrm_Main w(SettingsPlaceBeside(t.Program()));
        EXPECT_EQ(RedLines(w), 0);
        w.close();
    }
    EXPECT_TRUE(QFile::exists(t.Path("prefix/bin/Cfg.ini")));
    EXPECT_TRUE(QFile::exists(t.Path("prefix/bin/Lang.txt")));
}

// A tiny file system of this test's own mount namespace: a USB stick beside a
// portable copy, say, that fills up or is write-protected while in use.
class TinyFs {
public:
    explicit TinyFs(const QString& path) : path_(QFile::encodeName(path)) {
        mounted_ = InPrivateNetns() && QDir().mkpath(path) &&
                   mount("zctiny", path_.constData(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    }
    ~TinyFs() {
        if (mounted_)
            umount2(path_.constData(), MNT_DETACH);
    }
    TinyFs(const TinyFs&) = delete;
    TinyFs& operator=(const TinyFs&) = delete;
    bool Mounted() const { return mounted_; }

    // Writes a filler file until no block is left; bounded by the size of the file system.
    bool Fill() {
        QFile filler(QString::fromLocal8Bit(path_) + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, 'x');
        for (int i = 0; i < 64; ++i) {
            if (filler.write(page) != page.size())
                return true;
        }
        return false;
    }
    bool MakeReadOnly() {
        return mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray path_;
    bool mounted_ = false;
};

// Cfg.ini cannot be written: on a full disk only the first write finds out, on a
// write-protected one the start already does. Either way one red line names
// the file and the reason, and both files keep every byte they had.
TEST_F(PlaceReport, AFullOrReadOnlyDiskIsNamedOnceAndBothFilesStayAsTheyWere) {
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        Tree t;
        const QString dir = t.Path("stick");
        TinyFs fs(dir);
        if (!fs.Mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here (needs tests/support/in-private-netns)";
        const QString cfg = QDir(dir).filePath("Cfg.ini");
        const QString lang = QDir(dir).filePath("Lang.txt");
        const QByteArray storedCfg = "[System]\r\nLanguage=0\r\nLocalCom=ttyS7\r\nPassword=\r\n";
        const QByteArray storedLang = ";\r\nlang_Hint_ACK| 好| Fine.\r\n";
        WriteBytes(cfg, storedCfg);
        WriteBytes(lang, storedLang);
        ASSERT_TRUE(full ? fs.Fill() : fs.MakeReadOnly());
        const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        {
            TFrm_Main w(SettingsPlaceBeside(dir));
            EXPECT_EQ(LinesNaming(w, cfg).size(), full ? 0 : 1)
                << "said at the start only when it shows then";
            // The language choice is written at once, and fails.
            w.findChild<QAction*>(LangList->IsChinese ? "mni_En" : "mni_Cn")->trigger();
            const QStringList said = LinesNaming(w, cfg);
            ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
            EXPECT_TRUE(said[0].contains(full ? "No space left on device" : "Read-only file system"))
                << said[0].toStdString();
            EXPECT_EQ(RedLines(w), 1);
            w.close();
            EXPECT_EQ(LinesNaming(w, cfg).size(), 1) << "closing says it no second time";
        }
        EXPECT_EQ(ReadBytes(cfg), storedCfg);
        EXPECT_EQ(ReadBytes(lang), storedLang);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), files) << "no temporary file is left";
    }
}

TEST(ProgramIconTest, HoldsTheTwoSizesTheThemeGets) {
    const QIcon icon = ProgramIcon();
    for (int size : {48, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(size, size));
        // The corners are clear and the middle is drawn.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
}

} // namespace
