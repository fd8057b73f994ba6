#include "JpegImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

#include "TestJpeg.h"

namespace {

using testjpeg::EncodeJpeg;

struct Rgb {
    int r, g, b;
};

// Four flat quadrants: red, green / blue, white.
std::vector<int> QuadrantRgb(int x, int y, int w, int h) {
    if (y < h / 2)
        return x < w / 2 ? std::vector<int>{255, 0, 0} : std::vector<int>{0, 255, 0};
    return x < w / 2 ? std::vector<int>{0, 0, 255} : std::vector<int>{255, 255, 255};
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class DecodeJpeg : public testing::Test {
protected:
    QString AboutPath() const { return dir_.filePath(QStringLiteral("About.jpg")); }
    QTemporaryDir dir_;
};

TEST_F(DecodeJpeg, DecodesEveryColourSpaceToRgb) {
    struct Sample {
        int x, y;
        Rgb rgb;
    };
    using Pixel = std::function<std::vector<int>(int, int)>;
    struct Row {
        const char* name;
        J_COLOR_SPACE space;
        QSize size;
        Pixel pixel;
        std::vector<Sample> samples;
    };
    const Pixel quadrants = [](int x, int y) { return QuadrantRgb(x, y, 64, 48); };
    const Pixel greyHalves = [](int x, int) { return std::vector<int>{x < 18 ? 40 : 200}; };
    // Adobe CMYK stores the inks inverted: 255 means no ink.
    const Pixel cmykHalves = [](int x, int) {
        return x < 16 ? std::vector<int>{255, 0, 0, 255} : std::vector<int>{255, 255, 0, 255};
    };
    const Row rows[] = {
        {"rgb quadrants",
         JCS_RGB,
         {64, 48},
         quadrants,
         {{8, 8, {255, 0, 0}}, {56, 8, {0, 255, 0}}, {8, 40, {0, 0, 255}}, {56, 40, {255, 255, 255}}}},
        // An odd size, so partial blocks at the right and bottom edges are covered.
        {"grey halves",
         JCS_GRAYSCALE,
         {37, 21},
         greyHalves,
         {{4, 10, {40, 40, 40}}, {33, 10, {200, 200, 200}}, {36, 20, {200, 200, 200}}}},
        {"cmyk", JCS_CMYK, {32, 16}, cmykHalves, {{4, 8, {255, 0, 0}}, {28, 8, {255, 255, 0}}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int components = r.space == JCS_GRAYSCALE ? 1 : r.space == JCS_CMYK ? 4 : 3;
        ASSERT_TRUE(WriteFile(AboutPath(),
                              EncodeJpeg(r.size.width(), r.size.height(), components, r.space, r.pixel)));
        QString error = QStringLiteral("stale");
        const std::optional<QImage> image = DecodeJpegFile(AboutPath(), &error);
        ASSERT_TRUE(image.has_value()) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(image->format(), QImage::Format_RGB888);
        EXPECT_EQ(image->size(), r.size);
        for (const Sample& s : r.samples) {
            SCOPED_TRACE(testing::Message() << "pixel " << s.x << "," << s.y);
            const QColor got = image->pixelColor(s.x, s.y);
            EXPECT_NEAR(got.red(), s.rgb.r, 12);
            EXPECT_NEAR(got.green(), s.rgb.g, 12);
            EXPECT_NEAR(got.blue(), s.rgb.b, 12);
        }
    }
}

TEST_F(DecodeJpeg, DamagedFileGivesAnErrorNamingIt) {
    // Busy enough that the picture data is a large part of the file.
    const QByteArray good = EncodeJpeg(96, 64, 3, JCS_RGB, [](int x, int y) {
        return std::vector<int>{(x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) * 3 % 256};
    });
    // The frame header's height and width (at 5 and 7 after the SOF0 marker) set to 60000.
    QByteArray huge = good;
    const qsizetype sof = huge.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    huge.replace(sof + 5, 4, QByteArray("\xEA\x60\xEA\x60", 4));
    // Halfway between the start of the scan and the end of the file.
    const qsizetype scan = good.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(scan, 0);
    const qsizetype inScan = scan + (good.size() - scan) / 2;
    ASSERT_GT(good.size() - inScan, 50);

    struct Row {
        const char* name;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"empty", QByteArray()},
        {"text", QByteArrayLiteral("this is not a picture\n")},
        {"start marker only", good.left(2)},
        {"cut in the header", good.left(40)},
        {"cut in the picture data", good.left(inScan)},
        {"no end marker", good.left(good.size() - 2)},
        {"forged size", huge},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(WriteFile(AboutPath(), r.bytes));
        QString error;
        EXPECT_FALSE(DecodeJpegFile(AboutPath(), &error).has_value());
        EXPECT_TRUE(error.startsWith(AboutPath() + QStringLiteral(": "))) << error.toStdString();
        EXPECT_GT(error.size(), AboutPath().size() + 2) << error.toStdString();
    }
}

// A progressive file may cost one pass over the picture per scan: the decoder
// stops after JpegMaxScans scans and at JpegMaxSide pixels on a side, so the
// About dialog never waits on a picture before the window shows.
TEST_F(DecodeJpeg, PicturesThatWouldCostTooMuchAreRefusedLikeDamagedOnes) {
    struct Row {
        const char* name;
        int side;
        int scans;
        bool decodes;
    };
    const Row rows[] = {
        // The shape of the file that once held the window back for 20 s: 694 valid scans at 8192 x 8192.
        {"8192 x 8192 in 694 scans", 8192, 694, false},
        {"694 scans", 256, 694, false},
        {"one scan more than allowed", 256, JpegMaxScans + 1, false},
        {"as many scans as allowed", 256, JpegMaxScans, true},
        {"one pixel wider than allowed", JpegMaxSide + 1, 1, false},
        {"as wide as allowed", JpegMaxSide, 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(WriteFile(AboutPath(), testjpeg::ManyScanJpeg(r.side, r.side, r.scans)));
        QString error;
        const std::optional<QImage> image = DecodeJpegFile(AboutPath(), &error);
        EXPECT_EQ(image.has_value(), r.decodes) << error.toStdString();
        if (r.decodes) {
            EXPECT_EQ(image->size(), QSize(r.side, r.side));
            EXPECT_EQ(image->pixelColor(r.side / 2, r.side / 2), QColor(128, 128, 128));
        } else {
            EXPECT_TRUE(error.startsWith(AboutPath() + QStringLiteral(": "))) << error.toStdString();
        }
    }
}

TEST_F(DecodeJpeg, MissingFileIsNoError) {
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(DecodeJpegFile(AboutPath(), &error).has_value());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(DecodeJpegFile(AboutPath(), nullptr).has_value());
}

TEST_F(DecodeJpeg, UnreadableFileGivesAnError) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("About.jpg")));
    QString error;
    EXPECT_FALSE(DecodeJpegFile(AboutPath(), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
