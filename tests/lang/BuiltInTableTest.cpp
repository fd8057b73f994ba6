// The built-in table and the language file a first start writes from it.
#include "AppLang.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

using testbytes::Gbk;
using testbytes::ReadBytes;

using testbytes::U;

// Builds a fresh table holding only the built-in layer, with no file rows. Each test calls it
// again, so an IsChinese change or a lookup in one test never reaches another.
TLangList BuiltInOnly() {
    TLangList list;
    FillBuiltInTable(list);
    return list;
}

// A built-in text as it comes back from the language file.
QString AfterRoundTrip(QString text) {
    // CR LF pairs are collapsed before "///" is mapped, because the writer stores each pair as
    // "///" and the reader turns every "///" back into a single LF. For example, "a\r\nb" is
    // written as "a///b" and read back as "a\nb". A built-in text that already holds a literal
    // "///" also comes back with an LF.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("///"), QLatin1String("\n"));
    return text;
}

// The row order is part of the language file format.
// clang-format off
const char* const Keys[] = {
    "lang_Main_Title", "lang_Main_AppTitle", "lang_Menu_File", "lang_Menu_Pswd", "lang_Menu_Quit",
    "lang_Menu_Lang", "lang_Menu_Cn", "lang_Menu_En", "lang_Menu_Diy", "lang_Menu_Help", "lang_Menu_About",
    "lang_Menu_Hint", "lang_Menu_Version", "lang_Menu_WorkOrder", "lang_Menu_DownUrl", "lang_Lv_DevIP",
    "lang_Lv_DevName", "lang_Lv_MAC", "lang_Lv_Version", "lang_lblZNum", "lang_lbl_SelectCom", "lang_NoCom",
    "lang_mni_CopeAllMac", "lang_mni_CopyTheMac", "lang_mni_FirmwareUp", "lang_mni_OpenWeb",
    "lang_mni_Reset", "lang_mni_Restart", "lang_btn_Search", "lang_btn_ComSet", "lang_btn_ComRead",
    "lang_rztbsht_Net", "lang_rztbsht_Com", "lang_rztbsht_Log", "lang_rztbsht_Hex", "lang_grp_Param",
    "lang_grp_Special", "lang_grp_BaseSave", "lang_grp_ComParam", "lang_InputBdTitle", "lang_PlsInputBd",
    "lang_BaudRate_Custom", "lang_Lbl_UPNPPort", "lang_Lbl_HTTPPort", "lang_Lbl_DevID", "lang_Lbl_DevIDType",
    "lang_Lbl_UserName", "lang_Lbl_Password", "lang_Lbl_DevName", "lang_Lbl_MAC", "lang_Lbl_IPType",
    "lang_Lbl_StaticIP", "lang_Lbl_Gateway", "lang_Lbl_SubnetMask", "lang_Lbl_Baudrate", "lang_Lbl_PDS",
    "lang_Lbl_FlowControl", "lang_Lbl_LocalPort", "lang_Lbl_RemotePort", "lang_Lbl_WorkMode",
    "lang_Lbl_TCPSvrCount", "lang_Lbl_TCPStyle", "lang_Lbl_ModbusTCP", "lang_Lbl_RemoteIP",
    "lang_Lbl_TelnetTimeout", "lang_Lbl_PackTime", "lang_Lbl_PackLen", "lang_Chkbox_RFC22170",
    "lang_Lbl_InfoTimeOut", "lang_Lbl_InfoPackTime", "lang_Lbl_InfoPackLen", "lang_Cbb_DHCP",
    "lang_Cbb_StaticIP", "lang_Cbb_Transparent", "lang_Cbb_NoIDDiscard", "lang_Cbb_NoIDBroadcast",
    "lang_lblDns", "lang_LabeledEditShortTime", "lang_RzCheckBoxShortEnable", "lang_rzchckbxComSetEnable",
    "lang_LabeledEdit1", "lang_RzCheckBox2", "lang_RzCheckBox1", "lang_lblGetPost", "lang_RzCheckBox3",
    "lang_RzLabel1", "lang_lblHeartTm", "lang_lblHeartDt", "lang_RzGroupBoxHeart", "lang_rzgrpbxRegHeart",
    "lang_RzLabel2", "lang_lblDid", "lang_lblCompass", "lang_lblRegSnd", "lang_lblRegTp",
    "lang_rzchckbxRegDataWith", "lang_rzchckbxRegConnTo", "lang_RzComboBox1_0", "lang_RzComboBox1_1",
    "lang_RzComboBox1_2", "lang_RzComboBox2_0", "lang_RzComboBox2_1", "lang_RzComboBox2_2",
    "lang_RzComboBox2_3", "lang_lbl_ModuleIP", "lang_lbl_DeIP", "lang_chk_ConnSendId", "lang_chk_DataWithId",
    "lang_H_btn_Search", "lang_H_btn_ComRead", "lang_H_lv_Dev", "lang_lbl_H_LocationURLPort",
    "lang_lbl_H_HTTPServerPort", "lang_lbl_H_Id", "lang_lbl_H_IdType", "lang_lbl_H_username",
    "lang_lbl_H_password", "lang_lbl_H_ModName", "lang_lbl_H_UserMAC", "lang_lbl_H_AddrType",
    "lang_lbl_H_StaticIP", "lang_lbl_H_GatewayIP", "lang_lbl_H_SubnetMask", "lang_lbl_H_BaudRate",
    "lang_lbl_H_PDS", "lang_lbl_H_FlowControl", "lang_lbl_H_LocalPort", "lang_lbl_H_RemotePort",
    "lang_lbl_H_WorkMode", "lang_lbl_H_TCPSvrCount", "lang_lbl_H_TCPStyle", "lang_lbl_H_ModbusTCP",
    "lang_lbl_H_RemoteIP", "lang_lbl_H_UARTTime", "lang_lbl_H_UARTLength", "lang_chk_H_RFC2217",
    "lang_Hint_ModuleWork", "lang_Hint_ModuleIP", "lang_Hint_Mask", "lang_Hint_Gateway",
    "lang_Hint_BaudRate", "lang_Hint_PDS", "lang_Hint_ModulePort", "lang_Hint_DeIP", "lang_Hint_DePort",
    "lang_Hint_NetDev", "lang_Hint_ID", "lang_Hint_RS485", "lang_Hint_RS422", "lang_Hint_Reset",
    "lang_Hint_Link", "lang_Hint_Index", "lang_Hint_RFC2217", "lang_Hint_ComF5", "lang_Hint_HexCopy",
    "lang_About_Title", "lang_About_Version", "lang_About_OK", "lang_About_SoftName",
    "lang_About_Description", "lang_About_Contact", "lang_About_Website", "lang_About_Tel",
    "lang_About_Email", "lang_Log_Title", "lang_Log_OK", "lang_Log_Cancel", "lang_Upgrade_Title",
    "lang_Upgrade_grpClnt", "lang_Upgrade_grpFileName", "lang_Upgrade_btnProgram", "lang_Upgrade_btnExit",
    "lang_Upgrade_lblClientIP", "lang_Upgrade_lblClientMAC", "lang_ts_OK", "lang_ts_Send", "lang_ts_Read",
    "lang_Hint_DevNum", "lang_Hint_ACK", "lang_Hint_CheckErr", "lang_Hint_ReceiveOther", "lang_Hint_PswdErr",
    "lang_Hint_OtherErr", "lang_Hint_OverTime", "lang_Hint_Sending", "lang_Hint_BeenRead",
    "lang_Hint_Searching", "lang_Hint_UDPPortChange", "lang_Hint_UDPPortInUse", "lang_Hint_NoTarget",
    "lang_Hint_UpSearching", "lang_Hint_UpReady", "lang_Hint_UpProgress", "lang_Hint_UpSuccess",
    "lang_Hint_UpNoClient", "lang_Hint_UpNoFileName", "lang_Hint_Upfailed", "lang_Hint_UpTimeOut",
    "lang_Hint_BinNotMatch", "lang_Hint_UpPleaseUpgrade", "lang_Hint_UpNoSamNetwork",
    "lang_Hint_VerIncompatible", "lang_ts_CfgFree", "lang_ts_CfgGnd", "lang_ComIsNo", "lang_ComIsOpen",
    "lang_ComIsClose", "lang_Ts_ComSendFailure", "lang_DataHeadOrChkErr", "lang_Ts_ComSetOk",
};
// clang-format on

