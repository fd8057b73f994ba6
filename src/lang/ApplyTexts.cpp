/*
 * Builds an index of every object a window can reach, keyed by objectName, then applies each text
 * rule to the objects carrying its Control name. The looked-up text goes wherever that kind of
 * object shows it: window title, tab text, title or text property, buddy labels, tooltip, combo
 * item or column header. A tab page's caption is always resolved through its QTabWidget before any
 * property is tried. Problem mirrors Apply case by case to say why a rule could not land, and
 * MissingTargets gathers those reasons along with names the index lacks. The index is rebuilt on
 * every call, so it reflects the window as it stands at that moment.
 */
#include "ApplyTexts.h"

#include "AppLang.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

namespace {

// Every object a window can reach, by objectName. Menus and actions need not be
// object children of the window: a menu bar holds menus, a menu holds actions.
class ObjectIndex {
public:
    // Breadth-first walk from root. seen keeps an object that is reachable along several paths,
    // for example as a child and as an action, from being listed or walked twice.
    explicit ObjectIndex(QWidget* root) {
        QList<QObject*> pending{root};
        QSet<QObject*> seen{root};
        auto visit = [&](QObject* object) {
            if (object && !seen.contains(object)) {
                seen.insert(object);
                pending.append(object);
            }
        };
        while (!pending.isEmpty()) {
            QObject* object = pending.takeFirst();
            All.append(object);
            // Unnamed objects still go into All, so LabelsFor also finds labels that have no name.
            if (!object->objectName().isEmpty())
                ByName[object->objectName()].append(object);
            for (QObject* child : object->children())
                visit(child);
            if (auto* widget = qobject_cast<QWidget*>(object)) {
                for (QAction* action : widget->actions())
                    visit(action);
            }
            // A menu opened by an action need not be an object child of the window, so it is
            // reached through that action.
            if (auto* action = qobject_cast<QAction*>(object))
                visit(action->menu<QMenu*>());
        }
    }

    // Several objects may share a name and each one becomes a target; an unknown name yields an
    // empty list.
    QList<QObject*> Named(const QString& name) const { return ByName.value(name); }

    // Scans every reachable object for each call, so the cost grows with the number of EditLabel
    // rules times the number of objects.
    QList<QLabel*> LabelsFor(const QObject* edit) const {
        QList<QLabel*> labels;
        for (QObject* object : All) {
            auto* label = qobject_cast<QLabel*>(object);
            if (label && label->buddy() == edit)
                labels.append(label);
        }
        return labels;
    }

private:
    QList<QObject*> All;
    QHash<QString, QList<QObject*>> ByName;
};

// Only the nearest QTabWidget ancestor is consulted. A widget placed inside a tab page is not
// itself a tab, so indexOf returns -1 and nullptr comes back without searching any higher.
QTabWidget* TabsHolding(QWidget* page) {
    for (QWidget* up = page->parentWidget(); up; up = up->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(up))
            return tabs->indexOf(page) >= 0 ? tabs : nullptr;
    }
    return nullptr;
}

bool HasProperty(const QObject* object, const char* name) {
    return object->metaObject()->indexOfProperty(name) >= 0;
}

// The property that shows an object's caption, by kind; a tab page is handled apart.
const char* CaptionProperty(const QObject* object) {
    // Menus and group boxes show their caption in title, so they are checked before the generic
    // text property.
    if (qobject_cast<const QMenu*>(object) || qobject_cast<const QGroupBox*>(object))
        return "title";
    // Any object declaring text takes it, including labels, buttons and actions. Otherwise
    // nullptr, so the object takes no caption unless it is a tab page.
    if (HasProperty(object, "text"))
        return "text";
    return nullptr;
}

bool TakesCaption(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    return (widget && TabsHolding(widget)) || CaptionProperty(object);
}

// Reads the caption as currently shown, which is what Relookup translates.
QString CaptionOf(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        if (QTabWidget* tabs = TabsHolding(widget))
            return tabs->tabText(tabs->indexOf(widget));
    }
    const char* property = CaptionProperty(object);
    return property ? object->property(property).toString() : QString();
}

void SetCaption(QObject* object, const QString& text) {
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        if (QTabWidget* tabs = TabsHolding(widget)) {
            // The page widget shows no caption of its own, so the text goes onto its tab.
            tabs->setTabText(tabs->indexOf(widget), text);
            return;
        }
    }
    if (const char* property = CaptionProperty(object))
        object->setProperty(property, text);
}

// The action that stands for an entry in its menu: a submenu is listed by its menu action.
QAction* EntryAction(QObject* entry) {
    // A parent menu's actions() list holds the submenu's menuAction, not the QMenu itself, so
    // positions are compared through that action.
    if (auto* menu = qobject_cast<QMenu*>(entry))
        return menu->menuAction();
    return qobject_cast<QAction*>(entry);
}

