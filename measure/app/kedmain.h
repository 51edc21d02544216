#pragma once
// The measurement program's main window: the live picture from the capture
// control (or the still picture in processing mode) above a tool bar, the
// main menu, and the road of every live frame: frame rate, copy, convolution,
// accumulation, drawing, the measurement passes, cycle saving and the
// stop-frame, freeze and accumulation requests.
//
// Its data files (language file, "Config.pdt", "Par.ini", the settings file)
// live in the program's data folder (platform/vcl/programfolder.h).

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "measure/app/frame_source.h"
#include "measure/app/measure_windows.h"
#include "measure/app/pipeline.h"
#include "measure/core/convolution.h"
#include "measure/core/parameter_file.h"
#include "measure/core/state.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;
class QTimer;
class QToolButton;

namespace zelcam::measure {

class RowWorkers;
class SerialBus;
class TAdjSumForm;
class TKedScriptHost;
class TRatePanel;
class TVideoPanel;

// The still picture, stretched over the widget.
class TStillImage : public QWidget {
    Q_OBJECT

public:
    explicit TStillImage(QWidget* parent = nullptr) : QWidget(parent) { }
    void setPicture(const Picture& picture);
    const QImage& image() const { return image_; }
    // Mouse events, in the widget's coordinates.
    std::function<void(int kind, QPoint position)> OnMouse; // kind 0 down, 1 move, 2 up

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage image_;
};

// Where the program's files are and what it talks to; tests set their own.
struct KedMainEnvironment {
    std::string ProgramDir;          // the data folder; the program's folder when empty
    std::string SettingsFile;        // the settings INI file; <ProgramDir>/ZelCap.ini when empty
    FrameSource* Cap = nullptr;      // the capture control
    SerialBus* Bus = nullptr;        // the power block's bus, or none
    MeasurementPasses* Passes = nullptr; // none: counted only
    FormFactory MakeForm;            // the other windows; stand-ins when empty
    std::function<uint32_t()> TickCount; // the millisecond tick; the system's when empty
    // The file dialogs: the chosen file, or empty for Cancel. Real dialogs
    // when empty.
    std::function<std::string(const QString& title, const QString& dir, const QString& name,
        const QString& filter, const QString& suffix, bool save)>
        ChooseFile;
    // Prints a picture with its caption line; the printer when empty.
    std::function<void(const Picture& picture, const QString& caption)> Print;
};

class TKedMainForm : public QMainWindow {
    Q_OBJECT

public:
    TKedMainForm(MeasureState& state, KedMainEnvironment environment);
    ~TKedMainForm() override;

    // False when the language file could not be read: the user was told and
    // the program is to end.
    bool Created() const { return created_; }

    // Menus.
    QMenu* AdjMenu;
    QMenu* ViewMenu;
    QMenu* MeasMenu;
    QMenu* InstrMenu;
    QAction *DriverSelectMenu, *AdjPortMenu, *AdjCardMenu, *YMenu, *AdjSaveMenu, *AdjWrapMenu, *AdjSumMenu;
    QAction *SaveConfigMenu, *LoadConfigMenu, *M11Menu, *M12Menu, *M14Menu;
    QAction *GrXMenu, *GrYMenu, *ZoomMenu, *SignalMenu, *ZGRMenu, *ZGrYMenu, *NerMenu, *ModMenu, *Repmenu,
        *SdMenu, *DefMenu, *SDefMenu, *Def1Menu, *AdjBPMenu, *AdjTunerMenu;

    // The picture area and the tool panel.
    QFrame* Bevel1;
    QScrollArea* SB1;
    TVideoPanel* Panel2;
    TStillImage* Image1;
    QWidget* PB1;
    QFrame* Panel1;
    QGroupBox* GroupBox3;
    QComboBox* lbDialogs;
    QGroupBox* GroupBox1;
    QComboBox* cbVModes;
    QFrame* Panel3;
    QToolButton *IzmBtn, *CapBtn, *FreezeBtn, *RdBtn, *WrBtn, *AdjPrintBut, *PrintBut, *CursorBtn, *OnTopBtn,
        *SumBtn, *SumFreezeBtn, *CycleSaveBtn;
    QLabel *AccL, *SaveL, *SumQuantL, *SaveQL;
    QProgressBar *G1, *G2;
    QTimer *ConfigTimer, *CapTimer;

