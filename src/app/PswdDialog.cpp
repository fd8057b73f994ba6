/*
 * Builds the fixed-size credentials dialog, which shows a white band with painted user and key
 * icons beside two length-limited edits, and OK and Cancel below it. The constructor fills the
 * edits from CurUserName and CurPassword. OK copies both edits back into those shared values,
 * while Cancel only rejects, so the shared values change only on OK.
 */
#include "PswdDialog.h"

#include "Credentials.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

namespace {

constexpr int IconSide = 24;

// The design-time hint; ApplyPswdTexts replaces it with the current language's.
const char* const LoginFieldHint = "输入位数不能超过6字节";

// Both icons are painted on this transparent square, so only the drawn shapes show over the white
// band.
QPixmap BlankIcon() {
    QPixmap pixmap(IconSide, IconSide);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A head and shoulders, for the user name.
QPixmap UserIcon() {
    QPixmap pixmap = BlankIcon();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 100, 170));
    p.drawEllipse(QRectF(7, 2, 10, 10));
    QPainterPath body;
    body.moveTo(2, 23);
    // The curve starts and ends at y 23 with its control points at y 14, so it peaks at y 16.25 as
    // shoulders; closing the path runs along the bottom edge.
    body.cubicTo(2, 14, 22, 14, 22, 23);
    body.closeSubpath();
    p.drawPath(body);
    return pixmap;
}

// A key, for the password.
QPixmap KeyIcon() {
    QPixmap pixmap = BlankIcon();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(190, 140, 20), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.5, 2.5, 9, 9));
    // The shaft runs from the ring's lower right to the corner, and the two short strokes crossing
    // it form the teeth.
    p.drawLine(QPointF(10.5, 10.5), QPointF(21, 21));
    p.drawLine(QPointF(17, 17), QPointF(20, 14));
    p.drawLine(QPointF(14, 14), QPointF(16, 12));
    return pixmap;
}

QLineEdit* MakeLoginEdit(QWidget* parent, const char* name, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    // Both edits take the same limit, which QLineEdit counts in characters.
    edit->setMaxLength(TFrm_Pswd::MaxLoginChars);
    edit->setToolTip(QString::fromUtf8(LoginFieldHint));
    return edit;
}

} // namespace

TFrm_Pswd::TFrm_Pswd(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("Frm_Pswd"));
    setWindowTitle(QStringLiteral("用户设置"));
    setModal(true);
    // The children below use absolute geometry within this fixed 322 by 145 area: the band is 89
    // high and the buttons sit between 104 and 132.
    setFixedSize(322, 145);

    img3_ = new QWidget(this);
    img3_->setObjectName(QStringLiteral("img3"));
    img3_->setGeometry(0, 0, 322, 89);
    img3_->setAutoFillBackground(true);
    QPalette band = img3_->palette();
    band.setColor(QPalette::Window, Qt::white);
    img3_->setPalette(band);

    img1_ = new QLabel(img3_);
    img1_->setObjectName(QStringLiteral("img1"));
    img1_->setGeometry(40, 16, IconSide, IconSide);
    img1_->setPixmap(UserIcon());
    edt_UsrName_ = MakeLoginEdit(img3_, "edt_UsrName", QRect(76, 16, 200, 24));

    img2_ = new QLabel(img3_);
    img2_->setObjectName(QStringLiteral("img2"));
    img2_->setGeometry(40, 52, IconSide, IconSide);
    img2_->setPixmap(KeyIcon());
    edt_Paswd_ = MakeLoginEdit(img3_, "edt_Paswd", QRect(76, 52, 200, 24));
    edt_Paswd_->setEchoMode(QLineEdit::Password);

    btn_OK_ = new QPushButton(QStringLiteral("确定"), this);
    btn_OK_->setObjectName(QStringLiteral("btn_OK"));
    btn_OK_->setGeometry(76, 104, 80, 28);
    // As the default button, OK is pressed by Enter from either edit.
    btn_OK_->setDefault(true);
    btn_Cancel_ = new QPushButton(QStringLiteral("取消"), this);
    btn_Cancel_->setObjectName(QStringLiteral("btn_Cancel"));
    btn_Cancel_->setGeometry(196, 104, 80, 28);

    connect(btn_OK_, &QPushButton::clicked, this, &TFrm_Pswd::btn_OKClick);
    connect(btn_Cancel_, &QPushButton::clicked, this, &TFrm_Pswd::btn_CancelClick);

    FillCredentialEdits();
}

void TFrm_Pswd::FillCredentialEdits() {
    edt_UsrName_->setText(CurUserName);
    edt_Paswd_->setText(CurPassword);
}

void TFrm_Pswd::btn_OKClick() {
    CurUserName = edt_UsrName_->text();
    // Both shared values are replaced together only here, so rejecting leaves them unchanged.
    CurPassword = edt_Paswd_->text();
    accept();
}

void TFrm_Pswd::btn_CancelClick() {
    reject();
}
