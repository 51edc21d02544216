// ZelCapV3: the camera viewer. An argument names the device to connect at
// start (a menu caption such as "ZelCam USB Camera #0", or a friendly name);
// without one the device of the last run is connected.
// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <gst/gst.h>

#include <QApplication>

#include "driver/gst/zelcamsrc.h"
#include "platform/dshow/dshow.h"
#include "viewers/ZelCapV3/VideoComFrm.h"

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZelCapV3"));
    zelcam::gst::registerStaticPlugin();
    zelcam::dshow::RegisterMediaClasses();
    zelcapv3::TVideoForm form;
    if (QApplication::arguments().size() > 1)
        form.setStartDevice(QApplication::arguments().at(1));
    form.show();
    return QApplication::exec();
}
