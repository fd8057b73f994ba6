#include "DeviceList.h"

#include <QHeaderView>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <algorithm>

TDeviceList::TDeviceList(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("lv_Dev"));
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setColumnCount(ColumnCount);
    setHeaderLabels({QStringLiteral("设备IP"), QStringLiteral("设备名称"), QStringLiteral("MAC地址"),
                     QStringLiteral("版本"), QStringLiteral("Flag"), QStringLiteral("IpIndex")});
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    viewport()->setMouseTracking(true);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setColumnHidden(ColFlag, true);
    setColumnHidden(ColIpIndex, true);
    FitColumns();
    // The selected row keeps the highlight colour whether or not the list has the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) { SelectedByOther(selected); });
}

void TDeviceList::FitColumns() {
    constexpr int DesignWidths[] = {100, 108, 114, 42};
    constexpr int ListWidth = 385;
    constexpr int NarrowestName = 60;
    setColumnWidth(ColIp, DesignWidths[ColIp]);
    // A MAC text is never clipped, whatever the desktop's font.
    const int macWidth = fontMetrics().horizontalAdvance(QStringLiteral("DD DD DD DD DD DD")) + 12;
    setColumnWidth(ColMac, std::max(DesignWidths[ColMac], macWidth));
    // The version's title is never cut off, in either language.
    setColumnWidth(ColVersion, std::max(DesignWidths[ColVersion], header()->sectionSizeHint(ColVersion)));
    // The name gives way so that the version stays in view in the list's width.
    const int rest =
        ListWidth - 2 * frameWidth() - columnWidth(ColIp) - columnWidth(ColMac) - columnWidth(ColVersion);
    setColumnWidth(ColName, std::clamp(rest, NarrowestName, DesignWidths[ColName]));
}

void TDeviceList::AddDeviceRow(const QString& ip, const QString& name, const QString& mac, const QString& version,
                               int model, int ipIndex) {
    auto* item = new QTreeWidgetItem(
        QStringList{ip, name, mac, version, QString::number(model), QString::number(ipIndex)});
    addTopLevelItem(item);
}

TDeviceRow TDeviceList::Row(int index) const {
    const QTreeWidgetItem* it = topLevelItem(index);
    TDeviceRow r;
    if (!it)
        return r;
    r.Ip = it->text(ColIp);
    r.Name = it->text(ColName);
    r.Mac = it->text(ColMac);
    r.Version = it->text(ColVersion);
    r.Model = it->text(ColFlag).toInt();
    r.IpIndex = it->text(ColIpIndex).toInt();
    return r;
}

std::optional<TDeviceRow> TDeviceList::SelectedRow() const {
    const QList<QTreeWidgetItem*> sel = selectedItems();
    if (sel.isEmpty())
        return std::nullopt;
    return Row(indexOfTopLevelItem(sel.first()));
}

bool TDeviceList::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        // Other buttons would select through the view without a read.
        if (me->button() != Qt::LeftButton && me->button() != Qt::RightButton)
            return true;
        const QScopedValueRollback<bool> clicking(clicking_, true);
        QTreeWidgetItem* it = itemAt(me->position().toPoint());
        // A click below the last row selects nothing, so the operations see no target.
        if (!it) {
            clearSelection();
            setCurrentItem(nullptr);
        } else {
            setCurrentItem(it);
            it->setSelected(true);
        }
        if (me->button() == Qt::LeftButton) {
            if (OnClick)
                OnClick();
        } else if (OnContextMenu) {
            OnContextMenu(me->globalPosition().toPoint());
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The view never saw the press; its release handling would select on its own.
        return true;
    default:
        return QTreeWidget::viewportEvent(event);
    }
}

void TDeviceList::SelectedByOther(const QItemSelection& selected) {
    // The click path reads for itself; a selection emptied by code needs no read.
    if (clicking_ || selected.isEmpty())
        return;
    const QScopedValueRollback<bool> clicking(clicking_, true);
    if (OnClick)
        OnClick();
}

void TDeviceList::keyPressEvent(QKeyEvent* event) {
    // The selection changes only by mouse, so every change runs a read.
    event->accept();
}

void TDeviceList::keyboardSearch(const QString&) {}

void TDeviceList::mouseMoveEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // Moving with a button held would drag the selection onto another row without a read.
    if (event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}
