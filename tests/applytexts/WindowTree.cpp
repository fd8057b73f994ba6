/*
 * Builds a widget tree from the text rules, so that each name a rule gives becomes an object with
 * that object name and a design-time text, and then reads back what a rule's target shows. Builder
 * first groups the menu-item rules by parent and builds each top menu, nesting submenus and
 * marking gaps with separators. It then makes one control for each remaining name, picking the
 * control type from the kinds of rule that name it. Made records every name already built, so a
 * name shared by several rules, or already built as a menu entry, gives exactly one object.
 * ShownText finds the target by object name and reads its text through the interface that matches
 * the rule's kind.
 */
#include "WindowTree.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>

namespace {

// Rule names arrive as C strings and are read as Latin-1.
QString Name(const char* text) {
    return QString::fromLatin1(text);
}

// Case-insensitive substring test: the name is lowercased, then checked against each part as
// given, so parts must be written in lowercase; for example "ChkAuto" matches "chk".
bool Has(const QString& name, std::initializer_list<const char*> parts) {
    const QString lower = name.toLower();
    return std::any_of(parts.begin(), parts.end(),
                       [&lower](const char* part) { return lower.contains(QLatin1String(part)); });
}

// The tests run in order, so a name containing both "grp" and "chk" becomes a group box. Only
// "btn" is a case-sensitive prefix test. Any other name falls back to a label.
QWidget* CaptionControl(const QString& name, QWidget* parent) {
    if (Has(name, {"grp", "groupbox"}))
        return new QGroupBox(DesignText(name), parent);
    if (Has(name, {"chk", "checkbox", "chckbx"}))
        return new QCheckBox(DesignText(name), parent);
    if (name.startsWith(QLatin1String("btn")))
        return new QPushButton(DesignText(name), parent);
    return new QLabel(DesignText(name), parent);
}

// For names whose only rules are hints, only check boxes and buttons get a design text. Combo
// boxes and line edits start empty.
QWidget* HintOnlyControl(const QString& name, QWidget* parent) {
    if (Has(name, {"cbb", "combobox"}))
        return new QComboBox(parent);
    if (Has(name, {"chk", "checkbox", "chckbx"}))
        return new QCheckBox(DesignText(name), parent);
    if (name.startsWith(QLatin1String("btn")))
        return new QPushButton(DesignText(name), parent);
    return new QLineEdit(parent);
}

// The first titled headers come from "lv_Dev" whatever the control's name, followed by the two
// fixed columns. For example, titled = 3 gives five columns, with "Flag" at 3 and "IpIndex" at 4.
QWidget* DeviceList(DeviceListKind kind, int titled, QWidget* parent) {
    QStringList titles;
    for (int i = 0; i < titled; ++i)
        titles << DesignItem(QStringLiteral("lv_Dev"), i);
    titles << QStringLiteral("Flag") << QStringLiteral("IpIndex");
    switch (kind) {
    case DeviceListKind::Tree: {
        auto* tree = new QTreeWidget(parent);
        tree->setHeaderLabels(titles);
        return tree;
    }
    case DeviceListKind::Table: {
        // A table holds header items only where some were set: here the hidden columns.
        auto* table = new QTableWidget(0, static_cast<int>(titles.size()), parent);
        // Header items are set only from column titled onward.
        for (int i = titled; i < titles.size(); ++i)
            table->setHorizontalHeaderItem(i, new QTableWidgetItem(titles[i]));
        return table;
    }
    case DeviceListKind::View: {
        auto* view = new QTableView(parent);
        auto* model = new QStandardItemModel(0, static_cast<int>(titles.size()), view);
        model->setHorizontalHeaderLabels(titles);
        view->setModel(model);
        return view;
    }
    }
    // Reached only for a value outside the three enumerators.
    return nullptr;
}

// One menu-item rule: its slot in the parent menu and the item's object name.
struct MenuEntry {
    int Position;
    QString Name;
};

// Root owns the whole tree through Qt parenting. Tabs, Controls and every control and menu built
// here are descendants of Root, so they are freed when Root is freed.
class Builder {
public:
    Builder(const std::vector<TextRule>& rules, DeviceListKind deviceList)
        : Rules(rules), ListKind(deviceList), Root(std::make_unique<QWidget>()) {
        // Controls sit on a tab page, as most of the main window's do.
        Tabs = new QTabWidget(Root.get());
        // Created without a parent; addTab reparents it into the tab widget.
        Controls = new QWidget;
        Tabs->addTab(Controls, QStringLiteral("controls"));
    }

