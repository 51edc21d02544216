#pragma once
// Runs the driver on a simulated camera of a chosen model: a private
// registry, a fake clock for the driver's waits, and the camera opened
// through the class library as a program would.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "driver/camera_context.h"
#include "driver/zelcam.h"
#include "platform/kernel/delay.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/version.h"
#include "platform/usbcamd/stream_class.h"
#include "sim/camera/camera_registry.h"
#include "sim/camera/sim_camera.h"
#include "sim/camera/sim_transport_provider.h"

class DriverFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        zelcam::usbcamd::setDriverEntry(DriverEntry);
        zelcam::sim::registerSimulatedCameras();
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/zelcam-driver-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        registryDir_ = pattern;
        ::setenv("ZELCAM_REGISTRY", registryDir_.c_str(), 1);
        zelcam::registry::testing::dropCache();
        zelcam::kernel::setClock(&clock_);
        zelcam::sim::forgetCameras();
    }

    void TearDown() override
    {
        camera_.reset();
        zelcam::sim::forgetCameras();
        zelcam::kernel::setClock(nullptr);
        std::filesystem::remove_all(registryDir_);
    }

    // The Windows version class the driver will see: 1 XP, 2 Vista to 8.1,
    // 3 Windows 10, 0 anything else.
    void setOsClass(int osClass)
    {
        static const uint32_t kMajor[] = { 4, 5, 6, 10 };
        using namespace zelcam::registry;
        createKey(HiveId::LocalMachine, zelcam::kernel::kPlatformKey, true);
        writeDword(HiveId::LocalMachine, zelcam::kernel::kPlatformKey, "MajorVersion", kMajor[osClass]);
    }

    // Opens a simulated camera of the model; nullptr when the library
    // refused it.
    std::shared_ptr<zelcam::usbcamd::Camera> openModel(
        unsigned model, zelcam::sim::SimVariant variant = zelcam::sim::SimVariant::Standard)
    {
        sim_ = std::make_shared<zelcam::sim::SimCamera>(model, variant);
        sim_->setFramePacing(zelcam::sim::FramePacing::Manual);
        zelcam::sim::installCamera(sim_);
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        camera_ = zelcam::usbcamd::DeviceManager::open("sim:" + std::to_string(model), &status);
        lastOpenStatus_ = status;
        return camera_;
    }

    CameraContext* context() const { return ContextOf(camera_->deviceContext()); }

    zelcam::kernel::FakeClock clock_;
    std::filesystem::path registryDir_;
    std::shared_ptr<zelcam::sim::SimCamera> sim_;
    std::shared_ptr<zelcam::usbcamd::Camera> camera_;
    NTSTATUS lastOpenStatus_ = STATUS_SUCCESS;
};
