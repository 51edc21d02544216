#pragma once
// Additional page 1: the camera options of the driver's own set (slave
// mode, snapshot, fast interpolation, mirror, noise compensation, JPEG
// quality), the black level of some models, the camera's state, and for
// service staff a panel of raw register access: sensor registers, the
// bridge's port D, the MCU variables of model 14 and a register dump into a
// text file. The panel shows only when the user's registry holds the
// service switches.

#include <QAction>
#include <QMenu>

#include <cstdint>

#include "platform/vcl/checklistbox.h"
#include "platform/vcl/formstorage.h"
#include "platform/vcl/radiogroup.h"
#include "platform/vcl/spinedit.h"
#include "proxy/PageForm.h"
#include "proxy/ZelPropertyPage.h"

class QFrame;
class QGroupBox;

class TCustomPropertyPageAdditional1 final : public ZelPropertyPage {
public:
    TCustomPropertyPageAdditional1();
    ~TCustomPropertyPageAdditional1() override;

    static constexpr QSize kClientSize { 293, 159 };

    // The dump's file name; the user chooses where it goes.
    static constexpr const char* kLogFileName = "Zel_Log.txt";
    // A dump that takes longer than this shows its progress, with Cancel.
    static constexpr int kDumpProgressDelayMs = 400;
    // Tests show the progress at once, whatever the machine's speed; returns
    // the delay it replaces.
    static int setDumpProgressDelay(int ms)
    {
        const int previous = dumpProgressDelayMs_;
        dumpProgressDelayMs_ = ms;
        return previous;
    }
    // Width bits of the register target (ORed into the bus address).
    static constexpr LONG kWideRegister = 0x2000;
    static constexpr LONG kWideValue = 0x0200;

    // Form components.
    QPushButton* GetStateButton;
    QLabel* StateText;
    QGroupBox* GroupBox1;
    QCheckBox* SlaveModeCheckBox;
    QCheckBox* SnapshotCheckBox;
    QCheckBox* FastModeCheckBox;
    QCheckBox* MirrorCheckBox;
    QLabel* Label1;
    QSlider* noiseSlider;
    QLineEdit* NoiseEdit;
    zelcam::vcl::RadioGroup* BLCSlider;
    QFrame* JPEGPanel;
    QLabel* Label2;
    QSlider* JPEGSlider;
    QLineEdit* JPEGEdit;
    QWidget* I2CPanel;
    QLabel* StaticText2;
    zelcam::vcl::SpinEdit* I2CAddrSpinEdit;
    QLabel* StaticText3;
    zelcam::vcl::SpinEdit* I2CRegSpinEdit;
    QLabel* StaticText4;
    zelcam::vcl::SpinEdit* ValueSpinEdit;
    QPushButton* GetI2CRegButton;
    QPushButton* SetI2CRegButton;
    QPushButton* GetPortDButton;
    QPushButton* SetPortDButton;
    zelcam::vcl::CheckListBox* BinCheck;
    zelcam::vcl::RadioGroup* LengthValueRadioGroup;
    QLabel* StaticText9;
    QLabel* StaticText10;
    QLabel* StaticText11;
    zelcam::vcl::SpinEdit* IDSpinEdit;
    zelcam::vcl::SpinEdit* OffsSpinEdit;
    zelcam::vcl::SpinEdit* VarValueSpinEdit;
    QPushButton* GetVarButton;
    QPushButton* SetVarButton;
    // Pop-up menus.
    QMenu* ControlFunctionPopupMenu;
    QAction* PotrDFuncion;
    QAction* I2CRegisterFunction;
    QAction* N2;
    QAction* GetRegtoLogfile;
    QMenu* RegPopupMenu;
    QAction* MenuItem11; // "HEX" of the register
    QAction* MenuItem12; // "Integer"
    QAction* MenuItem14; // " 8 - bit"
    QAction* MenuItem15; // "16 - bit"
    QMenu* ValueRegPopupMenu;
    QAction* MenuItem6; // "HEX" of the value
    QAction* MenuItem7; // "Integer"
    QAction* MenuItem9; // " 8 - bit"
    QAction* MenuItem10; // "16 - bit"
    QMenu* ValueVarPopupMenu;
    QAction* MenuItem1; // "HEX" of the variable's value
    QAction* MenuItem2; // "Integer"
    QMenu* OffsetVarPopupMenu;
    QAction* OffsetSpinEditTypeHEX;
    QAction* OffsetSpinEditTypeInteger;
    zelcam::vcl::FormStorage* FormStorage1;

    // Form events.
    void PropertyPageCreate();
    void PropertyPageShow();
    void PropertyPageHide();

    // Component events.
    void GetStateButtonClick();
    void SlaveModeCheckBoxClick();
    void SnapshotCheckBoxClick();
    void FastModeCheckBoxClick();
    void MirrorCheckBoxClick();
    void DeNoiseChange();
    void BLCSliderClick();
    void JPEGSliderChange();
    void I2CRegisterFunctionClick();
    void PotrDFuncionClick();
    void ValueSpinEditChange();
    void BinCheckEnter();
    void GetI2CRegButtonClick();
    void SetI2CRegButtonClick();
    void GetPortDButtonClick();
    void SetPortDButtonClick();
    void GetVarButtonClick();
    void SetVarButtonClick();
    void LengthValueRadioGroupClick();
    void MenuItem14Click();
    void MenuItem15Click();
    void MenuItem9Click();
    void MenuItem10Click();
    void GetRegtoLogfileClick();

    void SetupForSensorModel(int model);

    LONG widthBits() const { return WidthBits; }

    // Where the dump goes: asks the user, starting from the given file;
    // an empty answer cancels. Tests replace it.
    using SaveFileChooser = std::function<QString(QWidget* owner, const QString& proposed)>;
    static SaveFileChooser setSaveFileChooser(SaveFileChooser chooser);

private:
    static inline int dumpProgressDelayMs_ = kDumpProgressDelayMs;
    void showServicePanel();
    void setI2CFunction(bool i2c);
    // A field's value when it fits maximum; otherwise a message naming the
    // field, and false.
    bool fieldValue(const zelcam::vcl::SpinEdit* field, const char* name, LONG maximum, LONG& value);
    bool registerFields(LONG& target, LONG& reg, LONG& value);
    void mcuVariable(bool write);
    void reportProblem(const QString& text);

    LONG WidthBits = 0;
    LONG RememberedMaximum = 65535;
};