struct QuotedRow {
    // Passed through QString::fromLatin1, so it must be spelled exactly as the table row name.
    const char* key;
    const char* chinese; // nullptr where no text is given
    // Like chinese, nullptr skips the English check for that row.
    const char* english;
};

// Texts are UTF-8 literals turned into QString by U and compared with GetText in each language
// that is given. The rows follow no particular order, and a key may appear here without its texts
// being quoted in both languages.
const QuotedRow Quoted[] = {
    // Every message and the rows whose form matters.
    {"lang_Main_Title", "Q7", "Q7"},
    {"lang_Main_AppTitle", "Q7", "Q7"},
    {"lang_grp_BaseSave", "基础设置 (不带★的一般保持默认)",
     "Base Param (which is without ★,usually keep default)"},
    {"lang_InputBdTitle", "自定义波特率", "Diy Baud Rate"},
    {"lang_PlsInputBd", "请输入波特率：", "Please Input your Baud Rate :"},
    {"lang_BaudRate_Custom", "自定义", "Custom"},
    {"lang_H_lv_Dev", "点击搜到的设备可读取参数，右键点击设备列表显示更多功能",
     "Click device can read the parameters, right-click Device list show more"},
    {"lang_Hint_ModuleWork",
     "模块工作方式选择：///UDP server 是指不验证来源IP地址，收到UDP数据包后将目标IP改为数据来源IP，类似TCP "
     "server的功能。",
     "module work mode: ///UDP server is like TCP server,when receive a UDP packet,change target IP to sorce "
     "IP of the received UDP packet,Does not verify the source IP."},
    {"lang_ts_OK", "完成", " OK "},
    {"lang_ts_Send", "发送", "send"},
    {"lang_ts_Read", "读取", "Read"},
    {"lang_Hint_DevNum", " 在线设备数：", " On-line Device NUM:"},
    {"lang_Hint_ACK", " 正确执行。", " ACK."},
    {"lang_Hint_CheckErr", " 校验错误,正确的校验值为: ", " Check Error: it should be: "},
    {"lang_Hint_ReceiveOther", " 接收未知数据,长度为: ", " Receive unknown,length is: "},
    {"lang_Hint_PswdErr", " 用户名密码错误！请重新输入。", " UsrName or Password Error!"},
    {"lang_Hint_OtherErr", " 其他错误。", " Other Error."},
    {"lang_Hint_OverTime", " 接收超时！", " Receive over time."},
    {"lang_Hint_Sending", "数据已发送", " Data has been sent"},
    {"lang_Hint_BeenRead", " 数据读取完毕。", " Data has been read."},
    {"lang_Hint_Searching", " 搜索在线设备...", " Search online Device..."},
    {"lang_Hint_UDPPortChange", " 搜索端口：", " Search Port:"},
    {"lang_Hint_UDPPortInUse", " 端口被占用！", " Port In Use!"},
    {"lang_Hint_NoTarget", " 请在搜索列表中选择模块。", " Please select the module in the search list."},
    {"lang_Hint_UpSearching", " 搜索可升级设备...", " Searching device..."},
    {"lang_Hint_UpReady", " 已搜索到设备，发送升级请求...", " Find Device,Ready to upgrade..."},
    {"lang_Hint_UpProgress", " 升级进度...", " Upgrade progress..."},
    {"lang_Hint_UpSuccess", " 升级已完成，请恢复出厂默认。",
     " Upgrade successful.please restore factory default."},
    {"lang_Hint_UpNoClient", " 未选择升级目标。", " Please Select Client first."},
    {"lang_Hint_UpNoFileName", " 未选择升级文件。", " Please Select .bin file first."},
    {"lang_Hint_Upfailed", " 固件升级失败，请联系厂家！", " Upgrade failed!"},
    {"lang_Hint_UpTimeOut", " 升级超时！", " Upgrade time out!"},
    {"lang_Hint_BinNotMatch", " 固件与硬件不匹配！", " Firmware does not match with hardware!"},
    {"lang_Hint_UpPleaseUpgrade", "本程序支持2002或更高版本，请先升级：设备->固件升级",
     "This program supports version 2002 or higher, please upgrade first:Device->Firmware upgrade"},
    {"lang_Hint_UpNoSamNetwork", "请先设置模块与计算机在同一网段，否则无法升级。",
     "Please set the module and the computer on the same network segment, otherwise unable to upgrade."},
    {"lang_Hint_VerIncompatible", "本程序仅支持Q7系列", "This program is only used for Q7 Series"},
    {"lang_ts_CfgFree", "CFG引脚需悬空", "please leave CFG pin free"},
    {"lang_ts_CfgGnd", "CFG引脚需接地", "please connect CFG to GND"},
    {"lang_ComIsNo", "串口不存在或被占用", "Serial is Occupied"},
    {"lang_ComIsOpen", "串口已打开", "Serial is Open"},
    {"lang_ComIsClose", "串口已关闭", "Serial is Close"},
    {"lang_Ts_ComSendFailure", "串口发送失败，请重试", "Serial Send Failure，please try again"},
    {"lang_DataHeadOrChkErr", "包头或校验错误", "Packet Header error or check sum is not correct"},
    {"lang_Ts_ComSetOk", "设置成功", "setup success"},
    // Texts given with the controls and messages that show them.
    {"lang_Lv_DevIP", "设备IP", "Device IP"},
    {"lang_Lv_DevName", "设备名称", "Device Name"},
    {"lang_Lv_MAC", "MAC地址", "MAC"},
    {"lang_Lv_Version", "版本", "Version"},
    {"lang_btn_Search", "搜索设备", "Search Device"},
    {"lang_H_btn_Search", "搜索局域网内的设备,需要将CFG引脚悬空",
     "Search device in LAN, please leave CFG pin free"},
    {"lang_btn_ComSet", "保存参数", "Save Config"},
    {"lang_btn_ComRead", nullptr, "Read Config"},
    {"lang_H_btn_ComRead", nullptr, "Read device param via COM, please connect CFG to GND"},
    {"lang_mni_OpenWeb", "打开网页", "OpenWeb"},
    {"lang_mni_Restart", "重启设备", "Restart"},
    {"lang_mni_FirmwareUp", "固件升级", "Firmware upgrade"},
    {"lang_mni_Reset", "恢复出厂设置", "Reset"},
    {"lang_mni_CopyTheMac", "复制选中MAC", "Copy The Mac"},
    {"lang_mni_CopeAllMac", "复制所有MAC", "Cope All Mac"},
    {"lang_rztbsht_Net", nullptr, "Operate Via LAN"},
    {"lang_rztbsht_Com", "通过串口操作", "Operate Via COM"},
    {"lang_rztbsht_Log", nullptr, "Operation Log"},
    {"lang_rztbsht_Hex", nullptr, "Hex Streams"},
    {"lang_lbl_SelectCom", nullptr, "Select serial port"},
    {"lang_Hint_ComF5", nullptr, "Click to refresh and show all serial port in the machine"},
    {"lang_Lbl_Baudrate", nullptr, "Baudrate"},
    {"lang_lblZNum", nullptr, "Select Model Type"},
    {"lang_grp_Param", "常规功能", nullptr},
    {"lang_grp_Special", "扩展功能", nullptr},
    {"lang_grp_ComParam", "端口设置", nullptr},
    {"lang_chk_ConnSendId", "建立连接后发送ID号", nullptr},
    {"lang_chk_DataWithId", "发送数据时携带ID号", nullptr},
    {"lang_Cbb_DHCP", "DHCP/动态IP", nullptr},
    {"lang_Cbb_StaticIP", "静态IP", nullptr},
    {"lang_Cbb_Transparent", "透明传输", nullptr},
    {"lang_Cbb_NoIDDiscard", "按ID发送-无ID则丢弃", nullptr},
    {"lang_Cbb_NoIDBroadcast", "按ID发送-无ID则群发", nullptr},
    {"lang_Lbl_IPType", "IP地址类型", "IP Type"},
    {"lang_RzComboBox1_0", "心跳包关闭", "None"},
    {"lang_RzComboBox1_1", "串口心跳包", "Uart Heartbeat "},
    {"lang_RzComboBox1_2", "网络心跳包", "Net Heartbeat"},
    {"lang_rzchckbxRegConnTo", "连接发送", "Connect With"},
    {"lang_rzchckbxRegDataWith", "数据携带", "Data With"},
    {"lang_RzCheckBox3", "移除Httpd包头", "Remove Httpd Head"},
    {"lang_rzchckbxComSetEnable", "串口设置参数", "UART Set Parameter"},
    {"lang_Menu_File", nullptr, "File"},
    {"lang_Menu_Pswd", nullptr, "User config"},
    {"lang_Menu_Quit", nullptr, "Quit"},
    {"lang_Menu_Lang", nullptr, "Language"},
    {"lang_Menu_Cn", nullptr, "简体中文"},
    {"lang_Menu_En", nullptr, "English"},
    {"lang_Menu_Help", nullptr, "Help"},
    {"lang_Menu_About", nullptr, "About..."},
    {"lang_Menu_Hint", nullptr, "Real-time Help"},
    {"lang_Menu_Version", nullptr, "Latest version"},
    {"lang_Menu_WorkOrder", nullptr, "Work Order"},
    {"lang_About_Title", nullptr, "About"},
    {"lang_About_Version", nullptr, "Version:"},
    {"lang_About_OK", nullptr, "OK"},
    {"lang_About_Website", "", ""},
    {"lang_Log_Title", nullptr, "User config"},
    {"lang_Log_OK", nullptr, "OK"},
    {"lang_Log_Cancel", nullptr, "Cancel"},
    {"lang_Upgrade_grpClnt", nullptr, "Select Client"},
    {"lang_Upgrade_grpFileName", nullptr, "Select .bin file"},
    {"lang_Upgrade_btnProgram", nullptr, "Program"},
    {"lang_Upgrade_btnExit", nullptr, "Exit"},
    {"lang_Upgrade_lblClientIP", nullptr, "Client IP Address:"},
    {"lang_Upgrade_lblClientMAC", nullptr, "Client MAC Address:"},
};