    // Menus come first, so their items land in Made and Make then skips them. A top name that is
    // also an item of another menu is skipped here, because FillMenu builds it as a submenu. Root
    // is moved out, so Build runs once per Builder.
    std::unique_ptr<QWidget> Build() {
        CollectMenus();
        for (const QString& top : MenuNames) {
            if (!Items.contains(top))
                FillMenu(TopMenu(top), top);
        }
        for (const TextRule& rule : Rules)
            Make(Name(rule.Control));
        return std::move(Root);
    }

private:
    // MenuNames keeps parents in the order they are first seen. Entries holds each parent's items.
    // Items holds every name that appears as a menu item.
    void CollectMenus() {
        for (const TextRule& rule : Rules) {
            if (rule.Kind != TextKind::MenuItem)
                continue;
            const QString parent = Name(rule.Parent);
            if (!MenuNames.contains(parent))
                MenuNames.append(parent);
            Entries[parent].append({rule.Index, Name(rule.Control)});
            Items.insert(Name(rule.Control));
        }
    }

    // "mm1" becomes the menu bar; any other top name becomes a standalone QMenu under Root.
    QWidget* TopMenu(const QString& name) {
        QWidget* menu = name == QLatin1String("mm1") ? static_cast<QWidget*>(new QMenuBar(Root.get()))
                                                     : new QMenu(DesignText(name), Root.get());
        menu->setObjectName(name);
        return menu;
    }

    // Entries are sorted by Position, and each unfilled slot before an entry gets a separator. For
    // example, positions 0, 1 and 3 give item, item, separator, item. An entry that is itself a
    // parent in Entries becomes a submenu and is filled recursively.
    void FillMenu(QWidget* menu, const QString& name) {
        Made.insert(name);
        QList<MenuEntry> entries = Entries.value(name);
        std::sort(entries.begin(), entries.end(),
                  [](const MenuEntry& a, const MenuEntry& b) { return a.Position < b.Position; });
        int position = 0;
        for (const MenuEntry& entry : entries) {
            for (; position < entry.Position; ++position) {
                auto* separator = new QAction(menu);
                separator->setSeparator(true);
                menu->addAction(separator);
            }
            if (Entries.contains(entry.Name)) {
                auto* sub = new QMenu(DesignText(entry.Name), menu);
                sub->setObjectName(entry.Name);
                menu->addAction(sub->menuAction());
                FillMenu(sub, entry.Name);
            } else {
                auto* action = new QAction(DesignText(entry.Name), menu);
                action->setObjectName(entry.Name);
                menu->addAction(action);
                Made.insert(entry.Name);
            }
            // Moves past the slot just filled. With a duplicate position, the second entry
            // therefore adds no separator.
            ++position;
        }
    }

    // Returns the distinct kinds of all rules naming this control, in first-seen order.
    QList<TextKind> KindsFor(const QString& name) const {
        QList<TextKind> kinds;
        for (const TextRule& rule : Rules) {
            if (Name(rule.Control) == name)
                if (!kinds.contains(rule.Kind))
                    kinds.append(rule.Kind);
        }
        return kinds;
    }

    // Returns -1 when no rule names the control.
    int HighestIndex(const QString& name) const {
        int highest = -1;
        for (const TextRule& rule : Rules) {
            if (Name(rule.Control) == name)
                highest = std::max(highest, rule.Index);
        }
        return highest;
    }

    // An empty name means the rule targets the root window, so nothing is built for it. The chosen
    // type follows this precedence: list item, column title, edit label, tab-page prefix, hint
    // only, then caption.
    void Make(const QString& name) {
        if (name.isEmpty() || Made.contains(name))
            return;
        Made.insert(name);
        const QList<TextKind> kinds = KindsFor(name);
        QWidget* parent = Controls;
        QWidget* control = nullptr;
        if (kinds.contains(TextKind::ListItem)) {
            auto* list = new QComboBox(parent);
            // The bound is inclusive, which adds one item more than the rules name. A highest
            // index of 2 gives items 0 to 3.
            for (int i = 0; i <= HighestIndex(name) + 1; ++i)
                list->addItem(DesignItem(name, i));
            control = list;
        } else if (kinds.contains(TextKind::ColumnTitle)) {
            control = DeviceList(ListKind, HighestIndex(name) + 1, parent);
        } else if (kinds.contains(TextKind::EditLabel)) {
            control = new QLineEdit(parent);
            // The label gets no object name; ShownText finds it through its buddy instead.
            auto* label = new QLabel(DesignText(name), parent);
            label->setBuddy(control);
        } else if (name.startsWith(QLatin1String("rztbsht_"))) {
            // Starts without a parent; addTab reparents it. CaptionShown then reads its tab text.
            control = new QWidget;
            Tabs->addTab(control, DesignText(name));
        } else if (kinds.contains(TextKind::Hint) && kinds.size() == 1) {
            control = HintOnlyControl(name, parent);
        } else {
            control = CaptionControl(name, parent);
        }
        // This object name is what findChild in ShownText looks up.
        control->setObjectName(name);
    }

