// The LAN endpoint: one UDP socket (binding) per local IPv4 address, sends
// through the binding a caller names, and dispatches every datagram that
// arrives, by its exact length, on the main thread and in arrival order.
// A binding hears the replies sent to its address and port, and those sent by
// limited broadcast to its port through its interface, as modules on a foreign
// subnet send them.
#pragma once

#include "Codes.h"
#include "ParamBlocks.h"
#include "ParamImage.h"
#include "ReplyOrigin.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Status codes carried by OnStatus.
constexpr int StatusSearchSent = 40;
constexpr int StatusChecksumError = 269;
constexpr int StatusAck = 275;
constexpr int StatusOtherError = 469;
constexpr int StatusLoginError = 480;
constexpr int StatusPortInUse = 1500;
constexpr int StatusOtherSeries = 193256;
constexpr int StatusUnknownLength = 555555;
// A binding's listener could not receive; the text is ReceiveFailureText. The
// binding is rebuilt at the next search.
constexpr int StatusReceiveFailed = 1501;
// Datagrams arrived faster than they could be dispatched and the surplus was
// dropped; the text is their number. Raised once the backlog is worked off.
constexpr int StatusDatagramsDropped = 1502;
// A binding's socket refused a datagram (its interface gone, say); the text is
// ReceiveFailureText of the binding's address and the reason. Nothing was sent.
constexpr int StatusSendFailed = 1503;

// True for the statuses a module's answer raises, as against the endpoint's own.
constexpr bool IsModuleAnswer(int code) {
    return code == StatusChecksumError || code == StatusAck || code == StatusOtherError ||
           code == StatusLoginError || code == StatusOtherSeries;
}

// The text of StatusReceiveFailed, and its two parts back.
QString ReceiveFailureText(const QString& localAddr, const QString& reason);
struct TReceiveFailure {
    QString LocalAddr;
    QString Reason;
};
TReceiveFailure ParseReceiveFailure(const QString& text);

// One datagram as a listener hands it to the main thread.
struct TIncomingDatagram {
    QByteArray Bytes;
    QString SenderAddr;
    uint16_t SenderPort = 0;
    QString LocalAddr;
    uint16_t LocalPort = 0;
    int IpIndex = 0;
};

class TUdpSvr {
public:
    // The hand-over from the listeners to the main thread holds at most this much,
    // far more than a burst of a thousand replies of any kind; the rest is dropped.
    static constexpr int MaxQueuedDatagrams = 16384;
    static constexpr int MaxQueuedBytes = 4 * 1024 * 1024;

    // Event slots, filled once by the owner; an empty slot is skipped.
    std::function<void(const QByteArray& bytes, const QString& destAddr, const QString& localAddr,
                       uint16_t destPort, uint16_t localPort)>
        OnSend;
    std::function<void(const QByteArray& bytes, const QString& senderAddr, const QString& localAddr,
                       uint16_t senderPort, uint16_t localPort)>
        OnReceive;
    std::function<void(const QString& ip, const QString& name, const QString& mac, const QString& version,
                       int model, int ipIndex)>
        OnDevice;
    std::function<void(const TBaseParam& base, const TarrComParam& ports, int source, int model)> OnBasePort;
    std::function<void(const TarrCloudParam& cloud, int source, int model)> OnCloud;
    std::function<void(const std::array<uint8_t, HeartRegBlockLen>& block, int source, int model)> OnHeartReg;
    std::function<void(const QString& url, const QString& header)> OnHttpd;
    std::function<void(int code, const QString& text)> OnStatus;

    TUdpSvr();
    ~TUdpSvr();
    TUdpSvr(const TUdpSvr&) = delete;
    TUdpSvr& operator=(const TUdpSvr&) = delete;

    // One binding per current local address; rebuilt only when the list changed.
    void RebuildBindings();
    void Search();
    void SendCommand(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                     const QString& password);
    void SendCommandZ3(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                       const QString& password);
    void SendPayload(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                     const QString& password, const uint8_t* payload, int n);
    void SendPayloadZ3(int ipIndex, const QString& mac, uint8_t command, const QString& user,
                       const QString& password, const uint8_t* payload, int n);

    // The receive dispatch; listeners call it on the main thread for every datagram.
    void Dispatch(const TIncomingDatagram& d);

    // The origin of the datagram being dispatched (the last one, between dispatches).
    const TReplyOrigin& CurrentOrigin() const { return current_; }

    // The parameter image and saved flag bytes the dispatch fills and the write flows share.
    TParamImage& Image() { return image_; }
    const TParamImage& Image() const { return image_; }

    int BindingCount() const;
    QString BindingAddress(int ipIndex) const;
    uint16_t BindingPort(int ipIndex) const;
    // Sockets opened so far; a search with unchanged addresses opens none.
    int SocketsOpened() const;
    // Datagrams waiting for dispatch, and those dropped so far because the hand-over was full.
    int QueuedDatagrams() const;
    uint64_t DroppedDatagrams() const;

    // For tests: where the local addresses come from and where datagrams go.
    void SetAddressSource(std::function<QStringList()> source);
    void SetDestination(const QString& address);

private:
    struct Server;
    bool PrepareSend();
    // The one path of every command and payload datagram; port says which model's.
    void Send(uint16_t port, int ipIndex, const QString& mac, uint8_t command, const QString& user,
              const QString& password, const uint8_t* payload, int n);
    void SendTo(int ipIndex, uint16_t port, const QByteArray& datagram);
    void RaiseStatus(int code, const QString& text);

    TParamImage image_;
    TReplyOrigin current_;
    std::unique_ptr<Server> server_;
    std::function<QStringList()> addressSource_;
    QString destination_;
};
