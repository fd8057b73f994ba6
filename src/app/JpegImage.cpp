#include "JpegImage.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

constexpr qint64 MaxFileBytes = 16ll * 1024 * 1024;

// libjpeg hands us the jpeg_error_mgr pointer; the rest rides behind it.
struct TJpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void FailJpeg(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Corrupt-data warnings (a truncated file among them) fail the decode: a
// half-grey picture is damaged data, not a picture. Trace messages are dropped.
void OnJpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0)
        FailJpeg(cinfo);
}

void SetMessage(TJpegError* err, const char* text) {
    std::snprintf(err->message, sizeof err->message, "%s", text);
}

// A progressive file may repeat valid scans by the hundred, each one a pass over
// the whole picture; libjpeg reports each scan it starts here.
void OnJpegProgress(j_common_ptr cinfo) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number <= JpegMaxScans)
        return;
    auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "more than %d scans", JpegMaxScans);
    std::longjmp(err->jump, 1);
}

// Adobe CMYK files store the inks inverted (255 = no ink); others store them plainly.
void CmykToRgb(const JSAMPLE* in, uchar* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        const int k = inverted ? in[3] : 255 - in[3];
        for (int c = 0; c < 3; ++c) {
            const int ink = inverted ? in[c] : 255 - in[c];
            out[c] = static_cast<uchar>((ink * k + 127) / 255);
        }
    }
}

// Everything between setjmp and a possible longjmp lives outside this frame or
// in libjpeg's own pools, so a jump skips no destructor.
bool Decode(const QByteArray* data, QImage* image, TJpegError* err, jpeg_progress_mgr* progress,
            jpeg_decompress_struct* cinfo) {
    cinfo->err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = FailJpeg;
    err->mgr.emit_message = OnJpegMessage;
    err->message[0] = '\0';
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    progress->progress_monitor = OnJpegProgress;
    cinfo->progress = progress;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(data->constData()),
                 static_cast<unsigned long>(data->size()));
    jpeg_read_header(cinfo, TRUE);

    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo->out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        // libjpeg has no CMYK to RGB conversion; it hands us CMYK and we convert.
        cinfo->out_color_space = JCS_CMYK;
        break;
    default:
        SetMessage(err, "unsupported colour space");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    if (cinfo->image_width > JDIMENSION(JpegMaxSide) || cinfo->image_height > JDIMENSION(JpegMaxSide)) {
        SetMessage(err, "picture too large");
        jpeg_destroy_decompress(cinfo);
        return false;
    }

    jpeg_start_decompress(cinfo);
    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    *image = QImage(static_cast<int>(cinfo->output_width), static_cast<int>(cinfo->output_height),
                    QImage::Format_RGB888);
    if (image->isNull()) {
        SetMessage(err, "not enough memory for the picture");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    JSAMPARRAY cmykRow = nullptr;
    if (cmyk)
        cmykRow = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                              cinfo->output_width * 4, 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        uchar* line = image->scanLine(static_cast<int>(cinfo->output_scanline));
        JSAMPROW row = cmyk ? cmykRow[0] : line;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            SetMessage(err, "picture data ends early");
            jpeg_destroy_decompress(cinfo);
            return false;
        }
        if (cmyk)
            CmykToRgb(row, line, cinfo->output_width, cinfo->saw_Adobe_marker);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

} // namespace

std::optional<QImage> DecodeJpegData(const QByteArray& data, QString* error) {
    if (error)
        error->clear();
    QImage image;
    TJpegError err;
    jpeg_progress_mgr progress{};
    jpeg_decompress_struct cinfo;
    if (Decode(&data, &image, &err, &progress, &cinfo))
        return image;
    if (error)
        *error = QString::fromLocal8Bit(err.message);
    return std::nullopt;
}

std::optional<QImage> DecodeJpegFile(const QString& path, QString* error) {
    if (error)
        error->clear();
    if (!QFile::exists(path))
        return std::nullopt;
    QString reason;
    std::optional<QImage> image;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        reason = file.errorString();
    else if (file.size() > MaxFileBytes)
        reason = QStringLiteral("file too large");
    else
        image = DecodeJpegData(file.readAll(), &reason);
    if (!image && error)
        *error = path + QStringLiteral(": ") + reason;
    return image;
}
