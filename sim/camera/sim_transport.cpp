/*
 * Presents one shared SimCamera through the transport interface of the camera class library.
 * Requests, frame reads and cancels go straight to the camera, which holds the state, so a test
 * holding the same camera sees their effects. The ids are built from the model number alone, so
 * two cameras of one model share them. When a format is set, its picture and pace are worked out
 * here and handed to the camera.
 */
#include "platform/usbcamd/install_data.h"
#include "sim/camera/sim_transport.h"

#include <string>
#include <utility>

#include "platform/ks/ksmedia.h"
#include "sim/camera/raw_frames.h"

namespace zelcam::sim {

std::string simDeviceId(unsigned model)
{
    return "sim:" + std::to_string(model);
}

std::string simInstanceId(unsigned model)
{
    return "sim-" + std::to_string(model);
}

SimTransport::SimTransport(std::shared_ptr<SimCamera> camera)
    : camera_(std::move(camera))
{
}

std::string SimTransport::deviceId() const
{
    return simDeviceId(camera_->model());
}

std::string SimTransport::instanceId() const
{
    return simInstanceId(camera_->model());
}

std::string SimTransport::friendlyName() const
{
    return usbcamd::cameraFriendlyName();
}

NTSTATUS SimTransport::describe(usbcamd::DeviceDescription& description)
{
    return camera_->describe(description);
}

NTSTATUS SimTransport::controlVendor(uint8_t request, uint16_t value, uint16_t index, void* buffer,
    uint32_t* length, bool getData)
{
    return camera_->controlVendor(request, value, index, buffer, length, getData);
}

NTSTATUS SimTransport::selectAlternateSetting(uint8_t interfaceNumber, uint8_t alternateSetting,
    std::vector<usbcamd::PipeInfo>& pipes)
{
    return camera_->selectAlternateSetting(interfaceNumber, alternateSetting, pipes);
}

NTSTATUS SimTransport::readFrame(void* buffer, uint32_t length, uint32_t* actual)
{
    return camera_->readFrame(buffer, length, actual);
}

void SimTransport::cancelRead()
{
    camera_->cancelRead();
}

bool SimTransport::isConnected() const
{
    return camera_->isConnected();
}

void SimTransport::videoFormatSet(const usbcamd::VideoFormatInfo& info)
{
    // The compression code decides first; bitCount counts only when it is neither UYVY nor MJPG,
    // and any depth but 32 is taken as RGB24.
    const Subtype subtype = info.compression == FOURCC_UYVY ? Subtype::Uyvy
        : info.compression == FOURCC_MJPG                   ? Subtype::Mjpg
        : info.bitCount == 32                               ? Subtype::Rgb32
                                                            : Subtype::Rgb24;
    const RawFormat raw = chooseRawFormat(camera_->model(), info.width, info.height, subtype);
    FrameGenerator generator;
    // Without a raw layout for this model and size the generator stays empty, yet the interval is
    // still passed on.
    if (raw.kind != RawFormat::None)
        generator = makeGenerator(raw, patternFromEnvironment());
    // Dividing by 10 turns units of 100 ns into microseconds: 333333 becomes 33333, about 30
    // frames a second.
    camera_->adoptVideo(std::move(generator), std::chrono::microseconds(info.frameInterval / 10));
}

} // namespace zelcam::sim
