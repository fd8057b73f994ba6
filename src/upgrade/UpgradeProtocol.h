// Wire format of the firmware upgrade: the wake datagram, the boot request and
// reply, the read request, data blocks and acknowledgements. Numbers are
// big-endian. Pure functions; the engine and the loader simulator share them.
#pragma once

#include "Codes.h"
#include "Convert.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Ports. The PC binds the first four; the loader listens on the last two.
constexpr uint16_t PortWake = 9;
constexpr uint16_t PortBootServer = 67;
constexpr uint16_t PortReadRequest = 69;
constexpr uint16_t PortData = 40300;
constexpr uint16_t PortBootClient = 68;
constexpr uint16_t PortLoaderData = 13633;

// The .bin file: a firmware identifier, then the image that is transferred.
constexpr int FirmwareIdLen = 4;
using FirmwareId = std::array<uint8_t, FirmwareIdLen>;

// Wake datagram: a mark, then the target MAC four times.
constexpr int WakeMarkLen = 6;
constexpr uint8_t WakeMarkByte = 0xAA;
constexpr int WakeMacCopies = 4;
constexpr int WakeLen = WakeMarkLen + WakeMacCopies * MacLen;

// Boot request and reply.
constexpr int BootLen = 300;
constexpr int BootOpOffset = 0;
constexpr int BootHwTypeOffset = 1;
constexpr int BootHwLenOffset = 2;
constexpr int BootHopsOffset = 3;
constexpr int BootXidOffset = 4;
constexpr int BootFlagsOffset = 10;
constexpr int BootClientAddrOffset = 12;
constexpr int BootYourAddrOffset = 16;
constexpr int BootServerAddrOffset = 20;
constexpr int BootRelayAddrOffset = 24;
// The relay address's third byte: only a loader that sets it wants to hear of a mismatch.
constexpr int BootMismatchReportOffset = 26;
constexpr int BootHwAddrOffset = 28;
constexpr int BootServerNameOffset = 44; // its first four bytes carry the loader's firmware identifier
constexpr int BootFileOffset = 108;
constexpr int BootVendorOffset = 236;
constexpr uint8_t BootOpRequest = 1;
constexpr uint8_t BootOpReply = 2;
constexpr uint8_t BootHwEthernet = 1;
constexpr uint8_t BootHwEthernetLen = 6;

constexpr const char* BootFileName = "firmware.bin";
constexpr int BootFileNameLen = 12;
constexpr const char* TransferMode = "octet";
constexpr int TransferModeLen = 5;

// Read request: opcode, file name, NUL, mode, NUL.
constexpr int ReadRequestLen = 2 + BootFileNameLen + 1 + TransferModeLen + 1;
constexpr int ReadRequestNameOffset = 2;
constexpr int ReadRequestModeOffset = ReadRequestNameOffset + BootFileNameLen + 1;

constexpr uint16_t OpReadRequest = 0x0001;
constexpr uint16_t OpData = 0x0003;
constexpr uint16_t OpAck = 0x0004;

// Data block: opcode, block number, up to BlockLen image bytes; a shorter one ends the image.
constexpr int DataHeaderLen = 4;
constexpr int BlockLen = 512;
constexpr int AckLen = 4;

// The PC's waits: for the loader after the wake, then for each acknowledgement.
constexpr int LoaderWaitMs = 10000;
constexpr int BlockWaitMs = 2000;
// Retransmissions allowed over a whole transfer; the next expiry ends it.
constexpr int MaxRetransmissions = 9;

QByteArray BuildWakeDatagram(const MacBytes& mac);
// The MAC a wake datagram carries, when it is one: the mark and four equal copies.
std::optional<MacBytes> WakeDatagramMac(const QByteArray& bytes);

// Dotted text into four bytes, first field first; spaces are ignored. Fails
// unless there are exactly four decimal fields of 0 to 255.
std::optional<std::array<uint8_t, 4>> IPTextToBytes(const QString& text);
// The same address as plain dotted text ("192.168.001.010" -> "192.168.1.10").
QString CanonicalIPText(const QString& text);

enum class BootVerdict {
    Answer,   // a well-formed request from a loader that takes this firmware
    Mismatch, // another identifier, and the loader asks to hear of it
    Ignore,   // malformed, or another identifier silently
};
BootVerdict JudgeBootRequest(const QByteArray& request, const FirmwareId& id);

// The accepted request turned into the reply; fails on an address that is not dotted text.
std::optional<QByteArray> BuildBootReply(const QByteArray& request, const QString& targetIP,
                                         const QString& localIP);

// A boot request as a loader sends it, for the simulator and the tests.
QByteArray BuildBootRequest(const MacBytes& mac, uint32_t xid, const FirmwareId& reportedId,
                            const std::array<uint8_t, 4>& relayAddress);

// The addresses of a boot reply to the request xid from mac that names "firmware.bin".
struct BootReplyFields {
    QString YourAddr;
    QString ServerAddr;
};
std::optional<BootReplyFields> ParseBootReply(const QByteArray& bytes, uint32_t xid, const MacBytes& mac);

bool IsReadRequest(const QByteArray& bytes);
QByteArray BuildReadRequest();

QByteArray BuildDataBlock(int block, const QByteArray& data);
struct DataBlock {
    uint16_t Block = 0;
    QByteArray Data;
};
// A data block, when bytes are one: the header and at most BlockLen bytes.
std::optional<DataBlock> ParseDataBlock(const QByteArray& bytes);
// The block number of an acknowledgement, when bytes are one.
std::optional<uint16_t> AckedBlock(const QByteArray& bytes);
QByteArray BuildAck(uint16_t block);

// Block count of an image (the file without its identifier): the full blocks and
// the final short one, which is empty when the image fills its last block.
int BlockCount(qint64 imageLen);

// Progress after sending non-final block n of a file of fileSize bytes (identifier
// included): n / (fileSize div BlockLen) as a percentage, halves rounded upward.
int BlockProgress(int block, qint64 fileSize);
