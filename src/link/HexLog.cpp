/*
 * Turns one sent or received frame into the coloured lines of the hex pane. LAN and serial entries
 * share the header, length and byte lines. They differ only in the endpoint labels and the blank
 * separator line that starts a LAN entry.
 */
#include "HexLog.h"

#include "Convert.h"

namespace {

void AddFrameLines(std::vector<THexLine>& lines, THexDirection dir, const QString& left, const QString& right,
                   const QByteArray& bytes) {
    const bool sent = dir == THexDirection::Sent;
    const QColor color = sent ? LogBlue : LogGreen;
    // Only the arrow changes with the direction; the left label is always the local side.
    lines.push_back({HexOpen + left + (sent ? HexSentArrow : HexReceivedArrow) + right + HexClose, color});
    lines.push_back({HexOpen + HexLength + QString::number(bytes.size()) + HexClose, color});
    lines.push_back({BytesToHexDump(bytes), std::nullopt});
}

} // namespace

std::vector<THexLine> LanHexEntry(THexDirection dir, const QByteArray& bytes, const QString& localAddr,
                                  uint16_t localPort, const QString& peerAddr, uint16_t peerPort) {
    std::vector<THexLine> lines{{QString(), std::nullopt}};
    AddFrameLines(lines, dir, localAddr + HexPortSep + QString::number(localPort),
                  peerAddr + HexPortSep + QString::number(peerPort), bytes);
    return lines;
}

std::vector<THexLine> SerialHexEntry(THexDirection dir, const QByteArray& bytes) {
    std::vector<THexLine> lines;
    AddFrameLines(lines, dir, HexPc, HexDevice, bytes);
    return lines;
}
