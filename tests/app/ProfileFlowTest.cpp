// Settings profiles from the window: one module's read exported to a file, the
// file imported into another module's pages and saved there. The window against
// simulated modules on loopback inside a private namespace; the file chooser is
// replaced by the paths the test gives.
#include "AppLang.h"
#include "HexLog.h"
#include "LogLines.h"
#include "MainWindow.h"
#include "ModuleSimulator.h"
#include "NetnsLab.h"
#include "Profile.h"
#include "TestModules.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Cmds = std::vector<uint8_t>;

// A module that reports extended blocks counts as having all three read, so the settings built
// from it include those blocks' keys; any other module gets the empty default.
TExtBlocksRead BlocksOf(const SimModule& m) {
    return m.HasExtendedBlocks() ? TExtBlocksRead{true, true, true} : TExtBlocksRead{};
}

// What a module holds, under the names a profile carries.
QJsonObject HeldSettings(const SimModule& m) {
    // Built from the module's stored image through the same settings model the window uses, so a
    // test compares against the exact key names and value types a profile file carries.
    QJsonObject o;
    const TModuleSettings s = ModuleSettingsOf(m.Config.Model, m.Config.Version, m.Stored, BlocksOf(m));
    for (const auto& [key, value] : SettingValuesOf(TargetOf(s)))
        o.insert(key, value);
    return o;
}

// Gives a module settings of its own, stored as a write of them would leave its blocks.
void Hold(SimModule& m, const std::vector<TAskedValue>& asked) {
    // Works on a copy, so a failed plan leaves the module's stored image untouched.
    TParamImage image = m.Stored;
    // The last-written flag fields are taken from the flag bytes of the read image, so the plan
    // starts from the flags the module already holds.
    image.LastBaseFlags = image.Read[ImageBaseFlagsOff];
    image.LastPortFlags = image.Read[ImagePortFlagsOff];
    const TSettingsPlan p = PlanSettings(
        ModuleSettingsOf(m.Config.Model, m.Config.Version, image, BlocksOf(m)), asked, m.Running.MacText());
    // A fatal assertion here returns only from Hold; SetUp goes on with the module's old settings,
    // but gtest still records the failure.
    ASSERT_TRUE(p.ok()) << p.Message.toStdString();
    // The planned image replaces what the module holds directly, with no traffic, before the
    // simulator starts.
    m.Stored = p.Image;
}

class ProfileFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ZC_REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE(dir.isValid());
        // Four modules, two per model. Tests find each module by the name given here, and the MACs
        // they see end in 01, 02 and 04 for Alpha, Beta and Delta.
        ASSERT_TRUE(AddTestModules(sim, {{ModelZ2, 4017, 1, "Alpha"},
                                         {ModelZ2, 4017, 2, "Beta"},
                                         {ModelZ3, 3021, 3, "Gamma"},
                                         {ModelZ3, 3021, 4, "Delta"}}));
        // Every setting a profile carries differs between the two modules of a model, and
        // each module has identity settings of its own in its extended blocks too.
        Hold(Module("Alpha"), {{"BaudRate", "57600"},
                               {"RemotePort", "6001"},
                               {"RemoteIP", "10.9.8.7"},
                               {"ShortTime", "7"},
                               {"RegType", "3"},
                               {"CommCode", "AB12CD34"},
                               {"DeviceId", "ALPHA-0001"},
                               {"Interval", "45"},
                               {"HeartData", "HELLO"},
                               {"RegData", "REG-ALPHA"},
                               {"WorkMode", "4"},
                               {"Url", "/alpha/upload"}});
        // Beta gets only its own identity values. Every other key keeps what Beta held, which
        // differs from Alpha's, so an import has something to change.
        Hold(Module("Beta"), {{"RegType", "3"}, {"DeviceId", "BETA-0002"}, {"RegData", "REG-BETA"}});
        // Twelve connections lie past the Z3 page's hidden list of eight.
        Hold(Module("Gamma"), {{"BaudRate", "19200"},
                               {"RemotePort", "7001"},
                               {"UARTLength", "300"},
                               {"TCPSvrCount", "12"},
                               {"TCPStyle", "2"},
                               {"IdType", "3"},
                               {"WorkMode", "3"}});
        // The simulator must answer before the window searches, or the list never reaches four
        // rows.
        ASSERT_TRUE(sim.Start()) << sim.ErrorText().toStdString();
        win = std::make_unique<TFrm_Main>(dir.path());
        // Limiting the search to loopback keeps it inside the namespace where the simulated
        // modules listen.
        win->Endpoint().SetAddressSource([] { return QStringList{"127.0.0.1"}; });
        // Each call counts itself and records whether it was a save and which path it suggested.
        // It returns whatever the test last put in chosen.
        win->ChooseProfilePath = [this](bool saving, const QString& suggested) {
            ++asked;
            askedToSave = saving;
            suggestion = suggested;
            return chosen;
        };
        win->show();
        Find<QPushButton>("btn_Search")->click();
        // Each test starts with all four modules listed, or SetUp fails after 3 s.
        ASSERT_TRUE(WaitUntil([&] { return win->DeviceList().RowCount() == 4; }, 3000));
    }

    // findChild returns null for an unknown name, and callers use the result without checking.
    template <class T> T* Find(const char* name) { return win->findChild<T*>(QString::fromLatin1(name)); }
    SimModule& Module(const QString& name) {
        for (int i = 0; i < 4; ++i)
            if (sim.Module(i).Config.Name == name)
                return sim.Module(i);
        return sim.Module(0);
    }
    // Null when no row has that name.
    QTreeWidgetItem* Item(const char* name) {
        TDeviceList& list = win->DeviceList();
        for (int i = 0; i < list.RowCount(); ++i)
            if (list.Row(i).Name == QLatin1String(name))
                return list.topLevelItem(i);
        return nullptr;
    }
    QString MacOf(const char* name) { return Module(QLatin1String(name)).Running.MacText(); }

    // Clicks the row and waits until the module's read (and a Z2's extended replies) arrived.
    void Read(const char* name) {
        TDeviceList& list = win->DeviceList();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(Item(name)).center());
        // The pages record the MAC without spaces, so the spaced text is stripped before
        // comparing.
        const QString mac = StripSpaces(MacOf(name));
        const bool z2 = Module(QLatin1String(name)).IsZ2();
        // A Z2 read counts as complete only once the Httpd flag shows its extended replies
        // arrived. A Z3 needs only the matching MAC.
        ASSERT_TRUE(WaitUntil(
            [&] { return win->PagesOrigin().Mac == mac && (!z2 || win->PagesOrigin().Read.Httpd); }, 3000));
    }

    void Trigger(const char* action) {
        QAction* a = Find<QAction>(action);
        // A missing or disabled action fails the test here instead of being triggered silently.
        ASSERT_TRUE(a && a->isEnabled()) << action;
        a->trigger();
    }

    // Empties every module's command record, so later checks see only what the next action sends.
    void ClearCommands() {
        for (int i = 0; i < 4; ++i)
            sim.Module(i).Commands.clear();
    }
    bool NothingSent() {
        for (int i = 0; i < 4; ++i)
            if (!sim.Module(i).Commands.empty())
                return false;
        return true;
    }

    // Presses a Save Config and waits for the sequence's last command.
    void Save(const char* button, SimModule& target, uint8_t last) {
        Find<QPushButton>(button)->click();
        // Waits up to 6 s for the target's most recent command to equal last, the command that
        // ends the save sequence.
        ASSERT_TRUE(
            WaitUntil([&] { return !target.Commands.empty() && target.Commands.back() == last; }, 6000));
    }

    QStringList OpLines() { return LogLines(win->OpLog()); }
    QColor LineColor(int i) { return win->OpLog().LineColor(i); }
    // Needs at least one log line, since it reads index LineCount() - 1.
    QColor LastLineColor() { return LineColor(win->OpLog().LineCount() - 1); }

    QJsonObject Document(const QString& path) {
        QFile f(path);
        // A failed open is only recorded. The empty read then yields an empty object, so the
        // caller's comparisons fail instead of crashing.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Every key of the profile: the source module's value, or the target's own for an identity key.
    void ExpectTookProfile(const QJsonObject& after, const QJsonObject& source, const QJsonObject& before) {
        // The key sets must match exactly: an import may neither add nor drop keys.
        EXPECT_EQ(after.keys(), source.keys());
        for (const QString& key : source.keys()) {
            // Every key must be known to FindSettingKey, since its result is dereferenced.
            const bool identity = FindSettingKey(key)->Identity;
            EXPECT_EQ(after.value(key), identity ? before.value(key) : source.value(key))
                << key.toStdString();
        }
    }

    // Holds the window's settings folder and the profile files the tests write.
    QTemporaryDir dir;
    ModuleSimulator sim;
    std::unique_ptr<TFrm_Main> win;
    QString chosen;
    int asked = 0;
    bool askedToSave = false;
    QString suggestion;
};

