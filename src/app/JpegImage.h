// Decodes the About picture with libjpeg, so that a damaged file is reported
// instead of ending the program.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// What a picture may cost: far more than the About dialog's 123 x 101 needs,
// and little enough that a forged or pathological file is done with in a
// fraction of a second (a progressive file costs a pass over the picture per scan).
constexpr int JpegMaxSide = 2048;
constexpr int JpegMaxScans = 32;

// The picture as RGB888. A missing file gives nullopt and leaves *error empty
// (the picture is optional); a file that cannot be read or decoded gives nullopt
// and the reason, naming the file, in *error. error may be null.
std::optional<QImage> DecodeJpegFile(const QString& path, QString* error);

// The same for JPEG bytes already in memory; *error holds the reason on failure.
std::optional<QImage> DecodeJpegData(const QByteArray& data, QString* error);