// The first 210 built-in rows must match Keys name for name and position for position, because an
// older language file is read in that order. Any later rows must keep the "lang_" prefix and reuse
// none of those names.
TEST(BuiltInTable, HoldsEveryKeyInTheFileOrder) {
    const TLangList list = BuiltInOnly();
    const int count = static_cast<int>(std::size(Keys));
    // Pins the array length, so an accidental edit of Keys fails here instead of silently shifting
    // every comparison below.
    ASSERT_EQ(count, 210);
    // Strictly greater: the table must hold rows beyond the original 210.
    ASSERT_GT(list.BuiltInRowCount(), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(Keys[i]);
        // The failure message counts rows from one, so index 0 is reported as "row 1".
        EXPECT_EQ(list.BuiltInRow(i).Name, QString::fromLatin1(Keys[i])) << "row " << i + 1;
    }
    // Rows added later follow the first 210 and take none of their names.
    for (int i = count; i < list.BuiltInRowCount(); ++i) {
        SCOPED_TRACE(list.BuiltInRow(i).Name.toStdString());
        EXPECT_TRUE(list.BuiltInRow(i).Name.startsWith(QLatin1String("lang_")));
        // std::count compares each const char* key with the std::string name. A nonzero result
        // means an added row repeats an original key, and lookup would then always stop at the
        // earlier row.
        EXPECT_EQ(std::count(std::begin(Keys), std::end(Keys), list.BuiltInRow(i).Name.toStdString()), 0);
    }
}

