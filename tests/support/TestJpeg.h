// Writing JPEG files in tests with libjpeg's compression side, so no image
// plugin of the toolkit is involved.
#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace testjpeg {

// A JPEG made with libjpeg's compression side; pixel(x, y) gives the
// components of one pixel in the input colour space.
inline QByteArray EncodeJpeg(int width, int height, int components, J_COLOR_SPACE space,
                             const std::function<std::vector<int>(int, int)>& pixel) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width * components));
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            const std::vector<int> p = pixel(x, y);
            for (int c = 0; c < components; ++c)
                row[static_cast<size_t>(x * components + c)] =
                    static_cast<JSAMPLE>(p[static_cast<size_t>(c)]);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
    std::free(out);
    return bytes;
}

// A solid-colour picture.
inline QByteArray SolidJpeg(int width, int height, int r, int g, int b) {
    return EncodeJpeg(width, height, 3, JCS_RGB, [=](int, int) { return std::vector<int>{r, g, b}; });
}

// A flat grey progressive picture written byte by byte, as a file that costs
// the decoder one pass over the picture per scan: a DC scan, then per
// coefficient 1..63 a first AC scan at point transform 10 and its ten
// refinements, cut after scans scans (694 make the whole script). Every AC
// scan is a few end-of-band runs, so the file stays small at any size.
inline QByteArray ManyScanJpeg(int width, int height, int scans) {
    QByteArray out;
    auto marker = [&out](uint8_t code, const std::vector<uint8_t>& body) {
        out.append(char(0xFF));
        out.append(char(code));
        const int len = int(body.size()) + 2;
        out.append(char(len >> 8));
        out.append(char(len & 0xFF));
        out.append(reinterpret_cast<const char*>(body.data()), qsizetype(body.size()));
    };
    // Entropy-coded bits, most significant first, 0xFF stuffed, padded with ones.
    struct Bits {
        QByteArray bytes;
        uint32_t acc = 0;
        int n = 0;
        void Put(uint32_t value, int count) {
            for (int i = count - 1; i >= 0; --i) {
                acc = (acc << 1) | ((value >> i) & 1);
                if (++n == 8) {
                    bytes.append(char(acc));
                    if (acc == 0xFF)
                        bytes.append(char(0));
                    acc = 0;
                    n = 0;
                }
            }
        }
        QByteArray Done() {
            while (n != 0)
                Put(1, 1);
            return bytes;
        }
    };
    const long blocks = long((width + 7) / 8) * ((height + 7) / 8);

    out.append("\xFF\xD8", 2);
    std::vector<uint8_t> dqt{0x00};
    dqt.insert(dqt.end(), 64, 1);
    marker(0xDB, dqt);
    marker(0xC2,
           {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0});
    // DC table 0: category 0 as the one-bit code 0.
    std::vector<uint8_t> dc{0x00, 1};
    dc.insert(dc.end(), 15, 0);
    dc.push_back(0x00);
    marker(0xC4, dc);
    // AC table 0: the fifteen end-of-band run symbols R0, four bits each (code R).
    std::vector<uint8_t> ac{0x10, 0, 0, 0, 15};
    ac.insert(ac.end(), 12, 0);
    for (int r = 0; r < 15; ++r)
        ac.push_back(uint8_t(r << 4));
    marker(0xC4, ac);

    auto scan = [&](int ss, int se, int ah, int al) {
        marker(0xDA, {1, 1, 0x00, uint8_t(ss), uint8_t(se), uint8_t(ah << 4 | al)});
        Bits bits;
        if (ss == 0) {
            for (long i = 0; i < blocks; ++i)
                bits.Put(0, 1);
        } else {
            for (long left = blocks; left > 0;) {
                const long run = std::min(left, 32767L);
                int r = 0;
                while ((2L << r) <= run)
                    ++r;
                bits.Put(uint32_t(r), 4);
                bits.Put(uint32_t(run - (1L << r)), r);
                left -= run;
            }
        }
        out.append(bits.Done());
    };
    constexpr int FirstAl = 10;
    int made = 0;
    if (made++ < scans)
        scan(0, 0, 0, 0);
    for (int k = 1; k <= 63; ++k) {
        if (made++ < scans)
            scan(k, k, 0, FirstAl);
        for (int ah = FirstAl; ah >= 1; --ah) {
            if (made++ < scans)
                scan(k, k, ah, ah - 1);
        }
    }
    out.append("\xFF\xD9", 2);
    return out;
}

} // namespace testjpeg
