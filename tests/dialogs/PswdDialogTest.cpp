// The credentials dialog, driven as a user would: type, then OK, Cancel or Escape.
#include "PswdDialog.h"
#include "Credentials.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

// Every test leaves the program-wide credentials as it found them.
class PswdDialogTest : public ::testing::Test {
protected:
    // Values saved here are written back in TearDown, which gtest runs even when an assertion
    // ended the test early.
    void SetUp() override {
        savedUser_ = CurUserName;
        savedPassword_ = CurPassword;
    }
    void TearDown() override {
        CurUserName = savedUser_;
        CurPassword = savedPassword_;
    }

    // Looks up a line edit by object name, recording a failure that names it when absent.
    static QLineEdit* Edit(TFrm_Pswd& dialog, const char* name) {
        auto* edit = dialog.findChild<QLineEdit*>(QLatin1String(name));
        EXPECT_NE(edit, nullptr) << name;
        return edit;
    }
    static QPushButton* Button(TFrm_Pswd& dialog, const char* name) {
        auto* button = dialog.findChild<QPushButton*>(QLatin1String(name));
        EXPECT_NE(button, nullptr) << name;
        return button;
    }
    // Chinese arrives through the input method as one committed string, as it does for a user.
    static void Retype(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            QTest::keyClicks(edit, text);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(edit, &commit);
        }
    }

private:
    QString savedUser_;
    QString savedPassword_;
};

// At process start the globals hold the initial login, and a new dialog copies them into its
// fields with the password field masked.
TEST_F(PswdDialogTest, EveryRunStartsWithTheInitialLoginAndTheDialogShowsIt) {
    EXPECT_EQ(CurUserName, QStringLiteral("admin"));
    EXPECT_EQ(CurPassword, QStringLiteral("lumen"));

    TFrm_Pswd dialog;
    EXPECT_EQ(Edit(dialog, "edt_UsrName")->text(), QStringLiteral("admin"));
    EXPECT_EQ(Edit(dialog, "edt_Paswd")->text(), QStringLiteral("lumen"));
    EXPECT_EQ(Edit(dialog, "edt_Paswd")->echoMode(), QLineEdit::Password);
}

// The same dialog is reopened after each dismissal, so its fields keep what was typed even though
// the globals were left alone; only OK copies the fields into the globals.
TEST_F(PswdDialogTest, DismissingKeepsTheLoginButTheTypedTextShowsAtTheNextOpeningAndOkAdoptsIt) {
    struct Row {
        const char* name;
        std::function<void(TFrm_Pswd&)> dismiss;
    };
    const Row rows[] = {
        {"Cancel button", [](TFrm_Pswd& d) { QTest::mouseClick(Button(d, "btn_Cancel"), Qt::LeftButton); }},
        {"Escape key", [](TFrm_Pswd& d) { QTest::keyClick(Edit(d, "edt_Paswd"), Qt::Key_Escape); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset in each row because the previous row's OK changed the globals.
        CurUserName = QStringLiteral("admin");
        CurPassword = QStringLiteral("lumen");
        TFrm_Pswd dialog;
        dialog.open();
        Retype(Edit(dialog, "edt_UsrName"), QStringLiteral("guest"));
        Retype(Edit(dialog, "edt_Paswd"), QStringLiteral("12345"));
        row.dismiss(dialog);

        EXPECT_FALSE(dialog.isVisible());
        // Cancel and Escape both end with a rejected result.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(CurUserName, QStringLiteral("admin"));
        EXPECT_EQ(CurPassword, QStringLiteral("lumen"));

        dialog.open();
        EXPECT_EQ(Edit(dialog, "edt_UsrName")->text(), QStringLiteral("guest"));
        EXPECT_EQ(Edit(dialog, "edt_Paswd")->text(), QStringLiteral("12345"));
        QTest::mouseClick(Button(dialog, "btn_OK"), Qt::LeftButton);

        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(CurUserName, QStringLiteral("guest"));
        EXPECT_EQ(CurPassword, QStringLiteral("12345"));
    }
}

// OK copies empty fields into the globals with no check on them.
TEST_F(PswdDialogTest, EmptyFieldsAreAdoptedAsTheyAre) {
    TFrm_Pswd dialog;
    dialog.open();
    Retype(Edit(dialog, "edt_UsrName"), QString());
    Retype(Edit(dialog, "edt_Paswd"), QString());
    QTest::mouseClick(Button(dialog, "btn_OK"), Qt::LeftButton);
    EXPECT_EQ(CurUserName, QString());
    EXPECT_EQ(CurPassword, QString());
}

// The limit counts characters, not bytes: six Chinese characters keep five, just as eight ASCII
// letters keep five. Each row retypes the same field of one shown dialog.
TEST_F(PswdDialogTest, NoMoreThanFiveCharactersCanBeTypedAndTheDesignHintShows) {
    struct Row {
        const char* typed;
        const char* kept;
    };
    const Row rows[] = {
        {"abcdefgh", "abcde"},
        {"abcde", "abcde"},
        {"ab", "ab"},
        {"用户名测试多", "用户名测试"},
    };
    for (const char* name : {"edt_UsrName", "edt_Paswd"}) {
        TFrm_Pswd dialog;
        dialog.show();
        QLineEdit* edit = Edit(dialog, name);
        EXPECT_EQ(edit->toolTip(), QStringLiteral("输入位数不能超过6字节")) << name;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(name) + " typed " + row.typed);
            Retype(edit, QString::fromUtf8(row.typed));
            EXPECT_EQ(edit->text(), QString::fromUtf8(row.kept));
        }
    }
}

} // namespace
