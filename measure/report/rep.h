#pragma once
// The results window: the report of one input as a grid of 128 named
// cells, one tab per input. A measured cell (green name) takes its result
// when its value is clicked, a typed cell (yellow name) is edited in place,
// a right click deletes a value after asking; the save button appends the
// current input's report to "Report.txt". The tab always shows the input
// the program works on, so what is shown is what is edited.

#include <QTableWidget>
#include <QWidget>

#include "measure/core/state.h"
#include "measure/report/report_tables.h"

class QLabel;
class QTabBar;
class QTimer;
class QToolButton;

namespace zelcam::measure {

class TRepForm : public QWidget, public ResultSource {
    Q_OBJECT

public:
    // results: the measurement windows' panels; may be set later.
    explicit TRepForm(MeasureState& state, const ResultSource* results = nullptr);
    ~TRepForm() override;

    void setResults(const ResultSource* results) { results_ = results; }
    // Kinds 1 and 2 are this window's date and time; the others come from
    // the measurement windows.
    std::optional<std::string> ResultText(int kind) const override;

    QTableWidget* DG1;
    QTabBar* TC1;
    QLabel* DatePanel;
    QLabel* TimePanel;
    QToolButton* WrBtn;
    QToolButton* OnTopBtn;
    QTimer* DatTimTimer;

    // The grid shows the tables again (and the tab the current input).
    void Refresh();
    void FormShow();
    void FormHide();
    void DG1SelectCell(int row, int column);
    void DG1SetEditText(int row, int column);
    void DG1MouseDown(int row, int column);
    void DatTimTimerTimer();
    void WrBtnClick();
    void TC1Change(int index);

signals:
    // The main window unchecks its menu item.
    void formHidden();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MeasureState& state_;
    const ResultSource* results_;
    bool refreshing_ = false;
};

extern TRepForm* RepForm;

} // namespace zelcam::measure
