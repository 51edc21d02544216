// ZelCap, the measurement program: the main window on the capture control,
// with the power block's bus.
#include <QApplication>

#include "measure/app/capture_source.h"
#include "measure/app/kedmain.h"
#include "measure/app/measurements.h"
#include "measure/bus/prtprocs.h"
#include "platform/vcl/programfolder.h"

using namespace zelcam::measure;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Locals are destroyed in reverse order, so the form goes first, while the state, bus, capture
    // source and passes it points to still exist. Keep it declared after them.
    MeasureState state;
    SerialBus bus(state.Bus);
    VideoCaptureSource cap;
    cap.Folder = zelcam::vcl::programFolder().toStdString();
    KedMainEnvironment environment;
    environment.Cap = &cap;
    environment.Bus = &bus;
    MainWindowMeasurements measurements(state);
    measurements.into(environment);
    TKedMainForm form(state, std::move(environment));
    if (!form.Created())
        return 1;
    // Needs the finished form, since the pass takes pointers to its widgets.
    measurements.attach(form);
    form.show();
    return application.exec();
}
