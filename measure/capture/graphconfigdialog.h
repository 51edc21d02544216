#pragma once
// The capture settings dialog: the video input device and three graph
// flags. Confirming keeps the chosen device and flags and sets every other
// capture setting to its default.

#include <QDialog>

#include "measure/capture/graphconfig.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace zelcam::capture {

class TFGraphConfig : public QDialog {
    Q_OBJECT

public:
    explicit TFGraphConfig(QWidget* owner = nullptr);

    QCheckBox* cbWantPreview;
    QCheckBox* cbWantCapture;
    QCheckBox* cbWantBitmaps;
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QComboBox* cbVSources;
    QPushButton* Button2;
    QPushButton* Button1;

    void FormCreate();
    void cbWantPreviewClick();
    void cbWantCaptureClick();
};

// Runs the dialog on the settings; true when the user confirmed, and only
// then are the settings changed.
bool ExecuteGraphConfigDialog(TGraphConfig* config);

} // namespace zelcam::capture
