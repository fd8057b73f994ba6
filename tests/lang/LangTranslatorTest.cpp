// The toolkit's own texts answered from the language table: in the current
// language on the user-interface thread, untouched anywhere else.
#include "LangTranslator.h"
#include "AppLang.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>

namespace {

QString Ask(const char* context, const char* source) {
    return QCoreApplication::translate(context, source);
}

class Translator : public ::testing::Test {
protected:
    void SetUp() override {
        LangList = std::make_unique<TLangList>();
        FillBuiltInTable(*LangList);
        QCoreApplication::installTranslator(&translator);
    }
    void TearDown() override {
        QCoreApplication::removeTranslator(&translator);
        LangList.reset();
    }
    TLangTranslator translator;
};

TEST_F(Translator, AnswersTheToolkitsTextsInTheCurrentLanguage) {
    struct Row {
        const char* context;
        const char* source;
        const char* chinese;
        const char* english;
    };
    const Row rows[] = {
        {"QPlatformTheme", "OK", "确定", "OK"},
        {"QPlatformTheme", "Cancel", "取消", "Cancel"},
        {"QPlatformTheme", "&Yes", "是", "Yes"},
        {"QPlatformTheme", "&No", "否", "No"},
        {"QLineEdit", "Select All", "全选", "Select All"},
        {"QWidgetTextControl", "&Copy", "复制(&C)", "&Copy"},
        {"QFileDialog", "Look in:", "查找范围：", "Look in:"},
        {"QFileDialog", "&Rename", "重命名(&R)", "&Rename"},
        {"QFileSystemModel", "Date Modified", "修改日期", "Date Modified"},
        // Texts the table does not hold stay the toolkit's own.
        {"QPlatformTheme", "Apply", "Apply", "Apply"},
        {"QLineEdit", "OK", "OK", "OK"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.context) + " " + r.source);
        LangList->IsChinese = true;
        EXPECT_EQ(Ask(r.context, r.source), QString::fromUtf8(r.chinese));
        LangList->IsChinese = false;
        EXPECT_EQ(Ask(r.context, r.source), QString::fromUtf8(r.english));
    }
}

// A key without a row would show itself in a box or menu.
TEST_F(Translator, EveryKeyItAnswersWithHasARow) {
    for (const char* key : ToolkitTextKeys()) {
        SCOPED_TRACE(key);
        EXPECT_NE(LangText(QLatin1String(key)), QLatin1String(key));
    }
}

// Another thread gets the toolkit's text: the table belongs to the user-interface thread.
TEST_F(Translator, OtherThreadsGetTheToolkitsText) {
    LangList->IsChinese = true;
    QString fromThread;
    std::unique_ptr<QThread> thread(QThread::create([&] { fromThread = Ask("QPlatformTheme", "Cancel"); }));
    thread->start();
    ASSERT_TRUE(thread->wait(10000));
    EXPECT_EQ(fromThread, QStringLiteral("Cancel"));
    EXPECT_EQ(Ask("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
}

// Without a table the toolkit's own texts show, never a key.
TEST_F(Translator, WithoutATableTheToolkitsTextsShow) {
    LangList.reset();
    EXPECT_EQ(Ask("QPlatformTheme", "OK"), QStringLiteral("OK"));
}

} // namespace