TEST_F(ProfileFlow, AZ2ModulesReadSavedAsAProfileFillsAnotherModulesPagesAndItsSaveKeepsItsIdentity) {
    Read("Alpha");
    // A file that cannot be written: one red line, no file.
    chosen = dir.filePath("missing/alpha.json");
    Trigger("mni_Export");
    // Only the part of the message before its %2 placeholder is compared. That part holds the path
    // and not the varying reason.
    EXPECT_TRUE(OpLines().last().startsWith(
        LangText("lang_Hint_ExportFailed").section("%2", 0, 0).arg(QDir::toNativeSeparators(chosen))));
    EXPECT_EQ(LastLineColor(), LogRed);
    // A failed export leaves no partial file.
    EXPECT_FALSE(QFile::exists(chosen));

    chosen = dir.filePath("alpha.json");
    Trigger("mni_Export");
    EXPECT_TRUE(askedToSave);
    // The suggestion is the module name plus its MAC without spaces, e.g. Alpha with 02 5A 43 00
    // 00 01 gives Alpha_025A43000001.json.
    EXPECT_EQ(QFileInfo(suggestion).fileName(), "Alpha_025A43000001.json");
    EXPECT_EQ(OpLines().last(),
              LangText("lang_Hint_Exported").arg("02 5A 43 00 00 01", QDir::toNativeSeparators(chosen)));
    EXPECT_EQ(LastLineColor(), LogGreen);
    const QJsonObject alpha = HeldSettings(Module("Alpha"));
    const QJsonObject doc = Document(chosen);
    EXPECT_EQ(doc.value("format"), "zconfig-profile");
    EXPECT_EQ(doc.value("formatVersion"), 1);
    EXPECT_EQ(doc.value("model"), "Z2");
    EXPECT_EQ(doc.value("module").toObject().value("mac"), "02 5A 43 00 00 01");
    // The file's settings equal what Alpha holds, key for key.
    EXPECT_EQ(doc.value("settings").toObject(), alpha);
    // The baud rate is stored as a JSON number, while Url stays a string.
    EXPECT_EQ(alpha.value("BaudRate"), 57600);
    EXPECT_EQ(alpha.value("Url"), "/alpha/upload");

    // Beta's values and IP are captured before the import, for the identity checks after the save.
    const QJsonObject betaBefore = HeldSettings(Module("Beta"));
    const QString betaIp = Module("Beta").Running.IpText();
    Read("Beta");
    // Clearing after the read means the read's own commands do not count as sent by the import.
    ClearCommands();
    const int lines = int(OpLines().size());
    Trigger("mni_Import");
    // The chooser was asked to open a file, not to save one.
    EXPECT_FALSE(askedToSave);
    // The pages show Alpha's settings with Beta's identity; nothing went out.
    EXPECT_EQ(Find<QComboBox>("cbb_BaudRate0")->currentText(), "57600");
    EXPECT_EQ(Find<QLineEdit>("edt_RemotePort0")->text(), "6001");
    EXPECT_EQ(Find<QLineEdit>("LabeledEdit2")->text(), "/alpha/upload");
    EXPECT_EQ(Find<QLineEdit>("edtCompass")->text(), "AB12CD34");
    // The name, IP, MAC, device id and registration data keep Beta's values.
    EXPECT_EQ(Find<QLineEdit>("edt_ModName")->text(), "Beta");
    EXPECT_EQ(Find<QLineEdit>("edt_StaticIP")->text(), betaIp);
    EXPECT_EQ(Find<QLineEdit>("edt_UserMAC")->text(), "02 5A 43 00 00 02");
    EXPECT_EQ(Find<QLineEdit>("edtDid")->text(), "BETA-0002");
    EXPECT_EQ(Find<QLineEdit>("edtRegDt")->text(), "REG-BETA");
    const QStringList added = OpLines().mid(lines);
    // An import reports exactly one line, naming both the keys it took and the identity keys it
    // kept.
    ASSERT_EQ(added.size(), 1) << added.join('\n').toStdString();
    EXPECT_TRUE(added[0].contains("BaudRate, RemotePort, RemoteIP")) << added[0].toStdString();
    EXPECT_TRUE(added[0].contains(IdentityKeyNames().join(", "))) << added[0].toStdString();
    EXPECT_EQ(LastLineColor(), LogGreen);
    // The predicate is never true, so this waits a fixed 200 ms for any stray send to show up.
    WaitUntil([] { return false; }, 200);
    EXPECT_TRUE(NothingSent());

    Save("btn_Z2NetSet", Module("Beta"), CmdRestart);
    // The full Z2 write sequence, in this order, ending with the restart that Save waits for.
    EXPECT_EQ(Module("Beta").Commands, (Cmds{CmdWriteBase, CmdWritePort, CmdWriteCloud, CmdWriteHeartReg,
                                             CmdWriteHttpdUrl, CmdWriteHttpdHeader, CmdRestart}));
    EXPECT_TRUE(Module("Alpha").Commands.empty());
    // After the save, Beta holds Alpha's values for every key except identity keys, which keep
    // Beta's own.
    ExpectTookProfile(HeldSettings(Module("Beta")), alpha, betaBefore);
    EXPECT_EQ(Module("Beta").Running.NameText(), "Beta");
    EXPECT_EQ(Module("Beta").Running.IpText(), betaIp);
}

