/*
 * Turns the values the pages gathered into a write plan, and turns decoded records back into those
 * values when the pages are filled. The planners encode into a copy of the parameter image and
 * copy it back only when every block converted; each step's payload is then copied out of the
 * updated image, with the restart or commit command last. The FieldsOf functions undo the
 * encoders' index and flag arithmetic to fill the page records.
 */
#include "WriteFlows.h"

#include "Codes.h"
#include "Convert.h"

#include <algorithm>
#include <cstring>

namespace {

// QByteArray copies the bytes, so a plan's payloads do not change when the image is written later.
QByteArray Block(const uint8_t* data, int n) { return QByteArray(reinterpret_cast<const char*>(data), n); }

} // namespace

TWritePlan PlanZ2Write(const TZ2WriteInput& in, TParamImage& image) {
    // Encode into a copy: the image changes only when every block converted.
    TParamImage next = image;
    TWritePlan plan;
    // A step applies by the pages' settings, and is taken only when its block was read.
    auto step = [&plan, &in](bool read, TExtBlock block) {
        const bool applies = Z2SequenceTakes(in, block);
        if (applies && !read)
            plan.Skipped.push_back(block);
        return applies && read;
    };
    const bool cloud = step(in.Read.Cloud, TExtBlock::Cloud);
    const bool extended = step(in.Read.HeartReg, TExtBlock::HeartReg);
    const bool httpd = step(in.Read.Httpd, TExtBlock::Httpd);

    // Blocks are encoded in send order, and the first failure stops the rest.
    EncodeResult r = EncodeBaseZ2(in.Base, next.LastBaseFlags, next.Base());
    if (r.ok())
        r = EncodePortZ2(in.Port, next.LastPortFlags, next.Port());
    if (r.ok() && cloud)
        r = EncodeCloud(in.Cloud, next.Cloud.data());
    if (r.ok() && extended)
        r = EncodeHeartReg(in.HeartReg, next.HeartReg.data());
    if (r.ok() && httpd)
        r = EncodeHttpdUrl(in.HttpdUrl, next.HttpdUrl.data());
    if (r.ok() && httpd)
        r = EncodeHttpdHeader(in.HttpdHeader, next.HttpdHeader.data());
    if (!r.ok()) {
        // The plan is reset so a failed plan carries no steps and no skipped blocks, only the
        // field name; the image is left unchanged.
        plan = TWritePlan{};
        plan.FailedField = r.FailedField;
        return plan;
    }
    // Only now does the caller's image change, so its Base and Port bytes afterwards are exactly
    // what the plan sends.
    image = next;

    // Block steps carry true in their third member and the closing command false.
    plan.Steps.push_back({CmdWriteBase, Block(image.Base(), BaseBlockLen), true});
    plan.Steps.push_back({CmdWritePort, Block(image.Port(), PortBlockLen), true});
    if (cloud)
        plan.Steps.push_back({CmdWriteCloud, Block(image.Cloud.data(), CloudBlockLen), true});
    if (extended)
        plan.Steps.push_back({CmdWriteHeartReg, Block(image.HeartReg.data(), HeartRegBlockLen), true});
    if (httpd) {
        plan.Steps.push_back({CmdWriteHttpdUrl, Block(image.HttpdUrl.data(), HttpdUrlBlockLen), true});
        plan.Steps.push_back(
            {CmdWriteHttpdHeader, Block(image.HttpdHeader.data(), HttpdHeaderBlockLen), true});
    }
    // Restart goes last, with an empty payload, after every block step.
    plan.Steps.push_back({CmdRestart, QByteArray(), false});
    return plan;
}

