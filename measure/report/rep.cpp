/*
 * Shows the report tables of the shared MeasureState in a grid and writes the user's changes back
 * to them. The state is the one store: handlers find the input through CurrentInput, change the
 * tables there, and Refresh redraws the grid and the tab from them. Redrawing sets off the same
 * change signals as the user's actions, so refreshing_ tells the handlers to ignore them. While
 * the window is shown, a timer keeps its date and time panels current, and these serve as results
 * for cells just as the measurement windows' panels do.
 */
#include "measure/report/rep.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "measure/bus/langtext.h"
#include "measure/report/ontop.h"
#include "platform/vcl/colors.h"
#include "platform/vcl/dialogs.h"

namespace zelcam::measure {

TRepForm* RepForm = nullptr;

namespace {

QLabel* blackPanel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAutoFillBackground(true);
    l->setStyleSheet(QStringLiteral("background: black; color: white; padding: 2px;"));
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(90);
    return l;
}

} // namespace

// The window has no parent, so whoever creates it must delete it; its widgets and timer are its
// children and go with it. The state and the result source are kept by reference and pointer and
// must outlive their use here.
TRepForm::TRepForm(MeasureState& state, const ResultSource* results)
    : QWidget(nullptr, Qt::Window), state_(state), results_(results)
{
    setObjectName(QStringLiteral("RepForm"));
    DG1 = new QTableWidget(kReportCells, 2, this);
    DG1->setObjectName(QStringLiteral("DG1"));
    DG1->verticalHeader()->setVisible(false);
    DG1->verticalHeader()->setDefaultSectionSize(20);
    DG1->setColumnWidth(0, 461);
    DG1->setColumnWidth(1, 187);
    DG1->setSelectionMode(QAbstractItemView::NoSelection);
    DG1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A table's mouse presses arrive at its viewport, so the filter for right clicks sits there
    // and not on DG1 itself.
    DG1->viewport()->installEventFilter(this);
    // Every cell gets its item now, because Refresh and the edit handler use item() without
    // testing for null.
    for (int r = 0; r < kReportCells; ++r) {
        for (int c = 0; c < 2; ++c)
            DG1->setItem(r, c, new QTableWidgetItem);
    }
    TC1 = new QTabBar(this);
    TC1->setObjectName(QStringLiteral("TC1"));
    TC1->setShape(QTabBar::RoundedSouth);
    for (int i = 1; i <= kInputs; ++i)
        TC1->addTab(QString::number(i));
    DatePanel = blackPanel(this, "DatePanel");
    TimePanel = blackPanel(this, "TimePanel");
    WrBtn = new QToolButton(this);
    WrBtn->setObjectName(QStringLiteral("WrBtn"));
    WrBtn->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    OnTopBtn = makeOnTopButton(this);
    DatTimTimer = new QTimer(this);
    DatTimTimer->setObjectName(QStringLiteral("DatTimTimer"));
    DatTimTimer->setInterval(1000);

    auto* top = new QHBoxLayout;
    top->addWidget(WrBtn);
    top->addWidget(OnTopBtn);
    top->addStretch();
    top->addWidget(DatePanel);
    top->addWidget(TimePanel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DG1);
    layout->addWidget(TC1);
    resize(690, 500);

    // Connected after the tabs are added: the first tab added becomes current and signals it,
    // which would otherwise reach TC1Change and set CurrentInput to 1.
    connect(DG1, &QTableWidget::cellClicked, this, &TRepForm::DG1SelectCell);
    connect(DG1, &QTableWidget::cellChanged, this, &TRepForm::DG1SetEditText);
    connect(TC1, &QTabBar::currentChanged, this, &TRepForm::TC1Change);
    connect(WrBtn, &QToolButton::clicked, this, &TRepForm::WrBtnClick);
    connect(DatTimTimer, &QTimer::timeout, this, &TRepForm::DatTimTimerTimer);
    RepForm = this;
    Refresh();
}

TRepForm::~TRepForm()
{
    // RepForm names the window built last, so an older one being destroyed must leave a newer
    // one's entry alone.
    if (RepForm == this)
        RepForm = nullptr;
}

std::optional<std::string> TRepForm::ResultText(int kind) const
{
    // A hidden window has its clock stopped, so the panels would give an old date or time; none is
    // returned instead.
    if (kind == 1 || kind == 2) {
        if (!isVisible())
            return std::nullopt;
        return (kind == 1 ? DatePanel : TimePanel)->text().toStdString();
    }
    return results_ ? results_->ResultText(kind) : std::nullopt;
}

void TRepForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TRepForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    FormHide();
}

// Runs on each show, so captions are fetched again and the grid takes in what changed in the
// tables while the window was hidden.
void TRepForm::FormShow()
{
    setWindowTitle(LangText(state_, 23));
    WrBtn->setToolTip(LangText(state_, 120));
    DatePanel->setToolTip(LangText(state_, 121));
    TimePanel->setToolTip(LangText(state_, 122));
    OnTopBtn->setToolTip(LangText(state_, 36));
    DG1->setHorizontalHeaderLabels({ LangText(state_, 118), LangText(state_, 119) });
    QFont bold = DG1->horizontalHeader()->font();
    bold.setBold(true);
    DG1->horizontalHeader()->setFont(bold);
    // The timer's first tick comes a second after its start, so the panels are filled once by
    // hand.
    DatTimTimerTimer();
    DatTimTimer->start();
    Refresh();
}