// Not const, because IsChinese is switched before each lookup.
TEST(BuiltInTable, CarriesTheGivenTextsExactly) {
    TLangList list = BuiltInOnly();
    for (const QuotedRow& r : Quoted) {
        SCOPED_TRACE(r.key);
        // Both language checks run for a row unless its text is nullptr, and each sets IsChinese
        // first because GetText answers in the current language.
        if (r.chinese) {
            list.IsChinese = true;
            EXPECT_EQ(list.GetText(QString::fromLatin1(r.key)), U(r.chinese));
        }
        if (r.english) {
            list.IsChinese = false;
            EXPECT_EQ(list.GetText(QString::fromLatin1(r.key)), U(r.english));
        }
    }
}

// Every row must survive the language file: one GBK line, three columns.
TEST(BuiltInTable, EveryRowFitsTheLanguageFile) {
    // Every built-in row is checked, including rows added after the original 210.
    const TLangList list = BuiltInOnly();
    QSet<QString> seen;
    for (int i = 0; i < list.BuiltInRowCount(); ++i) {
        const LangRow row = list.BuiltInRow(i);
        SCOPED_TRACE(row.Name.toStdString());
        EXPECT_TRUE(row.Name.startsWith(QLatin1String("lang_")));
        // Names are stored lowercased because lookup ignores letter case, as the "LANG_hint_ack"
        // lookups show. Of two names differing only in case, the later one could never be reached.
        EXPECT_FALSE(seen.contains(row.Name.toLower()))
            << "a key that differs only in letter case is never found";
        seen.insert(row.Name.toLower());
        // The name is checked with the same rules as the two texts, since all three share one line
        // of the file.
        for (const QString& text : {row.Name, row.Chinese, row.English}) {
            // A new encoder is made for each text, so an error from an earlier text cannot be
            // reported against this one. hasError after encode flags any character that GBK cannot
            // represent.
            QStringEncoder enc("GBK");
            enc.encode(text);
            EXPECT_FALSE(enc.hasError()) << "no GBK form: " << text.toStdString();
            // "|" is the column delimiter. A bar inside a text would add a column, and the reader
            // takes the last column as English.
            EXPECT_FALSE(text.contains(QLatin1Char('|'))) << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1Char('\\'))) << text.toStdString();
            QString withoutPairs = text;
            // CR LF pairs are allowed and are written as "///". A lone CR or LF left over would be
            // caught here; AfterRoundTrip only normalizes pairs, so a lone CR would come back from
            // the file as LF and no longer match.
            withoutPairs.remove(QLatin1String("\r\n"));
            EXPECT_FALSE(withoutPairs.contains(QLatin1Char('\r')) || withoutPairs.contains(QLatin1Char('\n')))
                << "a line break other than CR LF: " << text.toStdString();
        }
    }
}

