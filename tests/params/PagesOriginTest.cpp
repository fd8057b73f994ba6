// Where the pages came from decides whether a write may go ahead and which
// extended replies may fill them.
#include "PagesOrigin.h"

#include <gtest/gtest.h>

namespace {

const TReplyOrigin FromA{"192.168.0.7", 0};

TPagesOrigin ReadOfA() {
    TParamImage received;
    received.Read.fill(0xA1);
    received.Cloud.fill(0xEE); // another module's block, still in the endpoint's image
    received.LastBaseFlags = 0x80;
    received.LastPortFlags = 0x08;
    return LanPagesOrigin("02 5A 43 00 00 01", FromA, received);
}

TEST(PagesOrigin, AWriteGoesAheadOnlyToTheModuleThePagesCameFrom) {
    struct Row {
        const char* name;
        TPagesOrigin origin;
        TWriteRefusal lan;    // a LAN write to module A's row
        TWriteRefusal serial; // the serial save
    };
    const Row rows[] = {
        {"nothing read", TPagesOrigin{}, TWriteRefusal::PagesNotRead, TWriteRefusal::PagesNotRead},
        {"read from A", ReadOfA(), TWriteRefusal::None, TWriteRefusal::PagesFromLan},
        {"read over the serial line", SerialPagesOrigin(), TWriteRefusal::PagesFromSerial,
         TWriteRefusal::None},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(LanWriteRefusal(r.origin, "02 5A 43 00 00 01"), r.lan);
        EXPECT_EQ(SerialSaveRefusal(r.origin), r.serial);
    }
    EXPECT_EQ(LanWriteRefusal(ReadOfA(), "025A43000001"), TWriteRefusal::None);
    EXPECT_EQ(LanWriteRefusal(ReadOfA(), "02 5A 43 00 00 02"), TWriteRefusal::PagesOtherModule);
    // The refusal names the module the pages show, as the list shows it.
    EXPECT_EQ(MacAsListed(ReadOfA().Mac), "02 5A 43 00 00 01");
}

TEST(PagesOrigin, ANewReadKeepsTheModulesOwnBlocksAndNoExtendedBlockYet) {
    const TPagesOrigin o = ReadOfA();
    EXPECT_EQ(o.Mac, "025A43000001");
    EXPECT_EQ(o.Image.Read[0], 0xA1);
    EXPECT_EQ(o.Image.LastBaseFlags, 0x80);
    EXPECT_EQ(o.Image.LastPortFlags, 0x08);
    EXPECT_EQ(o.Image.Cloud[0], 0);
    EXPECT_FALSE(o.Read.Cloud || o.Read.HeartReg || o.Read.Httpd);
}

TEST(PagesOrigin, ExtendedRepliesBelongOnlyToTheSenderOfTheRead) {
    struct Row {
        const char* name;
        TReplyOrigin from;
        bool belongs;
    };
    const Row rows[] = {
        {"same sender, same binding", FromA, true},
        {"another sender", {"192.168.0.8", 0}, false},
        {"same sender, another binding", {"192.168.0.7", 1}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ExtendedReplyBelongs(ReadOfA(), r.from), r.belongs);
    }
    EXPECT_FALSE(ExtendedReplyBelongs(TPagesOrigin{}, FromA));
    EXPECT_FALSE(ExtendedReplyBelongs(SerialPagesOrigin(), FromA));

    // A read reply of another module from the same address: what follows from there is no longer A's.
    TPagesOrigin o = ReadOfA();
    NoteOtherReadReply(o, "025A43000001", FromA); // A again, while another row is selected
    NoteOtherReadReply(o, "025A43000002", {"192.168.0.8", 0});
    EXPECT_TRUE(ExtendedReplyBelongs(o, FromA));
    NoteOtherReadReply(o, "025A43000002", FromA);
    EXPECT_FALSE(ExtendedReplyBelongs(o, FromA));
}

TEST(PagesOrigin, ATakenBlockIsKeptAndMarkedRead) {
    TParamImage received;
    received.Cloud.fill(0x11);
    received.HeartReg.fill(0x22);
    received.HttpdUrl.fill(0x33);
    received.HttpdHeader.fill(0x44);
    TPagesOrigin o = ReadOfA();
    TakeExtendedBlock(o, TExtBlock::HeartReg, received);
    EXPECT_TRUE(o.Read.HeartReg);
    EXPECT_FALSE(o.Read.Cloud || o.Read.Httpd);
    EXPECT_EQ(o.Image.HeartReg, received.HeartReg);
    EXPECT_EQ(o.Image.Cloud[0], 0);
    TakeExtendedBlock(o, TExtBlock::Httpd, received);
    EXPECT_TRUE(o.Read.Httpd);
    EXPECT_EQ(o.Image.HttpdUrl, received.HttpdUrl);
    EXPECT_EQ(o.Image.HttpdHeader, received.HttpdHeader);
    TakeExtendedBlock(o, TExtBlock::Cloud, received);
    EXPECT_EQ(o.Image.Cloud, received.Cloud);
    EXPECT_EQ(o.Image.Read[0], 0xA1); // the read image stays the module's own
}

} // namespace
