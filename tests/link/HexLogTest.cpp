/*
 * Checks the lines the hex log gets for one LAN datagram or serial frame: an address line with a
 * direction arrow, a length line and a dump, each with its colour.
 */
#include "HexLog.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

namespace {

using namespace testbytes;

// Copies the test bytes into a QByteArray by length, so zero bytes are kept.
QByteArray Q(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Sent entries are blue with a right arrow and received ones green with a left arrow. The local
// side stays on the left either way. LAN entries begin with an empty line that serial ones lack,
// and the dump is upper case with a space after each byte. An empty frame still gets its length
// line and an empty dump line.
TEST(HexEntry, LinesOfDatagramsAndFrames) {
    const std::optional<QColor> text; // the pane's own colour
    const QColor blue(0, 0, 255);
    const QColor green(0, 128, 0);
    struct Row {
        const char* name;
        std::vector<THexLine> got;
        std::vector<THexLine> want;
    };
    const Row rows[] = {
        {"search sent from 192.168.1.20",
         LanHexEntry(THexDirection::Sent, Q(Hex("FF 01 01 02")), "192.168.1.20", 50123, "255.255.255.255",
                     1500),
         {{"", text},
          {U("[ 192.168.1.20 : 50123 ] \u2192 [ 255.255.255.255 : 1500 ]"), blue},
          {"[ Length : 4 ]", blue},
          {"FF 01 01 02 ", text}}},
        {"reply received from 10.0.0.7 (sender on the right)",
         LanHexEntry(THexDirection::Received, Q(Hex("13 03 00 1a 2b")), "10.0.0.2", 50123, "10.0.0.7", 1901),
         {{"", text},
          {U("[ 10.0.0.2 : 50123 ] \u2190 [ 10.0.0.7 : 1901 ]"), green},
          {"[ Length : 5 ]", green},
          {"13 03 00 1A 2B ", text}}},
        {"serial read request sent",
         SerialHexEntry(THexDirection::Sent, Q(Hex("55 BD"))),
         {{U("[ PC ] \u2192 [ Device ]"), blue}, {"[ Length : 2 ]", blue}, {"55 BD ", text}}},
        {"serial acknowledgement received",
         SerialHexEntry(THexDirection::Received, Q(Hex("4B"))),
         {{U("[ PC ] \u2190 [ Device ]"), green}, {"[ Length : 1 ]", green}, {"4B ", text}}},
        {"nothing received",
         SerialHexEntry(THexDirection::Received, QByteArray()),
         {{U("[ PC ] \u2190 [ Device ]"), green}, {"[ Length : 0 ]", green}, {"", text}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.got.size(), r.want.size());
        for (size_t i = 0; i < r.want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(r.got[i].text.toStdString(), r.want[i].text.toStdString());
            EXPECT_EQ(r.got[i].color, r.want[i].color);
        }
    }
}

} // namespace
