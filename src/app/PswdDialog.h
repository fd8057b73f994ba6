// The credentials dialog: edits the user name and password that the program
// puts into every command datagram (CurUserName, CurPassword).
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TFrm_Pswd : public QDialog {
    Q_OBJECT
public:
    // The module's login fields hold 6 bytes; 5 characters leave room for the terminator.
    static constexpr int MaxLoginChars = 5;

    explicit TFrm_Pswd(QWidget* parent = nullptr);

    // Called once at creation: an edit keeps what was typed, even after Cancel,
    // until the next run.
    void FillCredentialEdits();

private slots:
    void btn_OKClick();
    void btn_CancelClick();

private:
    QWidget* img3_ = nullptr;
    QLabel* img1_ = nullptr;
    QLabel* img2_ = nullptr;
    QLineEdit* edt_UsrName_ = nullptr;
    QLineEdit* edt_Paswd_ = nullptr;
    QPushButton* btn_OK_ = nullptr;
    QPushButton* btn_Cancel_ = nullptr;
};
