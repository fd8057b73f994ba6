// Writing JPEG files in tests with libjpeg's compression side, so no image
// plugin of the toolkit is involved.
#pragma once

#include <QByteArray>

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

} // namespace testjpeg
