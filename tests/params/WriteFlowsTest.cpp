/*
 * Tests how PlanZ2Write and PlanZ3Write turn entered field text into a TWritePlan of command steps
 * while encoding the blocks into a TParamImage. ValidZ2 supplies an input whose fields all
 * convert, each test varies only what it probes, and Commands reduces a plan to its command bytes
 * for comparison. The checks cover several things: the command order depends on version, work
 * mode, registration type and which extended blocks were read; a field that fails to convert
 * empties the plan and leaves the image untouched; and decoding an encoded image and gathering its
 * fields again reproduces the same bytes.
 */
#include "WriteFlows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A Z2 input on version 4016 in TCP server mode with all three extended blocks marked as read; the
// first test shows plans from it succeed, so a failing row can be blamed on the one field it
// spoils.
TZ2WriteInput ValidZ2() {
    TZ2WriteInput in;
    in.Base.AddrTypeIndex = 1;
    in.Base.LocationURLPort = "80";
    in.Base.HTTPServerPort = "80";
    in.Base.StaticIP = "192.168.0.7";
    in.Base.GatewayIP = "192.168.0.1";
    in.Base.SubnetMask = "255.255.255.0";
    in.Base.ModName = "Press-4";
    in.Base.UserName = "admin";
    in.Base.Password = "lumen";
    // Six hex pairs separated by spaces; the "mac" row below shows that three pairs do not
    // convert.
    in.Base.UserMAC = "02 5A 43 00 00 01";
    in.Base.Dns = "8.8.8.8";
    in.Base.ShortTime = "3";
    in.Port.BaudRate = "115200";
    in.Port.LocalPort = "8234";
    in.Port.RemotePort = "8234";
    in.Port.RemoteIP = "192.168.0.100";
    in.Port.WorkModeIndex = WorkModeTcpServer;
    in.Port.TCPSvrCountIndex = 3;
    in.Port.ResetTimeout = "60";
    in.Cloud = {"12345678901234567890", "abcdefgh"};
    in.HeartReg.Interval = "30";
    in.HeartReg.HeartData = "PING";
    in.HttpdUrl = "/upload";
    in.HttpdHeader = "Accept: */*";
    in.Version = 4016;
    // The order is Cloud, HeartReg, Httpd: the row {true, false, true} further down skips only
    // TExtBlock::HeartReg.
    in.Read = {true, true, true};
    return in;
}

// Collapses a plan to its command bytes so a whole sequence is checked in one EXPECT_EQ, which
// prints both lists on a mismatch.
std::vector<uint8_t> Commands(const TWritePlan& p) {
    std::vector<uint8_t> out;
    for (const TWriteStep& s : p.Steps)
        out.push_back(s.Command);
    return out;
}

