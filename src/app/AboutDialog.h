// The About dialog: the program's name and version, an optional picture
// (About.jpg), the contact texts of the language table and the settings folder.
#pragma once

#include "SettingsPlace.h"

#include <QDialog>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QUrl;

class TFrm_About : public QDialog {
    Q_OBJECT
public:
    // What a click on the website label hands its address to.
    using UrlOpener = std::function<bool(const QUrl&)>;

    // programFilePath names the program file; its name is shown and About.jpg
    // is looked for in its directory, which is the settings folder shown.
    explicit TFrm_About(const QString& programFilePath, QWidget* parent = nullptr);
    // About.jpg from the place's folder, else from its data directory.
    TFrm_About(const QString& programFilePath, const SettingsPlace& place, QWidget* parent = nullptr);

    // Why About.jpg could not be shown; empty when it was shown or is absent.
    // The main window reports it at start; the dialog works without the picture.
    const QString& PictureError() const { return pictureError_; }

    // Replaces the desktop's open action (QDesktopServices) for the website label.
    void SetUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void btn_About_YesClick();
    void lbl_About_WebsiteClick();

private:
    void LoadPicture(const QString& path);

    QLabel* img_About_ = nullptr;
    QLabel* lbl_SoftName_ = nullptr;
    QLabel* lbl_About_version_ = nullptr;
    QLabel* lbl_version_ = nullptr;
    QLabel* lbl_Aboutl_Description_ = nullptr;
    QFrame* bvl_Separator_ = nullptr;
    QLabel* lbl_About_Contact_ = nullptr;
    QLabel* lbl_About_Website_ = nullptr;
    QLabel* lbl_About_Tel_ = nullptr;
    QLabel* lbl_About_Email_ = nullptr;
    QLabel* lbl_About_SettingsDir_ = nullptr;
    QLabel* lbl_SettingsDir_ = nullptr;
    QPushButton* btn_About_Yes_ = nullptr;

    QString pictureError_;
    UrlOpener urlOpener_;
};
