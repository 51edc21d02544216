// The simulator as a source of cameras for the camera class library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "sim/camera/camera_registry.h"
#include "sim/camera/sim_transport.h"
#include "sim/camera/sim_transport_provider.h"

namespace zelcam::sim {
namespace {

// The simulate variable and the camera registry belong to the whole process, so the fixture
// restores the one and empties the other after its tests.
class ProviderTest : public ::testing::Test {
protected:
    ProviderTest()
    {
        // Copied into a string, because a later setenv or unsetenv may invalidate the pointer
        // getenv returned. A variable that was not set leaves saved_ without a value, which is
        // kept apart from one set to an empty text.
        if (const char* value = std::getenv(kSimulateVariable))
            saved_ = value;
    }
    ~ProviderTest() override
    {
        if (saved_)
            setenv(kSimulateVariable, saved_->c_str(), 1);
        else
            unsetenv(kSimulateVariable);
        // Cameras live on in the registry between tests; without this an unplugged or faulty one
        // would be handed to the next test.
        forgetCameras();
    }

    std::vector<std::string> listedIds()
    {
        std::vector<std::string> ids;
        for (const auto& entry : provider.listDevices()) {
            EXPECT_EQ(entry.friendlyName, "ZelCam USB Camera");
            ids.push_back(entry.deviceId);
        }
        return ids;
    }

    SimTransportProvider provider;

private:
    std::optional<std::string> saved_;
};

TEST(SimulateList, ParsesModelNumbers)
{
    struct Case {
        const char* list;
        std::vector<unsigned> models;
    };
    // Order is kept and repeats collapse: "27,27,3" gives 27 then 3. Blanks around an entry are
    // dropped, but one inside, as in "1 4", spoils it. A leading zero does not mean octal: "022"
    // is 22, not 18.
    const Case cases[] = {
        { "22", { 22 } },
        { "1,14", { 1, 14 } },
        { " 1 , ,14,\t", { 1, 14 } },
        { "", {} },
        { ",,,", {} },
        { "0,11,12,16,25,28,99", {} },    // models detection never finds
        { "x,3a,-2,+5,2.0,1 4", {} },     // not model numbers
        { "4294967318", {} },             // 2^32 + 22 must not wrap to 22
        { "27,27,3", { 27, 3 } },
        { "022", { 22 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSimulatedModels(c.list), c.models) << '"' << c.list << '"';
}

// What is skipped is named, with the models there are; a clean list says
// nothing.
TEST(SimulatedModelListTest, NamesTheSkippedEntriesAndTheModelsThereAre)
{
    std::ostringstream errors;
    EXPECT_EQ(parseSimulatedModels("abc, 99,11,22", &errors), (std::vector<unsigned> { 22 }));
    const std::string text = errors.str();
    EXPECT_NE(text.find("ZELCAM_SIMULATE: 'abc' is not a model number, skipped"), std::string::npos) << text;
    EXPECT_NE(text.find("'99' is not a simulated camera model, skipped"), std::string::npos) << text;
    EXPECT_NE(text.find("'11' is not a simulated camera model, skipped"), std::string::npos) << text;
    EXPECT_NE(text.find("the models are 1, 2, 3,"), std::string::npos) << text;
    EXPECT_NE(text.find(", 22, "), std::string::npos) << text;

    std::ostringstream quiet;
    EXPECT_EQ(parseSimulatedModels(" 1 , ,14", &quiet), (std::vector<unsigned> { 1, 14 }));
    EXPECT_EQ(quiet.str(), "");
}

TEST_F(ProviderTest, ListsTheModelsOfTheEnvironment)
{
    setenv(kSimulateVariable, "1,14,11", 1);
    EXPECT_EQ(listedIds(), (std::vector<std::string> { "sim:1", "sim:14" }));
    // The same provider object lists a different model now, so the variable has to be read at each
    // listing and not once at construction.
    setenv(kSimulateVariable, "22", 1);
    EXPECT_EQ(listedIds(), (std::vector<std::string> { "sim:22" }));
    unsetenv(kSimulateVariable);
    EXPECT_TRUE(listedIds().empty());
}

TEST_F(ProviderTest, OpensAnySimulatedModelAndSharesItsCamera)
{
    unsetenv(kSimulateVariable);
    auto transport = provider.open("sim:22");
    ASSERT_NE(transport, nullptr) << "opened without being listed";
    EXPECT_EQ(transport->deviceId(), "sim:22");
    EXPECT_EQ(transport->instanceId(), "sim-22");
    EXPECT_EQ(transport->friendlyName(), "ZelCam USB Camera");
    EXPECT_TRUE(transport->isConnected());

    // A fault injected through the shared camera shows through the transport.
    const auto camera = cameraFor("sim:22");
    ASSERT_NE(camera, nullptr);
    // Set after the transport was opened, so it only shows if both use one camera object.
    camera->failRequestCode(11);
    uint8_t byte = 0;
    uint32_t length = 1;
    EXPECT_EQ(transport->controlVendor(11, 0, 0, &byte, &length, true), STATUS_IO_DEVICE_ERROR);
    // The failed request is still traced, and opening the transport traced nothing.
    EXPECT_EQ(camera->trace().size(), 1u);

    // An id must match exactly: "sim:022" is refused although a list entry "022" is accepted, and
    // "sim-22" is the instance id, not the device id.
    for (const char* id : { "sim:11", "sim:0", "sim:022", "sim:", "sim:22x", "usb:1-4", "sim-22" })
        EXPECT_EQ(provider.open(id), nullptr) << id;
}

TEST_F(ProviderTest, InstalledCameraIsTheOneOpened)
{
    installCamera(std::make_shared<SimCamera>(14, SimVariant::AlternateAddress));
    auto transport = provider.open("sim:14");
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(static_cast<SimTransport&>(*transport).camera()->variant(), SimVariant::AlternateAddress);

    forgetCameras();
    // findCamera only looks up, while cameraFor makes a missing camera, so this check has to come
    // first.
    EXPECT_EQ(findCamera("sim:14"), nullptr);
    EXPECT_EQ(cameraFor("sim:14")->variant(), SimVariant::Standard) << "a fresh camera after forgetting";
}

TEST_F(ProviderTest, UnpluggedCameraLeavesTheBus)
{
    setenv(kSimulateVariable, "22,1", 1);
    auto transport = provider.open("sim:22");
    ASSERT_NE(transport, nullptr);
    cameraFor("sim:22")->unplug();
    EXPECT_FALSE(transport->isConnected());
    EXPECT_EQ(listedIds(), (std::vector<std::string> { "sim:1" }));
    // The unplugged camera stays registered under its id, so opening does not bring up a fresh one
    // in its place.
    EXPECT_EQ(provider.open("sim:22"), nullptr);
}

TEST(SimulatedCameras, RegisterTheProviderOnce)
{
    registerSimulatedCameras();
    registerSimulatedCameras();
    int simulators = 0;
    // Counted by type, since the list may hold providers of other kinds; each match adds 1.
    for (const auto& provider : usbcamd::transportProviders())
        simulators += std::dynamic_pointer_cast<SimTransportProvider>(provider) != nullptr;
    EXPECT_EQ(simulators, 1);
}

} // namespace
} // namespace zelcam::sim
