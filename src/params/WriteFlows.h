// The LAN write sequences as plans: every block of a sequence is gathered and
// encoded before the first datagram goes out, so a field that does not
// convert stops the whole write and nothing reaches the module.
#pragma once

#include "ExtBlocks.h"
#include "ParamBlocks.h"
#include "ParamImage.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The pause after a step of a write sequence.
constexpr int WriteStepPauseMs = 500;

struct TWriteStep {
    uint8_t Command = 0;
    QByteArray Payload; // empty for a plain command
    bool PauseAfter = true;
};

// The extended blocks a Z2 module reports after a read, each in a reply of its own.
enum class TExtBlock { Cloud, HeartReg, Httpd };

// Which extended blocks of the module arrived since its last read. A block
// that did not is never written back: its bytes would be zeros or another
// module's, and the module keeps its own settings instead.
struct TExtBlocksRead {
    bool Cloud = false;
    bool HeartReg = false;
    bool Httpd = false; // the URL and header blocks come in one reply
};

struct TWritePlan {
    std::vector<TWriteStep> Steps;
    QString FailedField; // the fields-struct name of the value that did not convert
    // Blocks the sequence would have written but that were not read; one line each tells the user.
    std::vector<TExtBlock> Skipped;
    bool ok() const { return FailedField.isEmpty(); }
};

// Everything a Z2 write gathers from the pages.
struct TZ2WriteInput {
    TBaseZ2Fields Base;
    TPortZ2Fields Port;
    TCloudFields Cloud;
    THeartRegFields HeartReg;
    QString HttpdUrl;
    QString HttpdHeader;
    int Version = 0; // of the selected row
    TExtBlocksRead Read;
};

// Base, port, cloud (registration type cloud), heartbeat/registration (from
// version 4017), both httpd blocks (HTTPD Client mode from 4017), restart.
// An extended block that was not read is left out (and listed in Skipped),
// its fields neither checked nor encoded. On success the blocks are encoded
// into the image in place; on failure the image is untouched and the plan
// has no steps.
TWritePlan PlanZ2Write(const TZ2WriteInput& in, TParamImage& image);

// Whether the Z2 sequence writes the block by the pages' settings and the
// module's version, whether or not the block was read.
bool Z2SequenceTakes(const TZ2WriteInput& in, TExtBlock block);

// Base, port, commit; all to the Z3 port.
TWritePlan PlanZ3Write(const TBaseZ3Fields& base, const TPortZ3Fields& port, TParamImage& image);

// The fields a page would show for a decoded record, as its controls hold
// them; a write of these gives back the same interpreted bytes.
TBaseZ2Fields BaseZ2FieldsOf(const TBaseParam& b);
TPortZ2Fields PortZ2FieldsOf(const TPortParam& p);
TBaseZ3Fields BaseZ3FieldsOf(const TBaseParam& b);
TPortZ3Fields PortZ3FieldsOf(const TPortParam& p, const uint8_t* portBlock);
THeartRegFields HeartRegFieldsOf(const THeartReg& h);
// The registration type a read shows: custom over MAC over cloud, else none.
int RegTypeOf(const TPortParam& p);
// The flow-control list item of a port block's value; an unknown value shows as the first item.
int FlowControlIndexOf(int value);
