// Which language rows the four windows show where, as data. Each rule names a
// control by its objectName and says which of its texts the row fills; the
// windows are free in how they nest their controls.
//
// What the windows do so that every rule finds its control:
// - Every named control, menu and action is reachable from the window: an object
//   child of it, an action of a reachable widget, or the menu of a reachable action.
// - The main window's menu bar is a QMenuBar named "mm1". Its entries mni_File,
//   mni_Lang and mni_Help are QMenus (or the QActions that open them); their items
//   are QActions. Menu rules carry the position the item has in its menu, counting
//   separators and hidden items. mni_File holds, in order: mni_Pswd, separator,
//   mni_Export, mni_Import, separator, mni_Exit. Pop-up menu pm_NetDev is a QMenu whose actions are,
//   in order: mniReadTheParam, separator, mni_OpenWeb, mni_Restart, mni_FirmwareUp,
//   mni_Reset, separator, mni_CopyTheMac, mni_CopeAllMac.
// - A labelled edit (LabeledEdit1, LabeledEditShortTime) is the edit itself; its label
//   is the QLabel whose buddy() is that edit.
// - A tab page is the page widget inside its QTabWidget; its caption is the tab's text.
// - The device list lv_Dev is a QTreeWidget, a QTableWidget or another item view
//   whose model takes horizontal header data; it has all six columns.
// - Check boxes have no word wrap of their own: a check box class that can wrap
//   declares a "wordWrap" property, which the word-wrap rule sets.
#pragma once

#include <vector>

enum class TextKind {
    Caption,         // label, button or action text; group box or menu title; tab text;
                     // the window title when the rule names no control
    EditLabel,       // caption of every QLabel whose buddy is the named edit
    Hint,            // toolTip
    ListItem,        // item Index of a combo box; its selection is kept
    ColumnTitle,     // header text of column Index of an item view
    MenuItem,        // caption of an entry that sits at position Index of menu Parent
    ProgramName,     // caption = the program file's name without extension, no row
    ApplicationName, // application display name = the program file's name
    Relookup,        // caption = the row found by the caption's own text; empty stays empty
    WordWrap,        // switches the control to word wrap
};

struct TextRule {
    TextKind Kind;
    const char* Key;     // language key, looked up as written; nullptr for kinds without one
    const char* Control; // objectName; "" for the window itself
    int Index;           // list item, column or menu position; -1 otherwise
    const char* Parent;  // the menu of a MenuItem; "" otherwise
    bool Star;           // caption gets StarSuffix appended
};

// Marks the address fields that usually need setting; the base group's caption explains it.
extern const char* const StarSuffix;

const std::vector<TextRule>& MainTextRules();
const std::vector<TextRule>& AboutTextRules();
const std::vector<TextRule>& PswdTextRules();
const std::vector<TextRule>& UpgradeTextRules();
