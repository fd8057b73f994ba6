// Decoded records under the names read prints and profiles carry.
#pragma once

#include "ExtBlocks.h"
#include "ParamBlocks.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <utility>
#include <vector>

using FieldList = std::vector<std::pair<QString, QJsonValue>>;

FieldList BaseFields(const TBaseParam& b);
FieldList PortFields(const TPortParam& p);
// A Z3's port block carries its packing length and connection count where the
// decoder reads the Z2 variant; these take them from the block itself.
FieldList PortFieldsOf(int model, const TPortParam& p, const uint8_t* portBlock);
FieldList CloudFields(const TCloudParam& c);
FieldList HeartRegFields(const THeartReg& h);
FieldList HttpdFields(const THttpdTexts& t);

QJsonObject ToJson(const FieldList& fields);