TEST(PlanZ2Write, TheSequenceFollowsVersionModeAndRegistrationType) {
    struct Row {
        const char* name;
        int version;
        int workMode;
        int regType;
        std::vector<uint8_t> commands;
    };
    // Read together, the rows show that base and port always come first and restart last. The
    // cloud block follows only with RegTypeCloud. Version 4016 never sends the heartbeat or httpd
    // blocks, even in httpd client mode. From 4017 the heartbeat block is added, and the httpd URL
    // and header are added only in httpd client mode.
    const Row rows[] = {
        {"4016", 4016, WorkModeTcpServer, RegTypeNone, {CmdWriteBase, CmdWritePort, CmdRestart}},
        {"4016 cloud", 4016, WorkModeTcpServer, RegTypeCloud,
         {CmdWriteBase, CmdWritePort, CmdWriteCloud, CmdRestart}},
        {"4016 httpd", 4016, WorkModeHttpdClient, RegTypeNone, {CmdWriteBase, CmdWritePort, CmdRestart}},
        {"4017", 4017, WorkModeTcpServer, RegTypeCustom,
         {CmdWriteBase, CmdWritePort, CmdWriteHeartReg, CmdRestart}},
        {"4017 httpd cloud", 4017, WorkModeHttpdClient, RegTypeCloud,
         {CmdWriteBase, CmdWritePort, CmdWriteCloud, CmdWriteHeartReg, CmdWriteHttpdUrl, CmdWriteHttpdHeader,
          CmdRestart}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TZ2WriteInput in = ValidZ2();
        in.Version = r.version;
        in.Port.WorkModeIndex = r.workMode;
        in.Port.RegTypeIndex = r.regType;
        TParamImage image;
        const TWritePlan plan = PlanZ2Write(in, image);
        // ASSERT rather than EXPECT because the lines after it index Steps[0] and Steps[1]; on
        // failure the field that did not convert is printed.
        ASSERT_TRUE(plan.ok()) << plan.FailedField.toStdString();
        EXPECT_EQ(Commands(plan), r.commands);
        // Only the restart has no pause.
        for (const TWriteStep& s : plan.Steps)
            EXPECT_EQ(s.PauseAfter, s.Command != CmdRestart);
        // Steps 0 and 1 are base and port in every row, so their payloads must have the fixed
        // block lengths.
        EXPECT_EQ(plan.Steps[0].Payload.size(), BaseBlockLen);
        EXPECT_EQ(plan.Steps[1].Payload.size(), PortBlockLen);
        // The payloads are the image as encoded.
        EXPECT_EQ(plan.Steps[0].Payload, QByteArray(reinterpret_cast<const char*>(image.Base()), BaseBlockLen));
    }
}

TEST(PlanZ2Write, AFieldThatDoesNotConvertStopsTheWholeWriteAndLeavesTheImage) {
    struct Row {
        const char* name;
        void (*spoil)(TZ2WriteInput&);
        const char* field;
    };
    const Row rows[] = {
        {"port text", [](TZ2WriteInput& in) { in.Port.LocalPort = "80a"; }, "LocalPort"},
        {"address", [](TZ2WriteInput& in) { in.Base.GatewayIP = "192.168.0.x"; }, "GatewayIP"},
        {"mac", [](TZ2WriteInput& in) { in.Base.UserMAC = "02 5A 43"; }, "UserMAC"},
        {"heartbeat interval on 4017",
         [](TZ2WriteInput& in) {
             // The version is raised first because the heartbeat interval is only converted when
             // that block is sent; the check after the loop shows the same empty interval passing
             // on 4016.
             in.Version = 4017;
             in.HeartReg.Interval = "";
         },
         "Interval"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TZ2WriteInput in = ValidZ2();
        r.spoil(in);
        TParamImage image;
        // A nonzero fill makes any byte encoded before the failing field visible, so equal Read
        // and HeartReg images show that a failed plan writes nothing into the image.
        image.Read.fill(0xA5);
        const TParamImage before = image;
        const TWritePlan plan = PlanZ2Write(in, image);
        EXPECT_FALSE(plan.ok());
        EXPECT_EQ(plan.FailedField, r.field);
        EXPECT_TRUE(plan.Steps.empty());
        EXPECT_EQ(image.Read, before.Read);
        EXPECT_EQ(image.HeartReg, before.HeartReg);
    }
    // An empty heartbeat interval does not matter below 4017: that block is not sent.
    TZ2WriteInput old = ValidZ2();
    old.HeartReg.Interval = "";
    TParamImage image;
    EXPECT_TRUE(PlanZ2Write(old, image).ok());
}

// A block whose reply did not arrive since the read is left out, named, and its fields go unchecked.
TEST(PlanZ2Write, ABlockThatWasNotReadIsNotWritten) {
    struct Row {
        const char* name;
        TExtBlocksRead read;
        std::vector<uint8_t> commands;
        std::vector<TExtBlock> skipped;
    };
    // The "none read" row uses all-false flags: base and port are still written, and every block
    // the settings would have sent is named in Skipped in Cloud, HeartReg, Httpd order.
    const Row rows[] = {
        {"all read", {true, true, true},
         {CmdWriteBase, CmdWritePort, CmdWriteCloud, CmdWriteHeartReg, CmdWriteHttpdUrl, CmdWriteHttpdHeader,
          CmdRestart},
         {}},
        {"none read", {}, {CmdWriteBase, CmdWritePort, CmdRestart},
         {TExtBlock::Cloud, TExtBlock::HeartReg, TExtBlock::Httpd}},
        {"no heartbeat block", {true, false, true},
         {CmdWriteBase, CmdWritePort, CmdWriteCloud, CmdWriteHttpdUrl, CmdWriteHttpdHeader, CmdRestart},
         {TExtBlock::HeartReg}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TZ2WriteInput in = ValidZ2();
        in.Version = 4017;
        in.Port.WorkModeIndex = WorkModeHttpdClient;
        in.Port.RegTypeIndex = RegTypeCloud;
        in.Read = r.read;
        // On 4017 an empty interval fails conversion, as the previous test shows, so this plan
        // succeeds only if an unread block's fields are not checked.
        if (!r.read.HeartReg)
            in.HeartReg.Interval = ""; // the hidden field a block never read leaves empty
        TParamImage image;
        // The fill pattern lets the check below see that an unread cloud block is not encoded into
        // the image.
        image.Cloud.fill(0x5C);
        const TWritePlan plan = PlanZ2Write(in, image);
        ASSERT_TRUE(plan.ok()) << plan.FailedField.toStdString();
        EXPECT_EQ(Commands(plan), r.commands);
        EXPECT_EQ(plan.Skipped, r.skipped);
        if (!r.read.Cloud) {
            EXPECT_EQ(image.Cloud[2], 0x5C); // not encoded either
        }
    }
    // Settings that would not send a block name nothing.
    TZ2WriteInput plain = ValidZ2();
    // With 4016, TCP server mode and no registration, no extended block would be sent, so clearing
    // every read flag must leave Skipped empty.
    plain.Read = {};
    TParamImage image;
    EXPECT_TRUE(PlanZ2Write(plain, image).Skipped.empty());
}

// Z3 takes the base and port fields separately and ends with CmdCommitZ3 instead of a restart.
TEST(PlanZ3Write, BasePortAndCommit) {
    TBaseZ3Fields base;
    base.LocationURLPort = base.HTTPServerPort = "80";
    base.StaticIP = "10.0.0.5";
    base.GatewayIP = "10.0.0.1";
    base.SubnetMask = "255.0.0.0";
    base.IdType = "3";
    base.UserMAC = "02 5A 43 00 00 03";
    TPortZ3Fields port;
    port.BaudRate = "9600";
    port.LocalPort = port.RemotePort = "502";
    port.UARTLength = "512";
    TParamImage image;
    const TWritePlan plan = PlanZ3Write(base, port, image);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(Commands(plan), (std::vector<uint8_t>{CmdWriteBase, CmdWritePort, CmdCommitZ3}));
    // The image still holds the first plan's encoding; a failed second plan must leave it
    // unchanged.
    port.UARTLength = "lots";
    const TParamImage before = image;
    const TWritePlan bad = PlanZ3Write(base, port, image);
    EXPECT_EQ(bad.FailedField, "UARTLength");
    EXPECT_EQ(image.Read, before.Read);
}

// What a read decodes, gathered back as a page would show it, writes the same bytes.
TEST(FieldsOf, ARecordWrittenBackGivesTheSameBlocks) {
    TZ2WriteInput in = ValidZ2();
    in.Version = 4017;
    in.Port.RegTypeIndex = RegTypeMac;
    in.Port.KickOld = true;
    in.Base.FuncFlags = BoxesToFuncFlags(true, false, true, false);
    in.HeartReg.HeartTypeIndex = HeartTypeNet;
    in.HeartReg.HeartHex = true;
    in.HeartReg.HeartData = "A1B2";
    TParamImage image;
    ASSERT_TRUE(PlanZ2Write(in, image).ok());
    // The remembered flag bytes are copied from the encoded image, so the second plan starts from
    // the flags the first one wrote.
    image.LastBaseFlags = image.Read[ImageBaseFlagsOff];
    image.LastPortFlags = image.Read[ImagePortFlagsOff];

    TZ2WriteInput again;
    // Each block is decoded with the Z2 model and its fields gathered back. The second plan then
    // runs on a copy of the image. Equal Read and HeartReg bytes show that the decode-then-gather
    // round trip loses nothing the encoder uses.
    again.Base = BaseZ2FieldsOf(DecodeBaseParam(image.Base(), ModelZ2));
    again.Port = PortZ2FieldsOf(DecodePortParam(image.Port(), ModelZ2));
    again.HeartReg = HeartRegFieldsOf(DecodeHeartReg(image.HeartReg.data()));
    again.Version = 4017;
    again.Read = {true, true, true};
    TParamImage second = image;
    ASSERT_TRUE(PlanZ2Write(again, second).ok());
    EXPECT_EQ(second.Read, image.Read);
    EXPECT_EQ(second.HeartReg, image.HeartReg);
}

} // namespace