    // Start-up and close.
    bool InitCapture();
    void FormShow();
    void ConfigTimerTimer();
    void FormClose();
    std::string SettingsIniName() const;

    // The frame pipeline.
    void CapTimerTimer();
    void CapBitmapGrabbed(const FrameHeader& header, const uint8_t* pixels, size_t bytes);
    void SignalProceed();
    void ShowCapImage();
    void SetIzmMode();
    void SetCapMode();
    void IzmBtnClick();
    void CapBtnClick();

    // Accumulation.
    void SumBtnClick();
    void SumFreezeBtnClick();
    void AdjSumMenuClick();
    void ShowSumStopFrame();
    void ProcessSumIntoFrame();
    void CopySumToSum1();
    // Relative names lie in the program's folder; false with a message shown.
    bool WriteSumFile(const std::string& fileName);
    void ReadSumFile(const std::string& fileName);

    // Layout, cursor and keyboard.
    void FormResize();
    void M11MenuClick(QAction* sender);
    void Panel2Mouse(int kind, QPoint position);
    void Image1Mouse(int kind, QPoint position);
    void FormKeyDown(int key);
    void CursorBtnClick();
    bool FullScreen() const { return fullScreen_; }

    // Menus and file commands.
    void DriverSelectMenuClick();
    void capChangeDevice();
    void CapStartPreview();
    void cbVModesChange();
    void lbDialogsClick();
    void LoadConfigMenuClick();
    void MeasMenuClick();
    void SaveConfigMenuClick();
    void RdBtnClick();
    void WrBtnClick();
    void PrintButClick();
    void AdjPrintButClick();
    void FreezeBtnClick();
    void CycleSaveBtnClick();
    void OnTopBtnClick();
    void InstrMenuClick();
    void ToggleWindow(QAction* item, const std::string& form);
    void ShowWindow(const std::string& form);
    void AdjWrapMenuClick();
    void AdjPortMenuClick();
    void AdjBPMenuClick();

    // The other windows by form name, made on first use.
    QWidget* Form(const std::string& name);
    QWidget* ExistingForm(const std::string& name) const;

    // The graph and measurement pass (GrShow, which ends in Crest).
    void GrShow();
    MeasurementPasses& passes() { return *env_.Passes; }
    TKedScriptHost& ScriptHost() { return *scriptHost_; }
    TAdjSumForm* AdjSumForm() const;
    // The hardware window's frame-rate curve.
    TRatePanel* RateCurve() const { return rateCurve_; }

    MeasureState& state() { return state_; }
    const FrameRateStats& frameRate() const { return rateStats_; }
    std::vector<uint8_t>& framePixels() { return FramePixels; }
    std::string languageWarning() const { return languageWarning_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildPanels();
    void applyTexts();
    QString text(int line) const;
    uint32_t tick() const;
    void setProcessingButtons(bool processing);
    void showAccumulationIndicators(bool shown);
    void cycleSave();
    void stopFrameSave();
    void loadConfig(const std::string& fileName);
    void configLoaded(const ParameterLoadResult& result);
    QWidget* makeForm(const std::string& name);
    void storeWindows();
    void openConfig(const QString& title);
    void sendPowerLevels();
    // The power window, when shown, takes the levels.
    void showPowerLevels();
    void updateCaption(const std::string& captionName);
    std::string chooseFile(const QString& title, const QString& dir, const QString& name, const QString& filter,
        const QString& suffix, bool save);
    void setCursorFrom(QPoint position, int W, int H, int PW, int PH);
    void showError(const std::string& text);
    void releaseSumButton();

    MeasureState& state_;
    KedMainEnvironment env_;
    CountingPasses countingPasses_;
    bool created_ = false;
    bool shown_ = false;
    bool closed_ = false;
    std::string languageWarning_;
    std::vector<uint8_t> FramePixels;
    FrameRateStats rateStats_;
    ConvolutionWorkspace convolution_;
    std::unique_ptr<RowWorkers> workers_;
    std::map<std::string, QPointer<QWidget>> forms_;
    std::map<QObject*, QAction*> toggleItems_;
    QPointer<QWidget> adjSumForm_, wrapForm_, adjPortDlg_, adjBPForm_;
    bool fullScreen_ = false;
    QRect savedBounds_;
    bool inLayout_ = false;
    std::unique_ptr<SerialBus> ownBus_;
    TKedScriptHost* scriptHost_ = nullptr;
    QPointer<TRatePanel> rateCurve_;
};

} // namespace zelcam::measure
