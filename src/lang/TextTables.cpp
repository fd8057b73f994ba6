/*
 * Builds the rule tables that tell the four windows which language row goes into which text of
 * which control. Small helpers each produce a TextRule of one kind. Each fills the fields its kind
 * uses and leaves Index at -1, Parent empty and Star false otherwise. The Make functions list
 * every rule of one window, and the four accessors build each list on first call and return a
 * reference to that single copy. Rules are plain data made of string-literal pointers, so they can
 * be copied and stored freely.
 */
#include "TextTables.h"

// The leading space keeps the mark apart from the translated caption it is added to.
const char* const StarSuffix = " \u2605";

namespace {

// Plain caption rule. An empty control makes it the window's title, as the first rule of the
// About, password and upgrade windows does.
TextRule Cap(const char* key, const char* control) {
    return {TextKind::Caption, key, control, -1, "", false};
}
// Caption plus star mark, used for the address fields. For example, lbl_GatewayIP gets the star
// while lbl_Gateway shares the same key without it.
TextRule Star(const char* key, const char* control) {
    return {TextKind::Caption, key, control, -1, "", true};
}
// The control named is the edit, not a label; the row goes to each label whose buddy is that edit.
TextRule EditLabel(const char* key, const char* edit) {
    return {TextKind::EditLabel, key, edit, -1, "", false};
}
// Tooltip rule. A control may carry a hint beside its caption, as btn_Search does. One hint key
// may also serve several controls, e.g. lang_Hint_PDS for the three parity, data and stop lists.
TextRule Hint(const char* key, const char* control) {
    return {TextKind::Hint, key, control, -1, "", false};
}
// Arguments run control, index, key, unlike Cap's key, control. The brace list reorders them into
// TextRule's field order. Swapping the two strings still compiles, since both are const char*, so
// check the order when adding rules.
TextRule Item(const char* control, int index, const char* key) {
    return {TextKind::ListItem, key, control, index, "", false};
}
// Same argument order as Item. The index is the zero-based column, e.g. column 3 of lv_Dev for the
// version title.
TextRule Column(const char* control, int index, const char* key) {
    return {TextKind::ColumnTitle, key, control, index, "", false};
}
// Position counts separators and hidden items. In mni_File, mni_Pswd is 0, a separator 1,
// mni_Export 2, mni_Import 3 and a separator 4, so mni_Exit is 5. The entry used is the one at
// that position of the parent; the control name is stored beside it.
TextRule Menu(const char* parent, int position, const char* control, const char* key) {
    return {TextKind::MenuItem, key, control, position, parent, false};
}
// Rule with a null key, for the kinds that take their text from elsewhere or only change a
// setting: ProgramName, ApplicationName, Relookup and WordWrap. An empty control means the window
// itself.
TextRule Of(TextKind kind, const char* control) {
    return {kind, nullptr, control, -1, "", false};
}

// Rules for the main window. Many controls come in pairs, a plain name and one ending in Z3, and
// each pair shares one key. One key may also serve several differently named controls, e.g.
// lang_btn_ComSet for five buttons. Menu rules carry the positions listed in TextTables.h.
// Inserting or removing an entry in a menu moves every later position, and the numbers here must
// move with it.
std::vector<TextRule> MakeMainRules() {
    // A control may appear in several rules of different kinds: lbl_UserMAC takes both a caption
    // and a hint, and rzchckbx_ConnSendId takes a caption and later a word-wrap rule. The two
    // word-wrap rules are listed after those captions. List items and columns not named here keep
    // what the window gave them, e.g. items 0 of the baud-rate lists and columns 4 and 5 of
    // lv_Dev.
    return {
        Of(TextKind::ProgramName, ""),
        Of(TextKind::ApplicationName, ""),

        Menu("mm1", 0, "mni_File", "lang_Menu_File"),
        Menu("mni_File", 0, "mni_Pswd", "lang_Menu_Pswd"),
        // Positions 1 and 4 are separators around the two profile items.
        Menu("mni_File", 2, "mni_Export", "lang_Menu_Export"),
        Menu("mni_File", 3, "mni_Import", "lang_Menu_Import"),
        Menu("mni_File", 5, "mni_Exit", "lang_Menu_Quit"),
        Menu("mm1", 1, "mni_Lang", "lang_Menu_Lang"),
        Menu("mni_Lang", 0, "mni_Cn", "lang_Menu_Cn"),
        Menu("mni_Lang", 1, "mni_En", "lang_Menu_En"),
        Menu("mm1", 2, "mni_Help", "lang_Menu_Help"),
        Menu("mni_Help", 0, "mni_About", "lang_Menu_About"),
        Menu("mni_Help", 1, "mni_Hint", "lang_Menu_Hint"),
        Menu("mni_Help", 2, "mni_Up", "lang_Menu_Version"),
        Menu("mni_Help", 3, "mni_WorkOrder", "lang_Menu_WorkOrder"),

        // Columns 4 and 5 keep their titles "Flag" and "IpIndex".
        Column("lv_Dev", 0, "lang_Lv_DevIP"),
        Column("lv_Dev", 1, "lang_Lv_DevName"),
        Column("lv_Dev", 2, "lang_Lv_MAC"),
        Column("lv_Dev", 3, "lang_Lv_Version"),

        // Position 0 (mniReadTheParam, hidden) and the separators keep their captions.
        Menu("pm_NetDev", 2, "mni_OpenWeb", "lang_mni_OpenWeb"),
        Menu("pm_NetDev", 3, "mni_Restart", "lang_mni_Restart"),
        Menu("pm_NetDev", 4, "mni_FirmwareUp", "lang_mni_FirmwareUp"),
        Menu("pm_NetDev", 5, "mni_Reset", "lang_mni_Reset"),
        Menu("pm_NetDev", 7, "mni_CopyTheMac", "lang_mni_CopyTheMac"),
        Menu("pm_NetDev", 8, "mni_CopeAllMac", "lang_mni_CopeAllMac"),

        Cap("lang_lbl_SelectCom", "lbl_SelectCom"),
        Cap("lang_Lbl_Baudrate", "lbl1"),
        Cap("lang_Lbl_Baudrate", "lbl_BaudRate0"),
        Cap("lang_Lbl_Baudrate", "lbl_BaudRate0Z3"),
        Cap("lang_lblZNum", "lblZNum"),
        Cap("lang_btn_Search", "btn_Search"),
        Cap("lang_btn_ComRead", "btn_ComRead"),
        Cap("lang_btn_ComSet", "btn_ComSet"),
        Cap("lang_btn_ComSet", "btn_Z1Set"),
        Cap("lang_btn_ComSet", "btn_Z2NetSet"),
        Cap("lang_btn_ComSet", "btn_Z2ComSet"),
        Cap("lang_btn_ComSet", "btn_Z3NetSet"),
        Cap("lang_rztbsht_Net", "rztbsht_Net"),
        Cap("lang_rztbsht_Com", "rztbsht_Com"),
        Cap("lang_rztbsht_Log", "rztbsht_Log"),
        Cap("lang_rztbsht_Hex", "rztbsht_Hex"),
        // The find bar of each log pane.
        Cap("lang_lbl_Find", "lbl_Find"),
        Cap("lang_btn_FindNext", "btn_FindNext"),
        Cap("lang_btn_FindPrev", "btn_FindPrev"),
        Cap("lang_btn_FindClose", "btn_FindClose"),
        Cap("lang_lbl_FindNotFound", "lbl_FindNotFound"),
        Hint("lang_H_edt_Find", "edt_Find"),
        Cap("lang_grp_Param", "grp_Param"),
        Cap("lang_grp_Special", "grp_Special"),
        Cap("lang_grp_BaseSave", "grp_BaseSave"),
        Cap("lang_grp_BaseSave", "grp_BaseSaveZ3"),
        Cap("lang_grp_ComParam", "grp_ComParam"),
        Cap("lang_grp_ComParam", "grp_ComParamZ3"),
        Cap("lang_Lbl_WorkMode", "lbl_ModuleWork"),
        Cap("lang_Lbl_WorkMode", "lbl_WorkMode0"),
        Cap("lang_Lbl_WorkMode", "lbl_WorkMode0Z3"),
        Cap("lang_lbl_ModuleIP", "lbl_ModuleIP"),
        Cap("lang_Lbl_SubnetMask", "lbl_Mask"),
        Star("lang_Lbl_SubnetMask", "lbl_SubnetMask"),
        Star("lang_Lbl_SubnetMask", "lbl_SubnetMaskZ3"),
        Cap("lang_Lbl_Gateway", "lbl_Gateway"),
        Star("lang_Lbl_Gateway", "lbl_GatewayIP"),
        Star("lang_Lbl_Gateway", "lbl_GatewayIPZ3"),
        // These two keys differ from their rows in letter case; the lookup ignores case.
        Cap("lang_lbl_BaudRate", "lbl_BaudRate"),
        Cap("lang_lbl_PDS", "lbl_PDS"),
        Cap("lang_Lbl_LocalPort", "lbl_ModulePort"),
        Cap("lang_Lbl_LocalPort", "lbl_LocalPort0"),
        Cap("lang_Lbl_LocalPort", "lbl_LocalPort0Z3"),
        Cap("lang_lbl_DeIP", "lbl_DeIP"),
        Cap("lang_Lbl_RemotePort", "lbl_DePort"),
        Cap("lang_Lbl_RemotePort", "lbl_RemotePort0"),
        Cap("lang_Lbl_RemotePort", "lbl_RemotePort0Z3"),
        Cap("lang_Lbl_DevID", "lbl_ID"),
        Cap("lang_Lbl_DevID", "lbl_Id3"),
        Cap("lang_Lbl_DevID", "lbl_Id3Z3"),
        Cap("lang_Lbl_DevIDType", "lbl_IdTypez1"),
        Cap("lang_Lbl_DevIDType", "lbl_IdType"),
        Cap("lang_Lbl_DevIDType", "lbl_IdTypeZ3"),
        Cap("lang_chk_ConnSendId", "chk_ConnSendId"),
        Cap("lang_chk_ConnSendId", "rzchckbx_ConnSendId"),
        Cap("lang_chk_DataWithId", "chk_DataWithId"),
        Cap("lang_chk_DataWithId", "rzchckbx_DataWithId"),
        Cap("lang_Lbl_UPNPPort", "lbl_LocationURLPort"),
        Cap("lang_Lbl_UPNPPort", "lbl_LocationURLPortZ3"),
        Cap("lang_Lbl_HTTPPort", "lbl_HTTPServerPort"),
        Cap("lang_Lbl_HTTPPort", "lbl_HTTPServerPortZ3"),
        Cap("lang_Lbl_UserName", "lbl_username"),
        Cap("lang_Lbl_UserName", "lbl_usernameZ3"),
        Cap("lang_Lbl_Password", "lbl_password"),
        Cap("lang_Lbl_Password", "lbl_passwordZ3"),
        Cap("lang_Lbl_DevName", "lbl_ModName"),
        Cap("lang_Lbl_DevName", "lbl_ModNameZ3"),
        Cap("lang_Lbl_MAC", "lbl_UserMAC"),
        Cap("lang_Lbl_MAC", "lbl_UserMACZ3"),
        Star("lang_Lbl_IPType", "lbl_AddrType"),
        Star("lang_Lbl_IPType", "lbl_AddrTypeZ3"),
        Star("lang_Lbl_StaticIP", "lbl_StaticIP"),
        Star("lang_Lbl_StaticIP", "lbl_StaticIPZ3"),
        Cap("lang_Lbl_PDS", "lbl_PDS0"),
        Cap("lang_Lbl_PDS", "lbl_PDS0Z3"),
        // The three lists under one parity/data/stop caption, each named for a screen reader.
        Cap("lang_lbl_Parity", "lbl_P"),
        Cap("lang_lbl_Parity", "lbl_P0"),
        Cap("lang_lbl_Parity", "lbl_P0Z3"),
        Cap("lang_lbl_DataBits", "lbl_D"),
        Cap("lang_lbl_DataBits", "lbl_D0"),
        Cap("lang_lbl_DataBits", "lbl_D0Z3"),
        Cap("lang_lbl_StopBits", "lbl_S"),
        Cap("lang_lbl_StopBits", "lbl_S0"),
        Cap("lang_lbl_StopBits", "lbl_S0Z3"),
        Cap("lang_Lbl_FlowControl", "lbl_FlowControl0"),
        Cap("lang_Lbl_FlowControl", "lbl_FlowControl0Z3"),
        Cap("lang_Lbl_TCPSvrCount", "lbl_TCPSvrCount0"),
        Cap("lang_Lbl_TCPSvrCount", "lbl_TCPSvrCount0Z3"),
        Cap("lang_Lbl_TCPStyle", "lbl_TCPStyle0"),
        Cap("lang_Lbl_TCPStyle", "lbl_TCPStyle0Z3"),
        Cap("lang_Lbl_ModbusTCP", "lbl_ModbusTCP0"),
        Cap("lang_Lbl_ModbusTCP", "lbl_ModbusTCP0Z3"),
        Cap("lang_Lbl_RemoteIP", "lbl_RemoteIP0"),
        Cap("lang_Lbl_RemoteIP", "lbl_RemoteIP0Z3"),
        Cap("lang_Lbl_PackTime", "lbl_UARTTime0"),
        Cap("lang_Lbl_PackTime", "lbl_UARTTime0Z3"),
        Cap("lang_Lbl_PackLen", "lbl_UARTLength0"),
        Cap("lang_Lbl_PackLen", "lbl_UARTLength0Z3"),
        Cap("lang_Chkbox_RFC22170", "chk_RFC22170"),
        Cap("lang_Chkbox_RFC22170", "chk_RFC22170Z3"),
        Cap("lang_lblDns", "lblDns"),
        EditLabel("lang_LabeledEditShortTime", "LabeledEditShortTime"),
        Cap("lang_RzCheckBoxShortEnable", "RzCheckBoxShortEnable"),
        Cap("lang_rzchckbxComSetEnable", "rzchckbxComSetEnable"),
        EditLabel("lang_LabeledEdit1", "LabeledEdit1"),
        Cap("lang_RzCheckBox2", "RzCheckBox2"),
        Cap("lang_RzCheckBox1", "RzCheckBox1"),
        Cap("lang_lblGetPost", "lblGetPost"),
        Cap("lang_RzCheckBox3", "RzCheckBox3"),
        EditLabel("lang_LabeledEdit2", "LabeledEdit2"),
        Cap("lang_lblHttpdHeader", "lblHttpdHeader"),
        Cap("lang_RzLabel1", "RzLabel1"),
        Cap("lang_lblHeartTm", "lblHeartTm"),
        Cap("lang_lblHeartDt", "lblHeartDt"),
        Cap("lang_RzGroupBoxHeart", "RzGroupBoxHeart"),
        Cap("lang_rzgrpbxRegHeart", "rzgrpbxRegHeart"),
        Cap("lang_RzLabel2", "RzLabel2"),
        Cap("lang_lblDid", "lblDid"),
        Cap("lang_lblCompass", "lblCompass"),
        Cap("lang_lblRegSnd", "lblRegSnd"),
        Cap("lang_lblRegTp", "lblRegTp"),
        Cap("lang_rzchckbxRegDataWith", "rzchckbxRegDataWith"),
        Cap("lang_rzchckbxRegConnTo", "rzchckbxRegConnTo"),

        Item("cbb_AddrType", 0, "lang_Cbb_DHCP"),
        Item("cbb_AddrType", 1, "lang_Cbb_StaticIP"),
        Item("cbb_AddrTypeZ3", 0, "lang_Cbb_DHCP"),
        Item("cbb_AddrTypeZ3", 1, "lang_Cbb_StaticIP"),
        Item("cbb_TCPStyle0", 0, "lang_Cbb_Transparent"),
        Item("cbb_TCPStyle0", 1, "lang_Cbb_NoIDDiscard"),
        Item("cbb_TCPStyle0", 2, "lang_Cbb_NoIDBroadcast"),
        Item("cbb_TCPStyle0Z3", 0, "lang_Cbb_Transparent"),
        Item("cbb_TCPStyle0Z3", 1, "lang_Cbb_NoIDDiscard"),
        Item("cbb_TCPStyle0Z3", 2, "lang_Cbb_NoIDBroadcast"),
        Item("RzComboBox1", 0, "lang_RzComboBox1_0"),
        Item("RzComboBox1", 1, "lang_RzComboBox1_1"),
        Item("RzComboBox1", 2, "lang_RzComboBox1_2"),
        Item("RzComboBox2", 0, "lang_RzComboBox2_0"),
        Item("RzComboBox2", 1, "lang_RzComboBox2_1"),
        Item("RzComboBox2", 2, "lang_RzComboBox2_2"),
        Item("RzComboBox2", 3, "lang_RzComboBox2_3"),
        // Item 0 of a baud-rate list holds a custom rate; item 1 asks for one.
        Item("cbb_BaudRate", 1, "lang_BaudRate_Custom"),
        Item("cbb_BaudRate0", 1, "lang_BaudRate_Custom"),
        Item("cbb_BaudRate0Z3", 1, "lang_BaudRate_Custom"),
        // The serial tab's list as well, so an English session shows no Chinese entry.
        Item("cbbSoftBitRate", 1, "lang_BaudRate_Custom"),

        // Their captions are long; they wrap once the caption is in place.
        Of(TextKind::WordWrap, "rzchckbx_ConnSendId"),
        Of(TextKind::WordWrap, "rzchckbx_DataWithId"),

        Hint("lang_H_btn_Search", "btn_Search"),
        Hint("lang_H_btn_ComRead", "btn_ComRead"),
        Hint("lang_H_lv_Dev", "lv_Dev"),
        Hint("lang_lbl_H_UserMACAllF", "lbl_UserMAC"),
        Hint("lang_Hint_ModuleWork", "cbb_ModuleWork"),
        Hint("lang_Hint_ModuleIP", "edt_ModuleIP"),
        Hint("lang_Hint_Mask", "edt_Mask"),
        Hint("lang_Hint_Gateway", "edt_Gateway"),
        Hint("lang_Hint_BaudRate", "cbb_BaudRate"),
        Hint("lang_Hint_PDS", "cbb_P"),
        Hint("lang_Hint_PDS", "cbb_D"),
        Hint("lang_Hint_PDS", "cbb_S"),
        Hint("lang_Hint_ModulePort", "edt_ModulePort"),
        Hint("lang_Hint_DeIP", "edt_DeIP"),
        Hint("lang_Hint_DePort", "edt_DePort"),
        Hint("lang_Hint_ID", "edt_ID"),
        Hint("lang_Hint_ComF5", "cbb_SelectCom"),
        Hint("lang_Hint_RS485", "chk_RS485"),
        Hint("lang_Hint_RS485", "rzchckbx_RS485"),
        Hint("lang_Hint_RS422", "chk_RS422"),
        Hint("lang_Hint_RS422", "rzchckbx_RS422"),
        Hint("lang_Hint_Reset", "chk_Reset"),
        Hint("lang_Hint_Reset", "rzchckbx_Reset"),
        Hint("lang_Hint_Index", "chk_Index"),
        Hint("lang_Hint_Index", "rzchckbx_Index"),
        Hint("lang_Hint_Link", "chk_Link"),
        Hint("lang_Hint_Link", "rzchckbx_Link"),
        Hint("lang_Hint_RFC2217", "chk_RFC2217"),
        Hint("lang_Hint_RFC2217", "rzchckbx_RFC2217"),
        Hint("lang_lbl_H_LocationURLPort", "edt_LocationURLPort"),
        Hint("lang_lbl_H_LocationURLPort", "edt_LocationURLPortZ3"),
        Hint("lang_lbl_H_HTTPServerPort", "edt_HTTPServerPort"),
        Hint("lang_lbl_H_HTTPServerPort", "edt_HTTPServerPortZ3"),
        Hint("lang_lbl_H_Id", "edt_Id3"),
        Hint("lang_lbl_H_Id", "edt_Id3Z3"),
        Hint("lang_lbl_H_IdType", "edt_IdType"),
        Hint("lang_lbl_H_IdType", "edt_IdTypeZ3"),
        Hint("lang_lbl_H_username", "edt_username"),
        Hint("lang_lbl_H_username", "edt_usernameZ3"),
        Hint("lang_lbl_H_password", "edt_password"),
        Hint("lang_lbl_H_password", "edt_passwordZ3"),
        Hint("lang_lbl_H_ModName", "edt_ModName"),
        Hint("lang_lbl_H_ModName", "edt_ModNameZ3"),
        Hint("lang_lbl_H_UserMAC", "edt_UserMAC"),
        Hint("lang_lbl_H_UserMAC", "edt_UserMACZ3"),
        Hint("lang_lbl_H_AddrType", "cbb_AddrType"),
        Hint("lang_lbl_H_AddrType", "cbb_AddrTypeZ3"),
        Hint("lang_lbl_H_StaticIP", "edt_StaticIP"),
        Hint("lang_lbl_H_StaticIP", "edt_StaticIPZ3"),
        Hint("lang_lbl_H_SubnetMask", "edt_SubnetMask"),
        Hint("lang_lbl_H_SubnetMask", "edt_SubnetMaskZ3"),
        Hint("lang_lbl_H_GatewayIP", "edt_GatewayIP"),
        Hint("lang_lbl_H_GatewayIP", "edt_GatewayIPZ3"),
        Hint("lang_lbl_H_BaudRate", "cbb_BaudRate0"),
        Hint("lang_lbl_H_BaudRate", "cbb_BaudRate0Z3"),
        Hint("lang_lbl_H_PDS", "cbb_P0"),
        Hint("lang_lbl_H_PDS", "cbb_D0"),
        Hint("lang_lbl_H_PDS", "cbb_S0"),
        Hint("lang_lbl_H_PDS", "cbb_P0Z3"),
        Hint("lang_lbl_H_PDS", "cbb_D0Z3"),
        Hint("lang_lbl_H_PDS", "cbb_S0Z3"),
        Hint("lang_lbl_H_FlowControl", "cbb_FlowControl0"),
        Hint("lang_lbl_H_FlowControl", "cbb_FlowControl0Z3"),
        Hint("lang_lbl_H_LocalPort", "edt_LocalPort0"),
        Hint("lang_lbl_H_LocalPort", "edt_LocalPort0Z3"),
        Hint("lang_lbl_H_RemotePort", "edt_RemotePort0"),
        Hint("lang_lbl_H_RemotePort", "edt_RemotePort0Z3"),
        Hint("lang_lbl_H_WorkMode", "cbb_WorkMode0"),
        Hint("lang_lbl_H_WorkMode", "cbb_WorkMode0Z3"),
        Hint("lang_lbl_H_TCPSvrCount", "cbb_TCPSvrCount0"),
        Hint("lang_lbl_H_TCPSvrCount", "cbb_TCPSvrCount0Z3"),
        Hint("lang_lbl_H_TCPStyle", "cbb_TCPStyle0"),
        Hint("lang_lbl_H_TCPStyle", "cbb_TCPStyle0Z3"),
        Hint("lang_lbl_H_ModbusTCP", "cbb_ModbusTCP0"),
        Hint("lang_lbl_H_ModbusTCP", "cbb_ModbusTCP0Z3"),
        Hint("lang_lbl_H_RemoteIP", "edt_RemoteIP0"),
        Hint("lang_lbl_H_RemoteIP", "edt_RemoteIP0Z3"),
        Hint("lang_lbl_H_UARTTime", "edt_UARTTime0"),
        Hint("lang_lbl_H_UARTTime", "edt_UARTTime0Z3"),
        Hint("lang_lbl_H_UARTLength", "edt_UARTLength0"),
        Hint("lang_lbl_H_UARTLength", "edt_UARTLength0Z3"),
        Hint("lang_chk_H_RFC2217", "chk_RFC22170"),
        Hint("lang_chk_H_RFC2217", "chk_RFC22170Z3"),
    };
}

// About window. The first rule sets the title and lbl_SoftName shows the program file's name with
// no row. Every other label and the button take one row each. Control names need not match their
// keys: btn_About_Yes takes lang_About_OK.
std::vector<TextRule> MakeAboutRules() {
    return {
        Cap("lang_About_Title", ""),
        Of(TextKind::ProgramName, "lbl_SoftName"),
        Cap("lang_About_Version", "lbl_About_version"),
        Cap("lang_About_Description", "lbl_Aboutl_Description"),
        Cap("lang_About_Contact", "lbl_About_Contact"),
        Cap("lang_About_Website", "lbl_About_Website"),
        Cap("lang_About_Tel", "lbl_About_Tel"),
        Cap("lang_About_Email", "lbl_About_Email"),
        Cap("lang_About_SettingsDir", "lbl_About_SettingsDir"),
        Cap("lang_About_OK", "btn_About_Yes"),
    };
}

// Password window: title, the two buttons, and one length hint shared by the user name and
// password edits.
std::vector<TextRule> MakePswdRules() {
    return {
        Cap("lang_Log_Title", ""),
        Cap("lang_Log_OK", "btn_OK"),
        Cap("lang_Log_Cancel", "btn_Cancel"),
        Hint("lang_Hint_LoginLength", "edt_UsrName"),
        Hint("lang_Hint_LoginLength", "edt_Paswd"),
    };
}

// Upgrade window. The Relookup rule needs no key because it finds its row from the caption
// lbl_Info shows at that moment, so it follows whatever status was last put there.
std::vector<TextRule> MakeUpgradeRules() {
    return {
        Cap("lang_Upgrade_Title", ""),
        Cap("lang_Upgrade_grpClnt", "grp1"),
        Cap("lang_Upgrade_grpFileName", "grp2"),
        Cap("lang_Upgrade_btnProgram", "btn_Program"),
        Cap("lang_Upgrade_btnExit", "btn_Exit"),
        Cap("lang_Upgrade_lblClientIP", "lbl_IP"),
        Cap("lang_Upgrade_lblClientMAC", "lbl_MAC"),
        // A status message shown there comes back in the new language.
        Of(TextKind::Relookup, "lbl_Info"),
    };
}

} // namespace

// Built on first call. The language guarantees the initialisation runs once even if first calls
// happen concurrently. The returned reference stays valid for the rest of the program, and the
// rules point only at literals with static storage.
const std::vector<TextRule>& MainTextRules() {
    static const std::vector<TextRule> rules = MakeMainRules();
    return rules;
}

// Each accessor keeps its own static, so a window's list is built only when that window first asks
// for it.
const std::vector<TextRule>& AboutTextRules() {
    static const std::vector<TextRule> rules = MakeAboutRules();
    return rules;
}

// Same build-once pattern; the password rules are independent of the other lists.
const std::vector<TextRule>& PswdTextRules() {
    static const std::vector<TextRule> rules = MakePswdRules();
    return rules;
}

// Same build-once pattern for the upgrade window's rules.
const std::vector<TextRule>& UpgradeTextRules() {
    static const std::vector<TextRule> rules = MakeUpgradeRules();
    return rules;
}
