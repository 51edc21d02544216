#pragma once
// The automatic-measurements window: the table of the 16 cameras on the
// bench (kept in "Cameras.txt" while the window is hidden, and in ten
// stored sets), the choice of the script, its Start and Stop, and the
// comment line that scripts write to.

#include <QWidget>

#include <array>
#include <functional>

#include "measure/core/state.h"
#include "measure/script/script_engine.h"

class QLabel;
class QPlainTextEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace zelcam::measure {

class TSdForm : public QWidget {
    Q_OBJECT

public:
    TSdForm(MeasureState& state, ScriptEngine& engine);
    ~TSdForm() override;

    QTableWidget* DG1;
    std::array<QPushButton*, 20> BitBtns; // 1..10 write a set, 11..20 read one
    QPushButton* FileBtn;
    QLineEdit* FileProgED;
    QPushButton* StartBtn;
    QPushButton* StopBtn;
    QLabel* CommentLabel;
    QToolButton* OnTopBtn;

    // The script the file button chooses; empty when cancelled. Tests
    // replace the dialog.
    std::function<QString(QWidget*)> OpenDialog;

    void FormShow();
    void FormHide();
    void FileBtnClick();
    void StartBtnClick();
    void StopBtnClick();
    void BitBtn1Click(int set);
    void BitBtn13Click(int set);
    // The grid shows the camera table again.
    void ShowTable();

signals:
    void formHidden();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void DG1SetEditText(int row, int column);
    void error(const std::string& text);

    MeasureState& state_;
    ScriptEngine& engine_;
    bool filling_ = false;
};

// The instruction window: the text that belongs to the loaded parameter
// file (its name with ".txt").
class TCommentForm : public QWidget {
    Q_OBJECT

public:
    explicit TCommentForm(MeasureState& state);
    ~TCommentForm() override;

    QPlainTextEdit* RE1;
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    MeasureState& state_;
};

extern TSdForm* SdForm;
extern TCommentForm* CommentForm;

} // namespace zelcam::measure
