// Plans as spreadsheets save them: separators, quoting and encodings, and
// every cell checked with its row and column named before anything is sent.
#include "BatchPlan.h"
#include "Convert.h"

#include <gtest/gtest.h>

namespace {

TEST(BatchPlan, ReadsWhatSpreadsheetsSave) {
    // The GBK bytes of a non-ASCII name come from the program's own converter, so the GBK row,
    // which has no BOM, must be read back to the same text.
    const QByteArray gbkName = *TextToGbk(QStringLiteral("车间-1"));
    struct Row {
        const char* name;
        QByteArray bytes;
        QString mac, modName, header;
    };
    // Across these rows, a MAC in colon, dash or bare form comes back as space-separated
    // upper-case pairs. A BOM and CR LF endings are dropped, and a quoted cell keeps the
    // separators and line breaks inside it. The asked entries follow the header's columns after
    // MAC, so asked[1] is the third column.
    const Row rows[] = {
        {"comma, CR LF, BOM", "\xEF\xBB\xBFMAC,ModName\r\n02:5A:43:00:00:01,Press\r\n", "02 5A 43 00 00 01",
         "Press", ""},
        {"semicolon with quoted separators and lines",
         "MAC;ModName;Header\n025A43000001;\"a;b\";\"Accept: x\nHost: y\"\n", "02 5A 43 00 00 01", "a;b",
         "Accept: x\nHost: y"},
        {"GBK", "MAC,ModName\n02-5A-43-00-00-01," + gbkName + "\n", "02 5A 43 00 00 01",
         QStringLiteral("车间-1"), ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QString error;
        const std::optional<BatchPlan> plan = ParseBatchPlan(r.bytes, ".", error);
        ASSERT_TRUE(plan) << error.toStdString();
        ASSERT_EQ(plan->rows.size(), 1u);
        EXPECT_EQ(plan->rows[0].mac, r.mac);
        EXPECT_EQ(plan->rows[0].asked[0].Value, r.modName);
        if (!r.header.isEmpty()) {
            EXPECT_EQ(plan->rows[0].asked[1].Value, r.header);
        }
    }
}

TEST(BatchPlan, EveryFaultNamesItsRowAndColumn) {
    struct Row {
        QByteArray csv;
        const char* error;
    };
    // Rows count from 1, starting at the header, and include blank lines, so the duplicate after
    // the empty line is row 4. Columns are lettered, with the header name in parentheses. MACs are
    // compared after normalising their form, StaticIPs after dropping leading zeros, and an
    // unclosed quote is reported without a position.
    const Row rows[] = {
        {"ModName\n", "row 1, column A: the header row must begin with MAC"},
        {"MAC,Colour\n02:5A:43:00:00:01,red\n", "row 1, column B (Colour): unknown key 'Colour'"},
        {"MAC,BaudRate\n02:5A:43:00:00:01,fast\n",
         "row 2, column B (BaudRate): 'fast' is not a whole number"},
        {"MAC,ModName\n02:5A:43:00:00:01,a\n\n025a43000001,b\n",
         "row 4, column A (MAC): 02 5A 43 00 00 01 is also in row 2"},
        {"MAC,StaticIP\n02:5A:43:00:00:01,10.0.0.7\n02:5A:43:00:00:02,010.0.0.7\n",
         "row 3, column B (StaticIP): 10.0.0.7 is also in row 2"},
        {"MAC,profile\n02:5A:43:00:00:01,missing.json\n", "row 2, column B (profile): cannot read"},
        {"MAC,ModName\n02:5A:43:00:00:01,\"open\n", "a quoted cell is not closed"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.error);
        QString error;
        // The check is a substring match, so the message may carry more text around the expected
        // phrase.
        EXPECT_FALSE(ParseBatchPlan(r.csv, ".", error));
        EXPECT_TRUE(error.contains(QLatin1String(r.error))) << error.toStdString();
    }
}

} // namespace