    // Held by reference, so the rule vector must outlive the Builder.
    const std::vector<TextRule>& Rules;
    DeviceListKind ListKind;
    std::unique_ptr<QWidget> Root;
    QTabWidget* Tabs = nullptr;
    QWidget* Controls = nullptr;
    QStringList MenuNames;
    QMap<QString, QList<MenuEntry>> Entries;
    QSet<QString> Items;
    QSet<QString> Made;
};

// A tab page's parent is the tab widget's internal stack, and that stack's parent is the
// QTabWidget itself; indexOf then confirms the page belongs to it. The group-box test comes before
// the label and button tests, and check boxes and push buttons are read as QAbstractButton.
QString CaptionShown(QWidget* root, QObject* target) {
    if (target == root)
        return root->windowTitle();
    if (auto* widget = qobject_cast<QWidget*>(target)) {
        auto* tabs = widget->parentWidget()
                         ? qobject_cast<QTabWidget*>(widget->parentWidget()->parentWidget())
                         : nullptr;
        if (tabs && tabs->indexOf(widget) >= 0)
            return tabs->tabText(tabs->indexOf(widget));
    }
    if (auto* menu = qobject_cast<QMenu*>(target))
        return menu->title();
    if (auto* action = qobject_cast<QAction*>(target))
        return action->text();
    if (auto* box = qobject_cast<QGroupBox*>(target))
        return box->title();
    if (auto* label = qobject_cast<QLabel*>(target))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(target))
        return button->text();
    return QStringLiteral("<no caption>");
}

} // namespace

// For example, "btnOk" gives "design:btnOk".
QString DesignText(const QString& name) {
    return QStringLiteral("design:") + name;
}

// For example, ("lv_Dev", 2) gives "design:lv_Dev:2".
QString DesignItem(const QString& name, int index) {
    return QStringLiteral("design:%1:%2").arg(name).arg(index);
}

std::unique_ptr<QWidget> BuildWindow(const std::vector<TextRule>& rules, DeviceListKind deviceList) {
    // The temporary Builder is destroyed at the end of this statement, after Root has been moved
    // out of it.
    std::unique_ptr<QWidget> window = Builder(rules, deviceList).Build();
    window->setWindowTitle(DesignText(QStringLiteral("window")));
    return window;
}

QString ShownText(QWidget* root, const TextRule& rule) {
    const QString name = Name(rule.Control);
    // findChild searches recursively by object name and returns the first match it finds.
    QObject* target = name.isEmpty() ? root : root->findChild<QObject*>(name);
    if (!target)
        return QStringLiteral("<missing>");
    switch (rule.Kind) {
    case TextKind::Caption:
    case TextKind::MenuItem:
    case TextKind::ProgramName:
    case TextKind::Relookup:
        return CaptionShown(root, target);
    case TextKind::EditLabel:
        // An edit label is found by matching its buddy against the target.
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->buddy() == target)
                return label->text();
        }
        return QStringLiteral("<no label>");
    case TextKind::Hint:
        if (auto* action = qobject_cast<QAction*>(target))
            return action->toolTip();
        return qobject_cast<QWidget*>(target)->toolTip();
    case TextKind::ListItem:
        return qobject_cast<QComboBox*>(target)->itemText(rule.Index);
    case TextKind::ColumnTitle:
        return qobject_cast<QAbstractItemView*>(target)
            ->model()
            ->headerData(rule.Index, Qt::Horizontal)
            .toString();
    case TextKind::ApplicationName:
        return QGuiApplication::applicationDisplayName();
    case TextKind::WordWrap:
        // Objects without a wordWrap property give an invalid value, which converts to false and
        // reports "no wrap".
        return target->property("wordWrap").toBool() ? QStringLiteral("wraps") : QStringLiteral("no wrap");
    }
    // Reached only for a kind outside the enumerators.
    return QString();
}