// A menu bar or QMenu lists its entries as widget actions. A parent given as an action lists the
// entries of the submenu it opens. Anything else has no entries, so no position can match.
QList<QAction*> MenuActions(QObject* menu) {
    if (auto* widget = qobject_cast<QWidget*>(menu))
        return widget->actions();
    if (auto* action = qobject_cast<QAction*>(menu)) {
        if (auto* opened = action->menu<QMenu*>())
            return opened->actions();
    }
    return {};
}

// -1 marks an object that is not an item view at all, which keeps it apart from a view with no
// columns. A plain item view without a model counts as 0 columns.
int ColumnCount(QObject* view) {
    if (auto* tree = qobject_cast<QTreeWidget*>(view))
        return tree->columnCount();
    if (auto* table = qobject_cast<QTableWidget*>(view))
        return table->columnCount();
    if (auto* other = qobject_cast<QAbstractItemView*>(view))
        return other->model() ? other->model()->columnCount() : 0;
    return -1;
}

void SetColumnTitle(QObject* view, int column, const QString& text) {
    // Any column at or past the count is dropped silently. Because a view without a model counted
    // 0, this also keeps the last branch from reaching a null model.
    if (column >= ColumnCount(view))
        return;
    if (auto* tree = qobject_cast<QTreeWidget*>(view)) {
        tree->headerItem()->setText(column, text);
    } else if (auto* table = qobject_cast<QTableWidget*>(view)) {
        // A table holds no header item until one is set.
        if (QTableWidgetItem* item = table->horizontalHeaderItem(column))
            item->setText(text);
        else
            table->setHorizontalHeaderItem(column, new QTableWidgetItem(text));
    } else if (auto* other = qobject_cast<QAbstractItemView*>(view)) {
        other->model()->setHeaderData(column, Qt::Horizontal, text);
    }
}

void SetListItem(QObject* object, int index, const QString& text) {
    auto* list = qobject_cast<QComboBox*>(object);
    if (!list || index >= list->count())
        return;
    // Replacing texts is no choice of the user's, so no change handler hears of it.
    const QSignalBlocker quiet(list);
    // The selection is taken before and restored after the text change, so the chosen item stays
    // chosen.
    const int selected = list->currentIndex();
    list->setItemText(index, text);
    list->setCurrentIndex(selected);
}

QString RuleText(const TextRule& rule) {
    // The star suffix is added after the lookup, so the table row holds the text without it.
    QString text = LangText(QString::fromLatin1(rule.Key));
    if (rule.Star)
        text += QString::fromUtf8(StarSuffix);
    return text;
}

// Feeds the caption already shown back through LangText, which matches it as a name or as a text
// in either language; a caption set in one language thus comes back in the current one, and a text
// no row holds stays unchanged.
QString Relookup(const QString& shown) {
    // An empty line would match a row with an empty text and show that row's other language.
    return shown.isEmpty() ? shown : LangText(shown);
}

void Apply(QWidget* root, const ObjectIndex& index, const TextRule& rule) {
    const QString name = QString::fromLatin1(rule.Control);
    // An empty Control aims the rule at the root window itself. A name no object carries gives no
    // targets, so the rule is skipped without notice.
    const QList<QObject*> targets = name.isEmpty() ? QList<QObject*>{root} : index.Named(name);
    for (QObject* target : targets) {
        switch (rule.Kind) {
        case TextKind::Caption:
        case TextKind::MenuItem:
            // The root's caption is its window title rather than a text property.
            if (target == root)
                root->setWindowTitle(RuleText(rule));
            else
                SetCaption(target, RuleText(rule));
            break;
        case TextKind::EditLabel:
            // The text goes to each label that names the target as buddy, not to the edit itself;
            // with no such label nothing changes.
            for (QLabel* label : index.LabelsFor(target))
                label->setText(RuleText(rule));
            break;
        case TextKind::Hint:
            // Set by name so any object declaring toolTip takes it. On an object without that
            // property, setProperty adds a dynamic one instead, which Problem reports as takes no
            // hint.
            target->setProperty("toolTip", RuleText(rule));
            break;
        case TextKind::ListItem:
            SetListItem(target, rule.Index, RuleText(rule));
            break;
        case TextKind::ColumnTitle:
            SetColumnTitle(target, rule.Index, RuleText(rule));
            break;
        case TextKind::ProgramName:
            // The rule's key is not used here; the program file's own name is shown instead.
            if (target == root)
                root->setWindowTitle(ProgramName());
            else
                SetCaption(target, ProgramName());
            break;
        case TextKind::ApplicationName:
            // Affects the whole application and ignores the target, so it runs again for each
            // matching target.
            QGuiApplication::setApplicationDisplayName(ProgramName());
            break;
        case TextKind::Relookup:
            if (target == root)
                root->setWindowTitle(Relookup(root->windowTitle()));
            else
                SetCaption(target, Relookup(CaptionOf(target)));
            break;
        case TextKind::WordWrap:
            // A QLabel has this property; a check box class that wraps declares it.
            target->setProperty("wordWrap", true);
            break;
        }
    }
}

