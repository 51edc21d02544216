// ZelCap2: the earlier camera viewer.
// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <gst/gst.h>

#include <QApplication>

#include "driver/gst/zelcamsrc.h"
#include "platform/dshow/dshow.h"
#include "viewers/ZelCap2/VideoComFrm.h"

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZelCap2"));
    zelcam::gst::registerStaticPlugin();
    zelcam::dshow::RegisterMediaClasses();
    zelcap2::TVideoForm form;
    form.show();
    return QApplication::exec();
}
