/*
 * Builds a fixed-size modal dialog whose widgets sit at fixed pixel positions: the program's base
 * name in a larger bold font, the version text, four contact labels created empty, and the
 * settings folder elided in the middle with the full path as a tooltip. The website label behaves
 * as a link through the dialog's event filter. A left release inside the label counts as a click,
 * and the label's text reaches urlOpener_ only when it parses as an http, https or mailto URL. The
 * picture is decoded once, during construction; a failure is kept in pictureError_ and is not
 * shown.
 */
#include "AboutDialog.h"

#include "JpegImage.h"
#include "Version.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

namespace {

// Looked up first in the settings place's folder, then in its data directory.
const char* const PictureFileName = "About.jpg";

// The label is a Qt child of parent, so the dialog owns and deletes it; its geometry is absolute
// and never follows the dialog's size.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    // Texts come from Lang.txt, which a user edits: never interpret them as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The scheme is lowercased first, so "HTTP" passes too; file and any other scheme is refused.
bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

} // namespace

// Delegates with a settings place beside the program's absolute directory, so that folder is the
// one shown and searched for the picture.
TFrm_About::TFrm_About(const QString& programFilePath, QWidget* parent)
    : TFrm_About(programFilePath, SettingsPlaceBeside(QFileInfo(programFilePath).absolutePath()), parent) {}

TFrm_About::TFrm_About(const QString& programFilePath, const SettingsPlace& place, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      urlOpener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("Frm_About"));
    setWindowTitle(QStringLiteral("关于"));
    setModal(true);
    // Every geometry below assumes this 473 by 215 client area.
    setFixedSize(473, 215);

    const QFileInfo program(programFilePath);

    img_About_ = new QLabel(this);
    img_About_->setObjectName(QStringLiteral("img_About"));
    img_About_->setGeometry(12, 12, 123, 101);
    img_About_->setScaledContents(true);

    lbl_SoftName_ = MakeLabel(this, "lbl_SoftName", program.completeBaseName(), QRect(150, 12, 311, 26));
    QFont nameFont = lbl_SoftName_->font();
    nameFont.setBold(true);
    // Scales the inherited point size by 1.4, so the name stays proportional to the desktop's
    // font.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    lbl_SoftName_->setFont(nameFont);

    lbl_About_version_ =
        MakeLabel(this, "lbl_About_version", QStringLiteral("版本："), QRect(150, 46, 70, 20));
    lbl_version_ =
        MakeLabel(this, "lbl_version", QStringLiteral(" V") + GetFileVersionText(), QRect(220, 46, 241, 20));
    lbl_Aboutl_Description_ = MakeLabel(this, "lbl_Aboutl_Description",
                                        QStringLiteral("串口转以太网模块配置工具"), QRect(150, 70, 311, 43));
    lbl_Aboutl_Description_->setWordWrap(true);
    lbl_Aboutl_Description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    bvl_Separator_ = new QFrame(this);
    bvl_Separator_->setObjectName(QStringLiteral("bvl_Separator"));
    bvl_Separator_->setFrameShape(QFrame::HLine);
    bvl_Separator_->setFrameShadow(QFrame::Sunken);
    bvl_Separator_->setGeometry(12, 120, 449, 4);

    lbl_About_Contact_ = MakeLabel(this, "lbl_About_Contact", QString(), QRect(12, 130, 220, 20));
    lbl_About_Website_ = MakeLabel(this, "lbl_About_Website", QString(), QRect(12, 152, 220, 20));
    lbl_About_Tel_ = MakeLabel(this, "lbl_About_Tel", QString(), QRect(241, 130, 220, 20));
    lbl_About_Email_ = MakeLabel(this, "lbl_About_Email", QString(), QRect(241, 152, 220, 20));

    QPalette link = lbl_About_Website_->palette();
    link.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lbl_About_Website_->setPalette(link);
    QFont linkFont = lbl_About_Website_->font();
    linkFont.setUnderline(true);
    lbl_About_Website_->setFont(linkFont);
    lbl_About_Website_->setCursor(Qt::PointingHandCursor);
    // Needed so the dialog's eventFilter sees the label's mouse releases, which a plain QLabel
    // ignores.
    lbl_About_Website_->installEventFilter(this);

    // Where Cfg.ini is, so a user can find it; the full path shows as a hint when it is cut.
    lbl_About_SettingsDir_ =
        MakeLabel(this, "lbl_About_SettingsDir", QStringLiteral("设置文件夹："), QRect(12, 182, 96, 20));
    const QString folder = QDir::toNativeSeparators(place.Dir);
    lbl_SettingsDir_ = MakeLabel(this, "lbl_SettingsDir", QString(), QRect(108, 182, 265, 20));
    // Elided to 265 px, the label's own width, so a long path keeps its start and end with an
    // ellipsis between.
    lbl_SettingsDir_->setText(lbl_SettingsDir_->fontMetrics().elidedText(folder, Qt::ElideMiddle, 265));
    lbl_SettingsDir_->setToolTip(folder);
    // Lets the user select the path with the mouse and copy it.
    lbl_SettingsDir_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    btn_About_Yes_ = new QPushButton(QStringLiteral("确定"), this);
    btn_About_Yes_->setObjectName(QStringLiteral("btn_About_Yes"));
    btn_About_Yes_->setGeometry(381, 178, 80, 28);
    // As the default button, it accepts the dialog on Enter.
    btn_About_Yes_->setDefault(true);
    connect(btn_About_Yes_, &QPushButton::clicked, this, &TFrm_About::btn_About_YesClick);

    QString picture = place.FilePath(PictureFileName);
    // The data directory is tried only when no file exists at the first path; a file that exists
    // but fails to decode is not replaced by the fallback.
    if (!QFileInfo::exists(picture) && !place.DataDir.isEmpty())
        picture = QDir(place.DataDir).filePath(QLatin1String(PictureFileName));
    LoadPicture(picture);
}

void TFrm_About::LoadPicture(const QString& path) {
    // On failure the reason is written into pictureError_ and the picture label stays blank.
    const std::optional<QImage> image = DecodeJpegFile(path, &pictureError_);
    if (image)
        img_About_->setPixmap(QPixmap::fromImage(*image));
}

bool TFrm_About::eventFilter(QObject* watched, QEvent* event) {
    // Only mouse releases on the website label are handled here; all other events go to QDialog.
    if (watched == lbl_About_Website_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A press that is dragged off the label before release is no click.
        if (mouse->button() == Qt::LeftButton &&
            lbl_About_Website_->rect().contains(mouse->position().toPoint()))
            lbl_About_WebsiteClick();
        // The release is consumed even when it was not a click, so the label never handles it
        // itself.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_About::btn_About_YesClick() {
    accept();
}

void TFrm_About::lbl_About_WebsiteClick() {
    // The built-in table leaves the address empty; there is nothing to open then.
    const QString address = lbl_About_Website_->text().trimmed();
    // Nothing happens when the label is blank or no opener is set.
    if (address.isEmpty() || !urlOpener_)
        return;
    // The text comes from an editable file: hand on web and mail addresses only,
    // never a local file or program for the desktop to run.
    const QUrl url = QUrl::fromUserInput(address);
    if (url.isValid() && IsWebAddress(url))
        urlOpener_(url);
}