// Why the rule cannot land on target; empty when it can.
QString Problem(const ObjectIndex& index, const TextRule& rule, QObject* target) {
    // Each case checks what the matching case of Apply needs, so a rule that Apply would quietly
    // skip gets a reason here.
    switch (rule.Kind) {
    case TextKind::Caption:
    case TextKind::ProgramName:
    case TextKind::Relookup:
        // Relookup and ProgramName write a caption exactly as Caption does, so they need the same
        // thing.
        return TakesCaption(target) ? QString() : QStringLiteral("takes no caption");
    case TextKind::EditLabel:
        return index.LabelsFor(target).isEmpty() ? QStringLiteral("no label has it as buddy") : QString();
    case TextKind::Hint:
        return HasProperty(target, "toolTip") ? QString() : QStringLiteral("takes no hint");
    case TextKind::ListItem: {
        auto* list = qobject_cast<QComboBox*>(target);
        if (!list)
            return QStringLiteral("not a list");
        // A combo box with two items and Index 2 gives "no item 2".
        return rule.Index < list->count() ? QString() : QStringLiteral("no item %1").arg(rule.Index);
    }
    case TextKind::ColumnTitle: {
        const int columns = ColumnCount(target);
        if (columns < 0)
            return QStringLiteral("not an item view");
        return rule.Index < columns ? QString() : QStringLiteral("no column %1").arg(rule.Index);
    }
    case TextKind::MenuItem: {
        // MenuItem writes a caption like Caption, and must also sit at position Index of some menu
        // named Parent.
        if (!TakesCaption(target))
            return QStringLiteral("takes no caption");
        const QList<QObject*> menus = index.Named(QString::fromLatin1(rule.Parent));
        if (menus.isEmpty())
            return QString(); // the missing menu is reported by its own name
        QAction* entry = EntryAction(target);
        for (QObject* menu : menus) {
            const QList<QAction*> actions = MenuActions(menu);
            // Any of several menus sharing the Parent name may hold the entry. Positions count
            // from 0, and separators occupy positions because they are actions too.
            if (entry && rule.Index < actions.size() && actions[rule.Index] == entry)
                return QString();
        }
        return QStringLiteral("not at position %1 of %2")
            .arg(rule.Index)
            .arg(QString::fromLatin1(rule.Parent));
    }
    case TextKind::ApplicationName:
    case TextKind::WordWrap:
        // WordWrap only sets a property and ApplicationName needs no target, so neither kind can
        // fail here.
        return QString();
    }
    // Reached only for a Kind value outside the enumerators listed above.
    return QString();
}

} // namespace

QString ProgramName() {
    // completeBaseName drops only the last suffix, so a program file named net.tool.exe gives
    // "net.tool".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void ApplyTextRules(QWidget* root, const std::vector<TextRule>& rules) {
    if (!root)
        return;
    // One index serves every rule in the list, so all of them see the objects as they stood when
    // the call began.
    const ObjectIndex index(root);
    for (const TextRule& rule : rules)
        Apply(root, index, rule);
}

void ApplyMainTexts(QWidget* mainWindow) {
    ApplyTextRules(mainWindow, MainTextRules());
}

void ApplyAboutTexts(QWidget* about) {
    ApplyTextRules(about, AboutTextRules());
}

void ApplyPswdTexts(QWidget* pswd) {
    ApplyTextRules(pswd, PswdTextRules());
}

void ApplyUpgradeTexts(QWidget* upgrade) {
    ApplyTextRules(upgrade, UpgradeTextRules());
}

QStringList ExpectedNames(const std::vector<TextRule>& rules) {
    // Names are kept unique in first-seen order, each rule's Parent before its Control; empty
    // names, which stand for the root, are skipped.
    QStringList names;
    auto add = [&names](const char* name) {
        const QString text = QString::fromLatin1(name);
        if (!text.isEmpty() && !names.contains(text))
            names.append(text);
    };
    for (const TextRule& rule : rules) {
        add(rule.Parent);
        add(rule.Control);
    }
    return names;
}

QStringList MissingTargets(QWidget* root, const std::vector<TextRule>& rules) {
    QStringList missing;
    auto report = [&missing](const QString& line) {
        if (!missing.contains(line))
            missing.append(line);
    };
    // Without a window, every expected name counts as missing, and no reasons are given.
    if (!root)
        return ExpectedNames(rules);
    const ObjectIndex index(root);
    for (const TextRule& rule : rules) {
        const QString parent = QString::fromLatin1(rule.Parent);
        // A missing parent menu is reported here under its own name. Problem then passes the
        // MenuItem rule, so the same absence is not reported twice.
        if (!parent.isEmpty() && index.Named(parent).isEmpty())
            report(parent);
        const QString name = QString::fromLatin1(rule.Control);
        // Rules aimed at the root always find it.
        if (name.isEmpty())
            continue;
        const QList<QObject*> targets = index.Named(name);
        if (targets.isEmpty())
            report(name);
        for (QObject* target : targets) {
            const QString problem = Problem(index, rule, target);
            // report drops repeated lines, so a name or problem shared by several rules or targets
            // is listed only once.
            if (!problem.isEmpty())
                report(name + QStringLiteral(" (") + problem + QLatin1Char(')'));
        }
    }
    return missing;
}
