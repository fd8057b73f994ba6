// Where a LAN reply came from: the sender's address and the binding it
// arrived on. Extended replies carry no MAC, so this is how they are told apart.
#pragma once

#include <QString>

struct TReplyOrigin {
    QString SenderAddr;
    int IpIndex = -1;
    bool operator==(const TReplyOrigin& o) const {
        return SenderAddr == o.SenderAddr && IpIndex == o.IpIndex;
    }
    bool operator!=(const TReplyOrigin& o) const { return !(*this == o); }
};