TEST_F(ProfileFlow, AZ3ImportFillsTheZ3PageWhichAReadLeavesAlone) {
    Read("Gamma");
    chosen = dir.filePath("gamma.json");
    Trigger("mni_Export");
    const QJsonObject gamma = HeldSettings(Module("Gamma"));
    const QJsonObject doc = Document(chosen);
    EXPECT_EQ(doc.value("model"), "Z3");
    EXPECT_EQ(doc.value("settings").toObject(), gamma);
    // Twelve connections reach the file even though the Z3 page's hidden list holds only eight.
    EXPECT_EQ(gamma.value("TCPSvrCount"), 12);

    const QJsonObject deltaBefore = HeldSettings(Module("Delta"));
    Read("Delta");
    ClearCommands();
    Trigger("mni_Import");
    // The import itself switches the window to the Z3 panel.
    EXPECT_EQ(win->PanelState(), PanelZ3);
    EXPECT_EQ(Find<QComboBox>("cbb_BaudRate0Z3")->currentText(), "19200");
    EXPECT_EQ(Find<QLineEdit>("edt_UARTLength0Z3")->text(), "300");
    EXPECT_EQ(Find<QComboBox>("cbb_TCPSvrCount0Z3")->currentText(), "12");
    EXPECT_EQ(Find<QLineEdit>("edt_ModNameZ3")->text(), "Delta");
    EXPECT_EQ(Find<QLineEdit>("edt_UserMACZ3")->text(), "02 5A 43 00 00 04");
    EXPECT_EQ(LastLineColor(), LogGreen);
    EXPECT_TRUE(NothingSent());

    Save("btn_Z3NetSet", Module("Delta"), CmdCommitZ3);
    // A Z3 save is two writes and a commit, with no restart.
    EXPECT_EQ(Module("Delta").Commands, (Cmds{CmdWriteBase, CmdWritePort, CmdCommitZ3}));
    EXPECT_TRUE(Module("Gamma").Commands.empty());
    ExpectTookProfile(HeldSettings(Module("Delta")), gamma, deltaBefore);
}

