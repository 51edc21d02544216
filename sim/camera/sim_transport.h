#pragma once
// The transport of a simulated camera: the camera class library talks to it
// exactly as to a real camera over USB. The camera is shared, so a test can
// keep a hold on it to inject faults while the library owns the transport.

#include <memory>

#include "platform/usbcamd/transport.h"
#include "sim/camera/sim_camera.h"

namespace zelcam::sim {

// The name under which a simulated camera is listed.

// "sim:22" and "sim-22" for model 22.
std::string simDeviceId(unsigned model);
std::string simInstanceId(unsigned model);

class SimTransport final : public usbcamd::Transport {
public:
    explicit SimTransport(std::shared_ptr<SimCamera> camera);

    const std::shared_ptr<SimCamera>& camera() const { return camera_; }

    std::string deviceId() const override;
    std::string instanceId() const override;
    std::string friendlyName() const override;
    NTSTATUS describe(usbcamd::DeviceDescription& description) override;
    NTSTATUS controlVendor(uint8_t request, uint16_t value, uint16_t index, void* buffer, uint32_t* length,
        bool getData) override;
    NTSTATUS selectAlternateSetting(uint8_t interfaceNumber, uint8_t alternateSetting,
        std::vector<usbcamd::PipeInfo>& pipes) override;
    NTSTATUS readFrame(void* buffer, uint32_t length, uint32_t* actual) override;
    void cancelRead() override;
    bool isConnected() const override;
    // A camera that chooses its own video shows the pattern of
    // ZELCAM_SIM_PATTERN in the format's raw layout, at the format's pace.
    void videoFormatSet(const usbcamd::VideoFormatInfo& info) override;

private:
    std::shared_ptr<SimCamera> camera_;
};

} // namespace zelcam::sim
