// Faults of the network a field engineer meets, on veth pairs around simulator
// processes: an interface that disappears between two searches, and two
// copies of the CLI searching at the same time on one machine.
#include "NetnsLab.h"
#include "UdpSvr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int StartMs = 10000;
const QString MacA = "02 5A 43 00 0A 01";
const QString MacB = "02 5A 43 00 0B 01";

// MACs and the address of the binding each was heard through, from one search.
std::map<QString, QString> Search(TUdpSvr& svr) {
    std::map<QString, QString> found;
    svr.OnDevice = [&](const QString&, const QString&, const QString& mac, const QString&, int, int ipIndex) {
        found[mac] = svr.BindingAddress(ipIndex);
    };
    svr.Search();
    WaitUntil([] { return false; }, 1500);
    svr.OnDevice = nullptr;
    return found;
}

// The interface of one module goes away after a search. The next search
// rebuilds the bindings and lists the module still reachable; a command to the
// other one, through the binding of the old search, fails with a status naming
// that binding instead of vanishing without a word.
TEST(Faults, AnInterfaceThatDisappearsBetweenTwoSearches) {
    ZC_REQUIRE_PRIVATE_NETNS();
    NetnsLab lab;
    const QString sim = BuiltProgram("zconfig-modsim");
    if (!lab.AddSegment("zcgoneA", "zcga", "10.77.21.1/24", "10.77.21.2/24") ||
        !lab.AddSegment("zcgoneB", "zcgb", "10.77.22.1/24", "10.77.22.2/24"))
        GTEST_SKIP() << "could not build the veth namespaces here";
    ASSERT_TRUE(lab.Start("zcgoneA", sim, {"--mac", MacA, "--ip", "10.77.21.2"}, "modsim: ready", StartMs));
    ASSERT_TRUE(lab.Start("zcgoneB", sim, {"--mac", MacB, "--ip", "10.77.22.2"}, "modsim: ready", StartMs));

    TUdpSvr svr;
    std::vector<std::pair<int, QString>> statuses;
    svr.OnStatus = [&](int code, const QString& text) { statuses.emplace_back(code, text); };
    const std::map<QString, QString> first = Search(svr);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(first.at(MacB), "10.77.22.1");
    int ipIndexB = -1;
    for (int i = 0; i < svr.BindingCount(); ++i)
        if (svr.BindingAddress(i) == "10.77.22.1")
            ipIndexB = i;
    ASSERT_GE(ipIndexB, 0);

    ASSERT_TRUE(RunCommand("ip", {"link", "del", "zcgb"}));
    statuses.clear();
    svr.SendCommand(ipIndexB, "025A43000B01", CmdRead, "admin", "lumen");
    ASSERT_FALSE(statuses.empty()) << "the command vanished without a word";
    EXPECT_EQ(statuses.front().first, StatusSendFailed);
    const TReceiveFailure why = ParseReceiveFailure(statuses.front().second);
    EXPECT_EQ(why.LocalAddr, "10.77.22.1");
    EXPECT_FALSE(why.Reason.isEmpty());

    const int socketsBefore = svr.SocketsOpened();
    const std::map<QString, QString> second = Search(svr);
    EXPECT_EQ(second, (std::map<QString, QString>{{MacA, "10.77.21.1"}}));
    EXPECT_GT(svr.SocketsOpened(), socketsBefore) << "the bindings were rebuilt";
    for (int i = 0; i < svr.BindingCount(); ++i)
        EXPECT_NE(svr.BindingAddress(i), "10.77.22.1");
}

// Two copies of the CLI search at the same moment on one machine: each has
// sockets of its own and lists every module.
TEST(Faults, TwoCliSearchesAtOnceBothListEveryModule) {
    ZC_REQUIRE_PRIVATE_NETNS();
    NetnsLab lab;
    if (!lab.AddSegment("zctwoA", "zcta", "10.77.23.1/24", "10.77.23.2/24"))
        GTEST_SKIP() << "could not build the veth namespaces here";
    ASSERT_TRUE(lab.Start("zctwoA", BuiltProgram("zconfig-modsim"),
                          {"--count", "20", "--mac", "02 5A 43 00 0C 00", "--ip", "10.77.23.10"},
                          "modsim: ready", StartMs));
    QProcess a, b;
    for (QProcess* p : {&a, &b})
        p->start(BuiltProgram("zconfig-cli"), {"search", "--json", "--wait", "2000"});
    for (QProcess* p : {&a, &b}) {
        ASSERT_TRUE(p->waitForFinished(StartMs));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        const QJsonArray rows = QJsonDocument::fromJson(p->readAllStandardOutput()).array();
        QStringList macs;
        for (const QJsonValue& r : rows)
            macs << r.toObject().value("mac").toString();
        macs.removeDuplicates();
        EXPECT_EQ(macs.size(), 20) << macs.join(", ").toStdString();
    }
}

} // namespace
