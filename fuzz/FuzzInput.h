// Reading a fuzzer's bytes as the inputs of one run: single bytes, and
// records of a tag, a length and that many bytes (cut short at the end),
// so one input can hold several datagrams or chunks in order. The seed
// generator writes the same records.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : p_(data), left_(size) {}

    bool Empty() const { return left_ == 0; }

    uint8_t Byte() {
        if (left_ == 0)
            return 0;
        --left_;
        return *p_++;
    }

    uint16_t Word() {
        const uint16_t hi = Byte();
        return uint16_t(hi << 8 | Byte());
    }

    QByteArray Bytes(size_t n) {
        if (n > left_)
            n = left_;
        QByteArray b(reinterpret_cast<const char*>(p_), qsizetype(n));
        p_ += n;
        left_ -= n;
        return b;
    }

    struct Record {
        uint8_t Tag = 0;
        QByteArray Bytes;
    };
    // Tag, two-byte big-endian length, bytes.
    Record Next() {
        Record r;
        r.Tag = Byte();
        r.Bytes = Bytes(Word());
        return r;
    }

private:
    const uint8_t* p_;
    size_t left_;
};

// The record a seed generator writes for FuzzInput::Next.
inline QByteArray FuzzRecord(uint8_t tag, const QByteArray& bytes) {
    QByteArray r;
    r.append(char(tag));
    r.append(char((bytes.size() >> 8) & 0xFF));
    r.append(char(bytes.size() & 0xFF));
    return r + bytes;
}
