// Puts the language table's texts into the controls of the four windows, in the
// current language, following the rules of TextTables.h. A control the window
// lacks is skipped; MissingTargets says which ones a window lacks.
#pragma once

#include "TextTables.h"

#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

// Each runs when its window is created and again, in this order, after every language switch.
void ApplyMainTexts(QWidget* mainWindow);
void ApplyAboutTexts(QWidget* about);
void ApplyPswdTexts(QWidget* pswd);
void ApplyUpgradeTexts(QWidget* upgrade);

void ApplyTextRules(QWidget* root, const std::vector<TextRule>& rules);

// The program file's name without its extension: the main window's caption and
// the application title, so a renamed copy shows its own name.
QString ProgramName();

// Every objectName the rules expect, menus included, each once, in rule order.
QStringList ExpectedNames(const std::vector<TextRule>& rules);

// What keeps rules from landing under root, one line each, in rule order: a bare
// objectName when nothing reachable carries it, otherwise the name followed by the
// problem in parentheses, e.g. "cbb_AddrType (no item 1)",
// "mni_OpenWeb (not at position 2 of pm_NetDev)", "LabeledEdit1 (no label has it as buddy)".
// Empty when every rule finds its place.
QStringList MissingTargets(QWidget* root, const std::vector<TextRule>& rules);