// Cloud depends only on the registration type; the heartbeat block needs a module version of at
// least ExtendedBlocksVersion, and the httpd pair also needs work mode 4. An older module in httpd
// mode takes neither.
bool Z2SequenceTakes(const TZ2WriteInput& in, TExtBlock block) {
    const bool newer = in.Version >= ExtendedBlocksVersion;
    switch (block) {
    case TExtBlock::Cloud:
        return in.Port.RegTypeIndex == RegTypeCloud;
    case TExtBlock::HeartReg:
        return newer;
    case TExtBlock::Httpd:
        return newer && in.Port.WorkModeIndex == WorkModeHttpdClient;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

// Same copy-then-commit pattern with only the base and port blocks and no skipped list; the Z3
// commit command closes the plan.
TWritePlan PlanZ3Write(const TBaseZ3Fields& base, const TPortZ3Fields& port, TParamImage& image) {
    TParamImage next = image;
    TWritePlan plan;
    EncodeResult r = EncodeBaseZ3(base, next.Base());
    if (r.ok())
        r = EncodePortZ3(port, next.Port());
    if (!r.ok()) {
        plan.FailedField = r.FailedField;
        return plan;
    }
    image = next;
    plan.Steps.push_back({CmdWriteBase, Block(image.Base(), BaseBlockLen), true});
    plan.Steps.push_back({CmdWritePort, Block(image.Port(), PortBlockLen), true});
    plan.Steps.push_back({CmdCommitZ3, QByteArray(), false});
    return plan;
}

namespace {

// The network identity both base blocks share, as the edits show it.
template <class F> void NetFieldsOf(const TBaseParam& b, F& f) {
    // AddrType is 0 or 1 from Bit and serves directly as the list item, so 1 selects static.
    f.AddrTypeIndex = b.AddrType;
    f.LocationURLPort = QString::number(b.LocationURLPort);
    f.HTTPServerPort = QString::number(b.HTTPServerPort);
    f.StaticIP = b.StaticIP;
    f.GatewayIP = b.GatewayIP;
    f.SubnetMask = b.SubnetMask;
    f.ModName = b.ModName;
    f.UserName = b.UserName;
    f.Password = b.Password;
    f.UserMAC = b.UserMAC;
}

} // namespace

TBaseZ2Fields BaseZ2FieldsOf(const TBaseParam& b) {
    TBaseZ2Fields f;
    NetFieldsOf(b, f);
    // Only the four check-box bits reach the page; bits 0..3 are dropped here and again on write.
    f.FuncFlags = uint8_t(b.FuncFlags & FuncBitsZ2);
    f.Dns = b.Dns;
    f.ShortTime = QString::number(b.ShortTime);
    f.ShortEnable = b.ShortEnable;
    f.ClearBuffer = b.ClearBuffer;
    return f;
}

// Inverse of the encoder's table lookup: 3 gives item 1, and a value not in the table, such as 2,
// gives item 0.
int FlowControlIndexOf(int value) {
    for (int i = 0; i < int(sizeof FlowControlValues); ++i)
        if (FlowControlValues[i] == value)
            return i;
    return 0;
}

// Later tests win: with both the cloud and MAC bits set the result is MAC, and byte 56 set to 1
// overrides both.
int RegTypeOf(const TPortParam& p) {
    int t = RegTypeNone;
    if (p.CloudEnable)
        t = RegTypeCloud;
    if (p.MacReg)
        t = RegTypeMac;
    if (p.UserReg)
        t = RegTypeCustom;
    return t;
}

TPortZ2Fields PortZ2FieldsOf(const TPortParam& p) {
    TPortZ2Fields f;
    f.BaudRate = QString::number(p.BaudRate);
    // Indices are field values minus the list's first value, so 8 data bits give item 3.
    f.DataBitsIndex = p.DataBits - DataBitsFirst;
    f.ParityIndex = p.Parity - ParityFirst;
    f.StopBitsIndex = p.StopBits - StopBitsFirst;
    f.FlowControlIndex = FlowControlIndexOf(p.FlowControl);
    f.LocalPort = QString::number(p.LocalPort);
    f.RemotePort = QString::number(p.RemotePort);
    f.RemoteIP = p.RemoteIP;
    f.ModbusTCPIndex = p.ModbusTCP;
    f.RegTypeIndex = RegTypeOf(p);
    f.WorkModeIndex = p.WorkMode;
    f.KickOld = p.KickOld;
    f.RFC2217 = p.RFC2217 != 0;
    f.TCPSvrCountIndex = p.TCPSvrCount - TCPSvrCountFirst;
    f.ResetTimeout = QString::number(p.ResetTimeout);
    f.GetPostIndex = p.GetPost;
    return f;
}

TBaseZ3Fields BaseZ3FieldsOf(const TBaseParam& b) {
    TBaseZ3Fields f;
    NetFieldsOf(b, f);
    f.IdType = QString::number(b.FuncFlags);
    return f;
}

// Takes the raw port block as well, since DecodePortParam does not decode the packing length and
// keeps only the low half of byte 58.
TPortZ3Fields PortZ3FieldsOf(const TPortParam& p, const uint8_t* portBlock) {
    TPortZ3Fields f;
    f.BaudRate = QString::number(p.BaudRate);
    f.DataBitsIndex = p.DataBits - DataBitsFirst;
    f.ParityIndex = p.Parity - ParityFirst;
    f.StopBitsIndex = p.StopBits - StopBitsFirst;
    f.FlowControlIndex = FlowControlIndexOf(p.FlowControl);
    f.LocalPort = QString::number(p.LocalPort);
    f.RemotePort = QString::number(p.RemotePort);
    f.RemoteIP = p.RemoteIP;
    f.ModbusTCPIndex = p.ModbusTCP;
    f.WorkModeIndex = p.WorkMode;
    f.RFC2217 = p.RFC2217 != 0;
    // The Z3 variant of the port block: packing length and the combined count/style byte.
    f.UARTLength = QString::number(BytesToInt(portBlock + PortUARTLengthOff, 4, true));
    const uint8_t combined = portBlock[PortTCPStyleOff];
    // Byte 0x23 gives count item 1 and style item 2; a zero byte clamps both to item 0 instead of
    // -1.
    f.TCPSvrCountIndex = std::max(0, (combined >> TCPSvrCountShift) - TCPSvrCountFirst);
    f.TCPStyleIndex = std::max(0, (combined & TCPStyleMask) - TCPStyleFirst);
    return f;
}

THeartRegFields HeartRegFieldsOf(const THeartReg& h) {
    THeartRegFields f;
    f.HeartTypeIndex = HeartTypeFromFlags(h.Flags);
    f.RegConnTo = h.Flags & HeartBitRegConnTo;
    f.RegDataWith = h.Flags & HeartBitRegDataWith;
    f.RemoveHttpdHead = h.Flags & HeartBitRemoveHttpdHead;
    f.ComSetEnable = h.Flags & HeartBitComSetEnable;
    f.HeartHex = h.Flags & HeartBitHeartHex;
    f.RegHex = h.Flags & HeartBitRegHex;
    f.Interval = QString::number(h.Interval);
    // The data texts are rendered after HeartHex and RegHex are set, since the rendering takes
    // them.
    f.HeartData = HeartRegDataText(h.HeartData, f.HeartHex);
    f.RegData = HeartRegDataText(h.RegData, f.RegHex);
    return f;
}