// Web addresses lead to the project's own documentation only.
TEST(BuiltInTable, AddressesPointAtTheProjectDocumentation) {
    // Every occurrence of "http" in either text must start the documentation prefix, and the test
    // counts how many were found.
    const TLangList list = BuiltInOnly();
    const QString docs = QStringLiteral("https://zconfig.example.org/docs/");
    int addresses = 0;
    for (int i = 0; i < list.BuiltInRowCount(); ++i) {
        const LangRow row = list.BuiltInRow(i);
        for (const QString& text : {row.Chinese, row.English}) {
            // The search restarts at at + 1, so every address in a text is checked and counted,
            // not just the first. The loop ends when indexOf returns -1.
            for (qsizetype at = text.indexOf(QLatin1String("http")); at >= 0;
                 at = text.indexOf(QLatin1String("http"), at + 1)) {
                SCOPED_TRACE(row.Name.toStdString());
                // mid takes exactly docs.size() characters from the match. A text that ends before
                // the prefix is complete yields a shorter string and fails.
                EXPECT_EQ(text.mid(at, docs.size()), docs);
                ++addresses;
            }
        }
    }
    EXPECT_GE(addresses, 6) << "the download page and the FAQ page in both languages";
}

// Each test gets a fresh empty directory. CreateLangList is expected to write Lang.txt there on a
// first start and to set the global LangList. TearDown frees it, so the next test starts with no
// table.
class FirstStart : public testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp stops the test before its body runs, so nothing is written to
        // an invalid path.
        ASSERT_TRUE(dir.isValid());
        CreateLangList(dir.path());
        ASSERT_NE(LangList, nullptr);
    }
    void TearDown() override { FreeLangList(); }

    QTemporaryDir dir;
};

