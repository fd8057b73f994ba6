// The About dialog: the program's name and version, the optional picture
// from the settings folder or the data directory, the settings folder shown,
// and the website label.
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
#include <string>
#include <utility>
#include <vector>

#include "TestBytes.h"
#include "TestJpeg.h"

namespace {

using testjpeg::SolidJpeg;

// Each test gets an empty temporary folder that stands as the program's folder. The program file
// itself is never created, since the dialog is only given its path.
class AboutDialogTest : public ::testing::Test {
protected:
    // An assertion in SetUp ends the test before its body when no temporary folder could be made.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString ProgramPath(const char* name = "zconfig") const { return dir_.filePath(QLatin1String(name)); }

    // Puts About.jpg beside the program path, where a dialog built without a SettingsPlace finds
    // it.
    void WritePicture(const QByteArray& bytes) {
        QFile file(dir_.filePath(QStringLiteral("About.jpg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Looks a label up by object name; an absent one is recorded as a failure naming it.
    static QLabel* Label(TFrm_About& dialog, const char* name) {
        auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
        EXPECT_NE(label, nullptr) << name;
        return label;
    }

    QTemporaryDir dir_;
};

// The version must match the build's expected text and have four dot-separated numbers. Only the
// last extension is dropped from the shown name, so "tool.v2.bin" shows as "tool.v2".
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
        // The version label puts a space and "V" before the version.
        EXPECT_EQ(Label(dialog, "lbl_version")->text(), QStringLiteral(" V") + version);
    }
}

TEST_F(AboutDialogTest, WithoutAboutJpgThePictureStaysEmptyAndNothingIsReported) {
    TFrm_About dialog(ProgramPath());
    EXPECT_TRUE(dialog.PictureError().isEmpty());
    QLabel* picture = Label(dialog, "img_About");
    EXPECT_TRUE(picture->pixmap().isNull());
    // With no picture the label keeps its 123 by 101 size rather than shrinking to an empty
    // pixmap.
    EXPECT_EQ(picture->size(), QSize(123, 101));
}

TEST_F(AboutDialogTest, AValidAboutJpgIsShownStretchedIntoThePictureArea) {
    // A 40 by 30 red JPEG. The colour checks below use bounds instead of exact values because JPEG
    // decoding is lossy.
    WritePicture(SolidJpeg(40, 30, 220, 20, 20));
    TFrm_About dialog(ProgramPath());
    EXPECT_TRUE(dialog.PictureError().isEmpty()) << dialog.PictureError().toStdString();

    QLabel* picture = Label(dialog, "img_About");
    ASSERT_FALSE(picture->pixmap().isNull());
    // The pixmap keeps the file's own size; the stretch comes from scaled contents, not from
    // resizing the pixmap.
    EXPECT_EQ(picture->pixmap().size(), QSize(40, 30));
    EXPECT_TRUE(picture->hasScaledContents());
    const QColor centre = picture->pixmap().toImage().pixelColor(20, 15);
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 60);
}

// Each bad file must leave an error naming About.jpg and an empty picture, while the dialog still
// opens and closes with its OK button.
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
        // Each row overwrites the same About.jpg, so only this row's bytes are there.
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

// A settings-folder picture wins over a data-directory one, and the data directory is the
// fallback. With neither, the picture stays empty and no error is reported.
TEST_F(AboutDialogTest, ThePictureComesFromTheSettingsFolderElseTheDataDirectory) {
    struct Row {
        const char* name;
        bool inSettings; // a red picture
        bool inData;     // a green one
        const char* shown;
    };
    const Row rows[] = {
        {"the settings folder's first", true, true, "red"},
        {"the data directory's when the settings folder has none", false, true, "green"},
        {"neither", false, false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir settings, data;
        SettingsPlace place;
        place.Dir = settings.path();
        place.DataDir = data.path();
        if (row.inSettings)
            testbytes::WriteBytes(settings.filePath("About.jpg"), SolidJpeg(20, 20, 220, 20, 20));
        if (row.inData)
            testbytes::WriteBytes(data.filePath("About.jpg"), SolidJpeg(20, 20, 20, 220, 20));

        TFrm_About dialog(ProgramPath(), place);
        EXPECT_TRUE(dialog.PictureError().isEmpty()) << dialog.PictureError().toStdString();
        const QPixmap picture = Label(dialog, "img_About")->pixmap();
        if (!row.shown) {
            EXPECT_TRUE(picture.isNull());
            continue;
        }
        ASSERT_FALSE(picture.isNull());
        const QColor c = picture.toImage().pixelColor(10, 10);
        // Pixel (10, 10) sits at the centre of the 20 by 20 picture; whichever channel is larger
        // names the colour.
        EXPECT_EQ(c.red() > c.green() ? "red" : "green", std::string(row.shown));
    }
}

// A long settings path is shortened to fit the label while keeping its start and its end, and the
// tooltip always carries the full path.
TEST_F(AboutDialogTest, NamesTheSettingsFolderSoCfgIniCanBeFound) {
    const std::pair<const char*, const char*> rows[] = {
        {"a short path", "/home/fieldengineer/.config/zconfig"},
        {"a path too long for the line", "/home/a-very-long-user-name-for-a-field-engineer/with/many/nested/"
                                         "folders/below/the/home/folder/.config/zconfig"},
    };
    for (const auto& [name, path] : rows) {
        SCOPED_TRACE(name);
        SettingsPlace place;
        place.Dir = QString::fromLatin1(path);
        TFrm_About dialog(ProgramPath(), place);
        QLabel* folder = Label(dialog, "lbl_SettingsDir");
        EXPECT_EQ(folder->toolTip(), place.Dir);
        // The shown text, measured in the label's own font, must fit within the label's width.
        EXPECT_LE(folder->fontMetrics().horizontalAdvance(folder->text()), folder->width());
        EXPECT_TRUE(folder->text().endsWith(QStringLiteral("zconfig"))) << folder->text().toStdString();
        EXPECT_TRUE(folder->text().startsWith(QStringLiteral("/home/"))) << folder->text().toStdString();
        EXPECT_NE(Label(dialog, "lbl_About_SettingsDir"), nullptr);
    }
    // The dialog of a program outside an install tree names the program's folder.
    TFrm_About beside(ProgramPath());
    // With no SettingsPlace, the folder named is the one holding the program path.
    EXPECT_EQ(Label(beside, "lbl_SettingsDir")->toolTip(), dir_.path());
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
        // The dialog is shown so the click reaches a visible label.
        dialog.show();
        QLabel* website = Label(dialog, "lbl_About_Website");
        // The text is set just before the click; the rows show that the click reads the label's
        // current text.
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
