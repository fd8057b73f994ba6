// Stand-in windows made from the text rules themselves, so they follow every
// change of the rules: each name a rule expects carries the kind of control
// that rule fills, with a recognisable design-time text.
#pragma once

#include "TextTables.h"

#include <QString>

#include <memory>
#include <vector>

class QWidget;

enum class DeviceListKind { Tree, Table, View };

// Controls start with DesignText(name); lists with DesignItem(name, i); the device
// list's columns after the titled ones are "Flag" and "IpIndex"; gaps in a menu are
// separators; each list has one item more than its rules name.
std::unique_ptr<QWidget> BuildWindow(const std::vector<TextRule>& rules,
                                     DeviceListKind deviceList = DeviceListKind::Tree);

QString DesignText(const QString& name);
QString DesignItem(const QString& name, int index);

// The text the rule's target shows, read through the control's own typed interface.
QString ShownText(QWidget* root, const TextRule& rule);