TEST_F(FirstStart, WritesTheLanguageFileByteForByte) {
    // The file is read as raw bytes so its encoding and line ends can be checked exactly.
    const QByteArray bytes = ReadBytes(dir.filePath(QStringLiteral("Lang.txt")));
    ASSERT_FALSE(bytes.isEmpty());

    // Decoding the whole file with hasError proves every byte sequence is valid GBK.
    QStringDecoder dec("GBK");
    const QString text = dec.decode(bytes);
    EXPECT_FALSE(dec.hasError()) << "not valid GBK";
    // The file must start without a UTF-8 byte order mark.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));

    // Because the last line ends in CR LF, splitting on '\n' leaves one empty piece at the end,
    // which removeLast drops.
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    const TLangList rows = BuiltInOnly();
    // The 3 is the two comment header lines plus the one-space line; after them comes one line for
    // each built-in row.
    ASSERT_EQ(lines.size(), 3 + rows.BuiltInRowCount());
    for (QByteArray& line : lines) {
        // Every line must end in CR LF, and no other CR may appear inside a line once the final
        // one is chopped.
        ASSERT_TRUE(line.endsWith('\r'));
        line.chop(1);
        ASSERT_FALSE(line.contains('\r'));
    }

    // The header text is compared as GBK bytes, so a change of wording or encoding fails here.
    EXPECT_EQ(lines[0],
              Gbk(U(";语言文件格式为: 名称|中文|英文，竖线分割，逗号与分号为注释，///为换行，空行自动忽略")));
    EXPECT_EQ(lines[1], Gbk(U(";Language file format: Name|Chinese|English，vertical is delimiter， comma or "
                              "semicolon is Comments，///is newline，Empty lines automatically ignored")));
    // The third line is a single space. It reads back as a row with an empty name, which is why
    // FileRowCount is one more than the built-in row count.
    EXPECT_EQ(lines[2], QByteArray(" "));

    const TLangList builtIn = BuiltInOnly();
    int withBreaks = 0;
    for (int i = 0; i < builtIn.BuiltInRowCount(); ++i) {
        const LangRow row = builtIn.BuiltInRow(i);
        SCOPED_TRACE(row.Name.toStdString());
        QString chinese = row.Chinese;
        QString english = row.English;
        // The bool adds 0 or 1, so this counts rows where at least one text holds a CR LF.
        withBreaks += chinese.contains(QLatin1String("\r\n")) || english.contains(QLatin1String("\r\n"));
        chinese.replace(QLatin1String("\r\n"), QLatin1String("///"));
        english.replace(QLatin1String("\r\n"), QLatin1String("///"));
        // Row i sits at lines[i + 3], after the header. Its expected bytes are
        // name|chinese|english in GBK, with each CR LF written as "///".
        EXPECT_EQ(lines[i + 3], Gbk(row.Name + QLatin1Char('|') + chinese + QLatin1Char('|') + english));
    }
    EXPECT_GT(withBreaks, 0) << "no built-in text exercises the CR LF rule";

    // Two rows spelled out, with the leading spaces of a message.
    EXPECT_EQ(lines[2 + 179], QByteArray("lang_Hint_ACK|") + Gbk(U(" 正确执行。")) + QByteArray("| ACK."));
    // lines[2 + 1] is lines[3], the first row after the header, which is Keys[0]. By the same
    // rule, lines[2 + 179] above is row index 178, lang_Hint_ACK.
    EXPECT_EQ(lines[2 + 1], QByteArray("lang_Main_Title|Q7|Q7"));
}

