// The About picture's decoder on arbitrary bytes: a picture or a reason, in
// bounded time and memory, never a crash.
#include "JpegImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString error;
    const std::optional<QImage> image =
        DecodeJpegData(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (image.has_value() == error.isEmpty())
        return 0;
    __builtin_trap(); // a failure always says why, a picture never carries a reason
}
