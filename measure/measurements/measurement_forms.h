#pragma once
// The measurement windows: signal in the magnifier, modulation depth, field
// non-uniformity, defect counts 1 and 2. The windows edit the settings and
// raise requests; the measurement pass fills their result panels. Every
// result panel is a QLabel named as the reports and scripts address it
// (ResultPanels()), so that a result is read from the text the user sees.

#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "measure/core/state.h"
#include "measure/measurements/measures.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QToolButton;

namespace zelcam::vcl {
class NumberEdit;
}

namespace zelcam::measure {

// What the measurement windows and the pass share: the program's state, the
// results that live between passes, and the main window's passes.
struct MeasurementContext {
    explicit MeasurementContext(MeasureState& s) : state(s) { }
    MeasureState& state;
    SignalStatistics Signal;
    ModulationValues Modulation;
    NonUniformityResult NonUniformity;
    // StatisticsDone: a one-shot time statistic has collected its samples.
    std::function<void()> GrShow, Crest, ResetTimeStats, StatisticsDone;
    void grShow() const { if (GrShow) GrShow(); }
    // The modulation window's current maximum differences become its
    // denominators.
    void storeDenominators()
    {
        Modulation.FieldDenominator = Modulation.FieldMaxDiff;
        Modulation.RowDenominator = Modulation.RowMaxDiff;
        Modulation.ColumnDenominator = Modulation.ColumnMaxDiff;
        state.Measurement.Modulation.DenominatorStored = true;
    }
    void crest() const { if (Crest) Crest(); }
    void resetTimeStats() const { if (ResetTimeStats) ResetTimeStats(); }
};

// A window with result panels and the stay-on-top button.
class TMeasureForm : public QWidget {
    Q_OBJECT

public:
    TMeasureForm(MeasurementContext& context, const char* name);
    // The result panel of a kind this window shows, or none.
    QLabel* Panel(int kind) const;
    QToolButton* OnTopBtn;

signals:
    // The main window unchecks its menu item.
    void formHidden();

protected:
    QLabel* makePanel(int kind);
    virtual void FormShow() { }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    QString lang(int line) const;

    MeasurementContext& context_;
    MeasureState& state_;
    std::map<int, QLabel*> panels_;
};

class TSignalForm : public TMeasureForm {
    Q_OBJECT

public:
    explicit TSignalForm(MeasurementContext& context);
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4, *GroupBox5, *GroupBox6, *GroupBox7, *GroupBox8,
        *GroupBox9, *GroupBox10, *SredGB, *SignalGB;
    QLabel *Label18, *Label39, *Label40, *Label41, *BolLabel, *MenLabel;
    QCheckBox* WaitModeCB;
    vcl::NumberEdit* WaitNEd;
    vcl::NumberEdit* PorogEd;
    QToolButton *MemBtn, *MemmaxminBtn, *WrBtn;

    void FormShow() override;
    void MemBtnClick();
    void MemmaxminBtnClick();
    void WrBtnClick();
    void WaitModeCBClick();
    void PorogEdChange();
    void WaitNEdChange();
};

class TModForm : public TMeasureForm {
    Q_OBJECT

public:
    explicit TModForm(MeasurementContext& context);
    std::array<QLabel*, 9> L {};
    QPushButton* ZnBtn;

    void FormShow() override;
    void ZnBtnClick();
};

// The 9 x 9 grid of deviations; the maxima in colour.
class TNerGrid : public QWidget {
    Q_OBJECT

public:
    TNerGrid(const NonUniformityResult& result, QWidget* parent);
    static constexpr int kColumnWidth = 40, kRowHeight = 20;
    // The text and colour of a cell; an empty text when none is drawn.
    QString cellText(int column, int row) const;
    QColor cellColor(int column, int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const NonUniformityResult& result_;
};

class TNerForm : public TMeasureForm {
    Q_OBJECT

public:
    explicit TNerForm(MeasurementContext& context);
    TNerGrid* DG1;
    QLabel *L1, *L2, *L3, *NerLabel, *SizeL;
    QScrollBar* ApertureSB;

    void FormShow() override;
    void ShowMin();
    void ApertureSBChange();
};

class TDefForm : public TMeasureForm {
    Q_OBJECT

public:
    explicit TDefForm(MeasurementContext& context);
    QGroupBox *ZoneGB, *PorogGB, *ResultZoneGB, *ResultPoleGB;
    QScrollBar* ZoneSB;
    QLabel *ZoneL, *Porog1L, *Porog2L, *L1, *L2, *L3, *L4;
    QToolButton *UpB, *LeftB, *DownB, *RightB;
    QPushButton* CenterBtn;
    vcl::NumberEdit *PorogEd1, *PorogED2;
    QCheckBox* ConcatCB;

    void FormShow() override;
    void ZoneSBChange();
    void UpBClick();
    void LeftBClick();
    void DownBClick();
    void RightBClick();
    void CenterBtnClick();

private:
    void showZone();
    bool showing_ = false;
};

class TSDefForm : public TMeasureForm {
    Q_OBJECT

public:
    explicit TSDefForm(MeasurementContext& context);
    std::array<QScrollBar*, 3> PORSB {}; // PORSB0, PORSB1, PORSB2
    std::array<QLabel*, 3> PL {};        // P0L, P1L, P2L
    std::array<QLabel*, 3> PorL {};      // Por0L, Por1L, Por2L
    std::array<QGroupBox*, 3> ZoneGB {}; // Zone0GB, Zone1GB, Zone2GB
    QGroupBox* ClassBox;
    QPushButton* DefaultBtn;

    void FormShow() override;
    void PORSBChange(int index);
    void DefaultBtnClick();

private:
    void showFactors();
    bool showing_ = false;
};

// Makes the measurement window of that form name ("SignalForm", "ModForm",
// "NerForm", "DefForm", "SDefForm", and the defect list "Def1Form"), or
// none for another name.
QWidget* MakeMeasurementForm(MeasurementContext& context, const std::string& name);

} // namespace zelcam::measure
