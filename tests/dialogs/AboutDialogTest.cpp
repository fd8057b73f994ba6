// The About dialog: the program's name and version, the optional picture
// beside the program, and the website label.
#include "AboutDialog.h"
#include "Version.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

// A solid-colour JPEG made with libjpeg's compression side.
QByteArray SolidJpeg(int width, int height, int r, int g, int b) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[static_cast<size_t>(x) * 3] = static_cast<JSAMPLE>(r);
        row[static_cast<size_t>(x) * 3 + 1] = static_cast<JSAMPLE>(g);
        row[static_cast<size_t>(x) * 3 + 2] = static_cast<JSAMPLE>(b);
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
    std::free(out);
    return bytes;
}

class AboutDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString ProgramPath(const char* name = "zconfig") const { return dir_.filePath(QLatin1String(name)); }

    void WritePicture(const QByteArray& bytes) {
        QFile file(dir_.filePath(QStringLiteral("About.jpg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static QLabel* Label(TFrm_About& dialog, const char* name) {
        auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
        EXPECT_NE(label, nullptr) << name;
        return label;
    }

    QTemporaryDir dir_;
};

TEST_F(AboutDialogTest, ShowsTheProgramFileNameWithoutExtensionAndTheFourPartVersion) {
    const QString version = GetFileVersionText();
    EXPECT_EQ(version, QStringLiteral(ZC_EXPECTED_VERSION));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch())
        << version.toStdString();

    struct Row {
        const char* file;
        const char* shown;
    };
    const Row rows[] = {
        {"zconfig", "zconfig"},
        {"MyCopy.exe", "MyCopy"},
        {"tool.v2.bin", "tool.v2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        TFrm_About dialog(ProgramPath(row.file));
        EXPECT_EQ(Label(dialog, "lbl_SoftName")->text(), QLatin1String(row.shown));
        EXPECT_EQ(Label(dialog, "lbl_version")->text(), QStringLiteral(" V") + version);
    }
}

TEST_F(AboutDialogTest, WithoutAboutJpgThePictureStaysEmptyAndNothingIsReported) {
    TFrm_About dialog(ProgramPath());
    EXPECT_TRUE(dialog.PictureError().isEmpty());
    QLabel* picture = Label(dialog, "img_About");
    EXPECT_TRUE(picture->pixmap().isNull());
    EXPECT_EQ(picture->size(), QSize(123, 101));
}

TEST_F(AboutDialogTest, AValidAboutJpgIsShownStretchedIntoThePictureArea) {
    WritePicture(SolidJpeg(40, 30, 220, 20, 20));
    TFrm_About dialog(ProgramPath());
    EXPECT_TRUE(dialog.PictureError().isEmpty()) << dialog.PictureError().toStdString();

    QLabel* picture = Label(dialog, "img_About");
    ASSERT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(picture->pixmap().size(), QSize(40, 30));
    EXPECT_TRUE(picture->hasScaledContents());
    const QColor centre = picture->pixmap().toImage().pixelColor(20, 15);
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 60);
}

TEST_F(AboutDialogTest, AnUndecodableAboutJpgIsReportedAndTheDialogStillWorks) {
    const QByteArray good = SolidJpeg(64, 64, 10, 200, 10);
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"not a JPEG at all", QByteArray("this is no picture")},
        {"JPEG cut off halfway", good.left(good.size() / 2)},
        {"empty file", QByteArray()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WritePicture(row.bytes);
        TFrm_About dialog(ProgramPath());
        EXPECT_TRUE(dialog.PictureError().contains(QStringLiteral("About.jpg")))
            << dialog.PictureError().toStdString();
        EXPECT_TRUE(Label(dialog, "img_About")->pixmap().isNull());

        dialog.open();
        ASSERT_TRUE(dialog.isVisible());
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btn_About_Yes"));
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(AboutDialogTest, AClickOnTheWebsiteLabelOpensWebAddressesOnly) {
    struct Row {
        const char* text;
        const char* opened; // nullptr: nothing is opened
    };
    const Row rows[] = {
        {"", nullptr},
        {"   ", nullptr},
        {"www.example.com", "http://www.example.com"},
        {"https://example.com/support", "https://example.com/support"},
        {"mailto:support@example.com", "mailto:support@example.com"},
        {"file:///etc/passwd", nullptr},
        {"/usr/bin/xterm", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        TFrm_About dialog(ProgramPath());
        std::vector<QUrl> opened;
        dialog.SetUrlOpener([&opened](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        dialog.show();
        QLabel* website = Label(dialog, "lbl_About_Website");
        website->setText(QString::fromUtf8(row.text));
        QTest::mouseClick(website, Qt::LeftButton);
        if (row.opened) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], QUrl(QLatin1String(row.opened)));
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

} // namespace
