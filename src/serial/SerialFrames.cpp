/*
 * Builds the byte frames the PC sends on the serial configuration line and checks the one reply
 * whose integrity can be tested. Every set frame except the closing one goes through BlockFrame,
 * so its length is the block's length plus three: the 67-byte base block gives a 70-byte frame.
 */
#include "SerialFrames.h"

#include "Convert.h"
#include "Z1Block.h"

namespace {

// head, code, block, checksum of the block.
QByteArray BlockFrame(uint8_t code, const uint8_t* block, int n) {
    QByteArray f;
    f.reserve(n + 3);
    f.append(char(SerialHead));
    f.append(char(code));
    f.append(reinterpret_cast<const char*>(block), n);
    f.append(char(Checksum8(block, n)));
    return f;
}

} // namespace

// Z1 is tested before Z2, so with both checked the Z1/Z3 code goes out; z3Checked never changes
// the result.
uint8_t SerialReadCode(bool z1Checked, bool z2Checked, bool z3Checked) {
    if (z1Checked)
        return SerialReadZ1Z3;
    if (z2Checked)
        return SerialReadZ2;
    (void)z3Checked; // Z3 reads like Z1, as does no choice at all
    return SerialReadZ1Z3;
}

QByteArray SerialRequest(uint8_t code) {
    return QByteArray{} + char(SerialHead) + char(code);
}

QByteArray Z1SetFrame(const uint8_t* z1Block) {
    return BlockFrame(SerialSetZ1, z1Block, Z1BlockLen);
}

QByteArray BaseSetFrame(const uint8_t* base) {
    return BlockFrame(SerialSetBase, base, BaseBlockLen);
}

QByteArray PortSetFrame(const uint8_t* port) {
    return BlockFrame(SerialSetPort, port, PortBlockLen);
}

QByteArray SetEndFrame() {
    return QByteArray{} + char(SerialHead) + char(SerialSetEnd) + char(SerialSetEndMark);
}

bool Z1ReplyValid(const QByteArray& frame) {
    if (frame.size() != SerialZ1ReplyLen)
        return false;
    const auto* b = reinterpret_cast<const uint8_t*>(frame.constData());
    // The checksum covers 29 bytes, 2 through 30, so byte 30 counts though nothing decodes it.
    return b[0] == SerialHead && b[1] == SerialReadZ1Z3 &&
           Checksum8(b + SerialBlockOff, SerialZ1ReplyChecksumOff - SerialBlockOff) ==
               b[SerialZ1ReplyChecksumOff];
}