// File rows are searched before built-in rows, so these lookups show that the written copy reads
// back to the built-in texts. The only difference is that breaks become LF.
TEST_F(FirstStart, ReadsBackTheSameLookupsAsTheBuiltInTable) {
    const TLangList builtIn = BuiltInOnly();
    // The file rows answer now: the one-space line and every built-in row.
    ASSERT_EQ(LangList->FileRowCount(), builtIn.BuiltInRowCount() + 1);
    for (int i = 0; i < builtIn.BuiltInRowCount(); ++i) {
        const LangRow row = builtIn.BuiltInRow(i);
        SCOPED_TRACE(row.Name.toStdString());
        LangList->IsChinese = true;
        // AfterRoundTrip applies the writer's and reader's break rules to the built-in text before
        // comparing.
        EXPECT_EQ(LangText(row.Name), AfterRoundTrip(row.Chinese));
        LangList->IsChinese = false;
        EXPECT_EQ(LangText(row.Name), AfterRoundTrip(row.English));
    }
    LangList->IsChinese = false;
    // The built-in English text of lang_Hint_ModuleWork holds a literal "///", so reading the file
    // turns it into an LF.
    EXPECT_TRUE(LangText(QStringLiteral("lang_Hint_ModuleWork"))
                    .startsWith(QLatin1String("module work mode: \nUDP")));
}

// A key is found in any letter case, and a text in either language finds its row and answers in
// the current language. An unknown or misspelt key is returned exactly as asked.
TEST_F(FirstStart, LooksUpKeysAndTextsInTheCurrentLanguage) {
    struct Row {
        const char* asked;
        bool chinese;
        const char* answer;
    };
    const Row rows[] = {
        {"lang_Hint_ACK", false, " ACK."},
        {"lang_Hint_ACK", true, " 正确执行。"},
        {"LANG_hint_ack", true, " 正确执行。"},
        // Looked up in other letter case by the main window.
        {"lang_lbl_BaudRate", false, "Baudrate"},
        {"lang_lbl_PDS", true, "校验/数据/停止位"},
        // A status line translated from its own text.
        {" ACK.", true, " 正确执行。"},
        {" Upgrade time out!", true, " 升级超时！"},
        {" 升级超时！", false, " Upgrade time out!"},
        {"lang_Hint_AKC", true, "lang_Hint_AKC"},
    };
    // LangText goes through the global LangList that the fixture created.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.asked);
        LangList->IsChinese = r.chinese;
        EXPECT_EQ(LangText(U(r.asked)), U(r.answer));
    }
}

