// The device list: one row per search answer, never merged or sorted, with
// the hidden model-code and binding columns later operations read back.
#pragma once

#include <QTreeWidget>

#include <functional>
#include <optional>

struct TDeviceRow {
    QString Ip;
    QString Name;
    QString Mac; // as listed: "00 1A 2B 3C 4D 5E"
    QString Version;
    int Model = 0;
    int IpIndex = 0;
};

class TDeviceList : public QTreeWidget {
public:
    enum Column { ColIp, ColName, ColMac, ColVersion, ColFlag, ColIpIndex, ColumnCount };

    explicit TDeviceList(QWidget* parent = nullptr);

    void AddDeviceRow(const QString& ip, const QString& name, const QString& mac, const QString& version,
                      int model, int ipIndex);
    std::optional<TDeviceRow> SelectedRow() const;
    TDeviceRow Row(int index) const;
    // Sets the column widths for the current titles; the list keeps its width.
    void FitColumns();
    int RowCount() const { return topLevelItemCount(); }

    // A left click anywhere in the list (on nothing too, which clears the
    // selection), and any other change that selects a row.
    std::function<void()> OnClick;
    // A right click: the row under the mouse is selected first; pos is global.
    std::function<void(const QPoint& globalPos)> OnContextMenu;

    // Typed text never moves the selection.
    void keyboardSearch(const QString& search) override;

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void SelectedByOther(const QItemSelection& selected);

    bool clicking_ = false;
};
