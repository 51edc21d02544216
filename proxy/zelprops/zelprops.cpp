/*
 * Checks the command line, readies the driver and takes the list of devices, then either prints
 * that list or opens the named camera and shows its property frame. The list also serves the
 * message after a failed open and the frame's title. The usage text goes to err with code 2 for a
 * wrong command line, but to out with code 0 when it was asked for. The camera's reference is
 * released as soon as the frame call returns, before the result is examined, so success and
 * failure share one release.
 */
#include "proxy/zelprops/zelprops.h"

#include <array>

#include "driver/gst/zelcamsrc.h"
#include "platform/com/propertyframe.h"
#include "platform/dshow/ksproxy.h"
#include "platform/usbcamd/stream_class.h"
#include "proxy/PageClasses.h"

namespace zelprops {

namespace {

void printUsage(QTextStream& stream)
{
    stream << "usage: zelprops DEVICE    open the property pages of the camera DEVICE (sim:22, usb:1-4)\n"
              "       zelprops --list    list the cameras attached\n";
}

// The cast to unsigned keeps a failure, which is negative, from being printed with a minus sign.
// Zeros fill it up to eight digits, so 1 becomes 0x00000001.
QString hresultText(HRESULT hr) { return QStringLiteral("0x%1").arg(static_cast<uint32_t>(hr), 8, 16, QChar('0')); }

} // namespace

int run(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (arguments.size() != 2) {
        printUsage(err);
        return 2;
    }
    const QString argument = arguments.at(1);
    if (argument == QStringLiteral("-h") || argument == QStringLiteral("--help")) {
        printUsage(out);
        return 0;
    }
    zelcam::gst::ensureDriverReady();
    const auto devices = zelcam::usbcamd::DeviceManager::listDevices();
    if (argument == QStringLiteral("--list")) {
        for (const auto& device : devices)
            out << QString::fromStdString(device.deviceId) << '\t' << QString::fromStdString(device.friendlyName)
                << '\n';
        return 0;
    }
    // --list, -h and --help have been dealt with by now, so anything else with a dash is an
    // unknown option and not tried as a device.
    if (argument.startsWith('-')) {
        printUsage(err);
        return 2;
    }

    const std::string deviceId = argument.toStdString();
    IUnknown* camera = nullptr;
    const HRESULT opened = zelcam::dshow::CreateKsCameraObject(deviceId, IID_IUnknown, reinterpret_cast<void**>(&camera));
    if (FAILED(opened)) {
        err << "zelprops: the camera " << argument << " cannot be opened (" << hresultText(opened) << ")";
        if (devices.empty()) {
            err << "; no camera is attached\n";
        } else {
            err << "; attached:";
            for (const auto& device : devices)
                err << ' ' << QString::fromStdString(device.deviceId);
            err << '\n';
        }
        return 1;
    }

    // The frame's title is the camera's name, as the filter's would be.
    QString caption = argument;
    for (const auto& device : devices) {
        if (device.deviceId == deviceId)
            caption = QString::fromStdString(device.friendlyName);
    }
    // The array takes its size from the page table, so a page added there is shown without a
    // change here.
    std::array<CLSID, kZelProxyPages.size()> pages {};
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i] = kZelProxyPages[i].clsid;
    const std::u16string title = caption.toStdU16String();
    const HRESULT shown = OleCreatePropertyFrame(nullptr, 0, 0, title.c_str(), 1, &camera,
        static_cast<ULONG>(pages.size()), pages.data(), 0, 0, nullptr);
    camera->Release();
    if (FAILED(shown)) {
        err << "zelprops: the property pages cannot be opened (" << hresultText(shown) << ")";
        if (shown == REGDB_E_CLASSNOTREG)
            err << ": they are not registered; register them with zelregsvr and the ZelProxy library "
                   "(libZelProxy.so of the build)";
        err << '\n';
        return 1;
    }
    return 0;
}

} // namespace zelprops