TEST_F(ProfileFlow, AnImportThatCannotBeTakenChangesNothingSendsNothingAndSaysWhyInOneRedLine) {
    Read("Gamma");
    chosen = dir.filePath("gamma.json");
    Trigger("mni_Export");
    const QString bad = dir.filePath("bad.json");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The JSON is cut off inside settings. The block closes the file, so the content is
        // flushed before LoadProfile reads it.
        f.write("{\"format\": \"zconfig-profile\", \"formatVersion\": 1, \"settings\": {\"BaudRate\": ");
    }
    QString parseError;
    // The parser's own error text is the text expected in the refusal line.
    ASSERT_FALSE(LoadProfile(bad, parseError));

    Read("Beta");
    const QString baud = Find<QComboBox>("cbb_BaudRate0")->currentText();
    const QString name = Find<QLineEdit>("edt_ModName")->text();
    struct Row {
        const char* name;
        QString file;
        QString line;
    };
    // One case is an unreadable file; the other is Gamma's Z3 profile aimed at Z2 Beta. The second
    // message names the file, the profile's model, the target's MAC and the target's model.
    const Row rows[] = {
        {"malformed", bad, LangText("lang_Hint_ImportRefused").arg(parseError)},
        {"another model", dir.filePath("gamma.json"),
         LangText("lang_Hint_ImportOtherModel").arg("gamma.json", "Z3", "02 5A 43 00 00 02", "Z2")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ClearCommands();
        chosen = r.file;
        const int lines = int(OpLines().size());
        Trigger("mni_Import");
        // Each refusal adds exactly one line, and it is red.
        EXPECT_EQ(OpLines().mid(lines), QStringList{r.line});
        EXPECT_EQ(LastLineColor(), LogRed);
        EXPECT_EQ(Find<QComboBox>("cbb_BaudRate0")->currentText(), baud);
        EXPECT_EQ(Find<QLineEdit>("edt_ModName")->text(), name);
        WaitUntil([] { return false; }, 200);
        EXPECT_TRUE(NothingSent());
    }

    // A row whose read has not come back yet: both items off, and the handler refuses without a chooser.
    win->DeviceList().setCurrentItem(Item("Delta"));
    EXPECT_FALSE(Find<QAction>("mni_Export")->isEnabled());
    EXPECT_FALSE(Find<QAction>("mni_Import")->isEnabled());
    const int choosers = asked;
    // The disabled action cannot be triggered, so the handler is called directly.
    win->mni_MenuClick(Find<QAction>("mni_Import"));
    EXPECT_EQ(OpLines().last(), LangText("lang_Hint_ProfileNeedsRead").arg("02 5A 43 00 00 04"));
    EXPECT_EQ(LastLineColor(), LogRed);
    // A refusal does not open the chooser.
    EXPECT_EQ(asked, choosers);
    const QString delta = StripSpaces(MacOf("Delta"));
    ASSERT_TRUE(WaitUntil([&] { return win->PagesOrigin().Mac == delta; }, 3000));
    EXPECT_TRUE(Find<QAction>("mni_Import")->isEnabled());
}

TEST_F(ProfileFlow, KeysOfABlockThatNeverArrivedAreNamedAndTheOthersAreImported) {
    Read("Alpha");
    chosen = dir.filePath("alpha.json");
    Trigger("mni_Export");
    const QJsonObject alpha = HeldSettings(Module("Alpha"));
    // With its heart and registration block lost, Beta's read lacks that block.
    Module("Beta").Lost.HeartReg = true;
    Read("Beta");
    const TParamImage before = Module("Beta").Stored;
    ClearCommands();
    const int lines = int(OpLines().size());
    Trigger("mni_Import");

    // The keys expected in the warning are Alpha's non-identity keys from that block, in
    // SettingKeys order.
    QStringList heartbeat;
    for (const TSettingKey& k : SettingKeys())
        if (k.Block == TExtBlock::HeartReg && !k.Identity && alpha.contains(k.Name))
            heartbeat << k.Name;
    const QStringList added = OpLines().mid(lines);
    // First a red line naming the keys that could not be imported, then the usual green import
    // line.
    ASSERT_EQ(added.size(), 2) << added.join('\n').toStdString();
    EXPECT_EQ(added[0], LangText("lang_Hint_ImportNotArrived").arg(heartbeat.join(", ")));
    EXPECT_EQ(LineColor(lines), LogRed);
    EXPECT_EQ(LastLineColor(), LogGreen);
    EXPECT_EQ(Find<QComboBox>("cbb_BaudRate0")->currentText(), "57600");

    // The save leaves the block out, so the module keeps its own heartbeat.
    Save("btn_Z2NetSet", Module("Beta"), CmdRestart);
    // Unlike a full save, the sequence has no heart and registration write.
    EXPECT_EQ(Module("Beta").Commands, (Cmds{CmdWriteBase, CmdWritePort, CmdWriteCloud, CmdWriteHttpdUrl,
                                             CmdWriteHttpdHeader, CmdRestart}));
    // Beta's stored heart and registration block is unchanged, while the other imported values
    // such as the baud rate were written.
    EXPECT_EQ(Module("Beta").Stored.HeartReg, before.HeartReg);
    EXPECT_EQ(HeldSettings(Module("Beta")).value("BaudRate"), 57600);
    EXPECT_TRUE(Module("Alpha").Commands.empty());
}

} // namespace