// A language file written before rows were added keeps loading: its 210 rows
// answer as they stand, and every added key answers with its built-in texts.
TEST(LanguageFile, OneWrittenBeforeTheAddedRowsStillLoads) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Lang.txt"));
    {
        const TLangList builtIn = BuiltInOnly();
        // The full built-in file is written first, then cut down to the first 210 rows to stand
        // for a file written before rows were added.
        ASSERT_TRUE(builtIn.WriteLangFile(path));
    }
    QList<QByteArray> lines = ReadBytes(path).split('\n');
    constexpr int Header = 3;
    constexpr int Original = static_cast<int>(std::size(Keys));
    ASSERT_GT(lines.size(), Header + Original);
    // Keeps the header plus 210 rows. This drops the added rows and the empty piece after the last
    // '\n', so adding one '\n' after the join restores the final line end.
    lines = lines.mid(0, Header + Original);
    // A user's own text, to show the old file still answers for its rows.
    const int ack = Header + 178;
    ASSERT_TRUE(lines[ack].startsWith("lang_Hint_ACK|"));
    // Split on '\n' left each line's trailing CR in place, so the replacement line supplies its
    // own "\r" to keep CR LF line ends.
    lines[ack] = "lang_Hint_ACK|" + Gbk(U(" 好。")) + "| Fine.\r";
    QByteArray old = lines.join('\n') + '\n';
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(old), old.size());
    }

    // The file now exists, so CreateLangList must read it as it stands.
    CreateLangList(dir.path());
    ASSERT_NE(LangList, nullptr);
    EXPECT_EQ(ReadBytes(path), old) << "an existing file is never rewritten";
    // One row for the one-space line plus one for each of the 210 original rows; the added keys
    // are not in the file.
    ASSERT_EQ(LangList->FileRowCount(), 1 + Original);
    for (int i = 0; i < Original; ++i)
        EXPECT_EQ(LangList->FileRow(1 + i).Name, QString::fromLatin1(Keys[i]));

    LangList->IsChinese = false;
    // The user's texts in the file take precedence over the built-in texts for the same key.
    EXPECT_EQ(LangText(QStringLiteral("lang_Hint_ACK")), QStringLiteral(" Fine."));
    LangList->IsChinese = true;
    EXPECT_EQ(LangText(QStringLiteral("lang_Hint_ACK")), U(" 好。"));

    const TLangList builtIn = BuiltInOnly();
    ASSERT_GT(builtIn.BuiltInRowCount(), Original);
    // Keys missing from the file are answered by the built-in layer with their raw built-in texts.
    // No round trip applies, because these texts never passed through the file.
    for (int i = Original; i < builtIn.BuiltInRowCount(); ++i) {
        const LangRow row = builtIn.BuiltInRow(i);
        SCOPED_TRACE(row.Name.toStdString());
        LangList->IsChinese = true;
        EXPECT_EQ(LangText(row.Name), row.Chinese);
        LangList->IsChinese = false;
        EXPECT_EQ(LangText(row.Name), row.English);
    }
    // A status line shown from an added row comes back in the other language.
    LangList->IsChinese = true;
    // The text is not in the old file, so the built-in row that holds it as English is found and
    // answered in Chinese.
    EXPECT_EQ(LangText(QStringLiteral(" Client IP address is not valid.")), U(" 目标IP地址无效。"));
    // Frees the global table, so later tests start with no table.
    FreeLangList();
}

TEST(LangText, WithoutATableGivesTheKey) {
    // Ensures no table is left over from an earlier test.
    FreeLangList();
    EXPECT_EQ(LangText(QStringLiteral("lang_Hint_ACK")), QStringLiteral("lang_Hint_ACK"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CreateLangList(dir.path());
    LangList->IsChinese = false;
    EXPECT_EQ(LangText(QStringLiteral("lang_Hint_ACK")), QStringLiteral(" ACK."));
    FreeLangList();
    // FreeLangList resets the global pointer to nullptr, and LangText then echoes the key.
    EXPECT_EQ(LangList, nullptr);
    EXPECT_EQ(LangText(QStringLiteral("lang_Hint_ACK")), QStringLiteral("lang_Hint_ACK"));
}

} // namespace
