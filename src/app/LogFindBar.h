// The find bar of a log pane: a text to look for, next and previous, and a
// line that says when nothing matches. Ctrl+F in the pane opens it; Enter or
// F3 finds the next match, Shift+Enter or Shift+F3 the previous one, and
// Escape closes it. The pane owns it and places it below its lines.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

class TLogFindBar : public QWidget {
public:
    explicit TLogFindBar(QWidget* parent = nullptr);

    QLineEdit* Edit() const { return edt_Find; }
    QString Text() const;
    // Shows or hides the line that says the text was not found.
    void SetNotFound(bool notFound);
    bool NotFoundShown() const;

    // Filled by the pane: find forward or backward, and close the bar.
    std::function<void(bool forward)> OnFind;
    std::function<void()> OnClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* lbl_Find = nullptr;
    QLineEdit* edt_Find = nullptr;
    QToolButton* btn_FindPrev = nullptr;
    QToolButton* btn_FindNext = nullptr;
    QLabel* lbl_FindNotFound = nullptr;
    QToolButton* btn_FindClose = nullptr;
};