void TRepForm::FormHide()
{
    DatTimTimer->stop();
    emit formHidden();
}

void TRepForm::Refresh()
{
    // setCurrentIndex, setText, setBackground and setFlags below emit change signals. Without the
    // flag TC1Change would call Refresh again and DG1SetEditText would write to the tables while
    // they are being shown.
    refreshing_ = true;
    // CurrentInput counts from 1 and the tables from 0; the clamp keeps the index in range, so 0
    // gives index 0 and a number above kInputs gives the last input.
    const int input = std::clamp(state_.Inputs.CurrentInput, 1, kInputs) - 1;
    if (TC1->currentIndex() != input)
        TC1->setCurrentIndex(input);
    const ReportTables& t = state_.Reports;
    for (int r = 0; r < kReportCells; ++r) {
        QTableWidgetItem* name = DG1->item(r, 0);
        name->setText(QString::fromStdString(t.ReportCellNames[input][r]));
        const int mode = t.ReportCellModes[input][r];
        name->setBackground(mode == kCellMeasured ? QColor(0, 255, 0)
                : mode == kCellTyped                ? QColor(255, 255, 0)
                                                    : palette().color(QPalette::Button));
        name->setFlags(Qt::ItemIsEnabled);
        QTableWidgetItem* value = DG1->item(r, 1);
        value->setText(QString::fromStdString(t.ReportCellValues[input][r]));
        // The colour number holds red in its lowest byte, so kFailedCellColor, 255, shows as pure
        // red.
        value->setForeground(vcl::toQColor(static_cast<vcl::TColor>(t.ReportCellColors[input][r])));
        value->setFlags(mode == kCellTyped ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::ItemIsEnabled);
    }
    refreshing_ = false;
}

// The grid has no edit triggers of its own, so a click handled here is what opens a typed cell's
// editor. Cells of other modes, and the name column, do nothing.
void TRepForm::DG1SelectCell(int row, int column)
{
    if (column != 1 || row < 0 || row >= kReportCells)
        return;
    const int input = std::clamp(state_.Inputs.CurrentInput, 1, kInputs) - 1;
    const int mode = state_.Reports.ReportCellModes[input][row];
    if (mode == kCellMeasured) {
        // The window passes itself as the source, so kinds 1 and 2 read its own panels and the
        // rest are handed on. Cells count from 1, hence row + 1. If there is nothing to copy, the
        // old value stays.
        ResultToCell(state_, *this, row + 1);
        Refresh();
    } else if (mode == kCellTyped) {
        DG1->editItem(DG1->item(row, column));
    }
}

// cellChanged also fires for changes of colour and flags, not just for text typed by the user; the
// refreshing_ test keeps those made by Refresh out.
void TRepForm::DG1SetEditText(int row, int column)
{
    if (refreshing_ || column != 1 || row < 0 || row >= kReportCells)
        return;
    const int input = std::clamp(state_.Inputs.CurrentInput, 1, kInputs) - 1;
    state_.Reports.ReportCellValues[input][row] = DG1->item(row, column)->text().toStdString();
}

// Empties the value whatever the cell's mode; its name, mode and kind stay, so it can be filled
// again.
void TRepForm::DG1MouseDown(int row, int column)
{
    if (column < 1 || row < 0 || row >= kReportCells)
        return;
    const vcl::MessageResult answer = vcl::showMessage(this,
        { QStringLiteral("Внимание !"), QStringLiteral("Вы действительно хотите удалить этот результат ?"),
            vcl::MessageIcon::Warning, vcl::MessageButtons::OkCancel });
    if (answer != vcl::MessageResult::Ok)
        return;
    const int input = std::clamp(state_.Inputs.CurrentInput, 1, kInputs) - 1;
    state_.Reports.ReportCellValues[input][row].clear();
    Refresh();
}

bool TRepForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DG1->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            // The event's position is in viewport coordinates, as indexAt expects.
            const QModelIndex index = DG1->indexAt(mouse->position().toPoint());
            if (index.isValid())
                DG1MouseDown(index.row(), index.column());
            // The right press ends here, even beside the cells, so the table never handles it as a
            // click of its own.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TRepForm::DatTimTimerTimer()
{
    if (!isVisible())
        return;
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    DatePanel->setText(locale.toString(now.date(), QLocale::ShortFormat));
    TimePanel->setText(locale.toString(now.time(), QLocale::LongFormat));
}

void TRepForm::WrBtnClick()
{
    const vcl::MessageResult answer = vcl::showMessage(this,
        { LangText(state_, 214), LangText(state_, 213), vcl::MessageIcon::Question, vcl::MessageButtons::OkCancel });
    if (answer != vcl::MessageResult::Ok)
        return;
    std::string error;
    if (!SaveReportFile(state_, state_.App.ProgramDir, error))
        vcl::showMessage(this, { QString(), QString::fromStdString(error), vcl::MessageIcon::Error });
}

void TRepForm::TC1Change(int index)
{
    // Qt gives index -1 when no tab is current, which names no input.
    if (refreshing_ || index < 0)
        return;
    state_.Inputs.CurrentInput = index + 1;
    Refresh();
}

} // namespace zelcam::measure
