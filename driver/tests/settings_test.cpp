// Control defaults and the settings kept in the registry.
#include "driver/properties.h"
#include "driver/settings.h"
#include "driver/tests/driver_fixture.h"
#include "platform/ks/ksmedia.h"
#include "platform/kernel/registry.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

using namespace zelcam;

namespace {

// Checks how control values move between the per-model defaults that SetControlDefaults puts into
// the context, the Settings key that SaveSettings writes and LoadSettings reads, and the driver's
// property interface. Each test opens a simulated camera first, because the calls work on its
// context. LoadDefaultsAndRestore stands for a capture start and SaveSettings for a capture stop,
// so calling them in turn shows what outlives a session. The registry is a hive file behind a
// cache, and a test that must see what reached the file drops the cache first.
const std::string kSettingsKey = registry::deviceDriverKeyPath("sim-2") + "\\Settings";

// A plain copy of the context's control values, so that a table row can be compared at once. The
// member order is also that of the table columns and of the initializers in fieldsOf; moving a
// member means changing both.
struct Fields {
    int32_t brightness, contrast, saturation, sharpness, hue, whiteBalance, whiteBalanceFlag, gamma, colorEnable, gain,
        gainFlag, backLight, exposure, exposureFlag, zoom, pan, tilt, tLine, levelAE, loopAE;
    uint16_t interpolation, deNoise;
    int32_t aGain;
    uint16_t jpegQuality;

    bool operator==(const Fields&) const = default;
};

// Fills Fields by position. Most neighbours share a type, so two swapped initializers would still
// compile and only show up as wrong values in the defaults test.
Fields fieldsOf(const CameraContext* c)
{
    return { c->Brightness, c->Contrast, c->Saturation, c->Sharpness, c->Hue, c->WhiteBalance, c->WhiteBalanceFlag,
        c->Gamma, c->ColorEnable, c->Gain, c->GainFlag, c->BackLightCompensation, c->Exposure, c->ExposureFlag, c->Zoom,
        c->Pan, c->Tilt, c->TLine, c->LevelAE, c->LoopAE, c->Inerpolation, c->DeNoise, c->AGain, c->JPEGQuality };
}

// GoogleTest prints a failed comparison through this operator. It has to stay in the namespace of
// Fields, where argument-dependent lookup finds it; otherwise a failure would show only raw bytes.
std::ostream& operator<<(std::ostream& out, const Fields& f)
{
    return out << "B" << f.brightness << " C" << f.contrast << " S" << f.saturation << " Sh" << f.sharpness << " H"
               << f.hue << " WB" << f.whiteBalance << "/" << f.whiteBalanceFlag << " G" << f.gamma << " CE"
               << f.colorEnable << " Gain" << f.gain << "/" << f.gainFlag << " BL" << f.backLight << " E" << f.exposure
               << "/" << f.exposureFlag << " Z" << f.zoom << " P" << f.pan << " T" << f.tilt << " TL" << f.tLine
               << " LA" << f.levelAE << " LO" << f.loopAE << " I" << f.interpolation << " DN" << f.deNoise << " AG"
               << f.aGain << " JQ" << f.jpegQuality;
}

} // namespace

class SettingsTest : public DriverFixture { };

TEST_F(SettingsTest, EachModelGroupStartsFromItsDefaults)
{
    struct Case {
        int model;
        Fields expected;
    };
    //                 B  C   S   Sh   H WB f  G CE  Gain f  BL    E    f Z  P    T    TL   LA    LO  I  DN  AG JQ
    const Case cases[] = {
        { 0, { 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 7, 1, 0, 127, 127, 127, 127, 127, 0, 16, 0, 32 } },
        { 7, { 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 7, 1, 0, 127, 127, 127, 127, 127, 0, 16, 0, 32 } },
        { 1, { 0, 80, 80, 1, 0, 0, 1, 2, 1, 117, 1, 0, 500, 1, 0, 0, 0, 0, 88, 20, 0, 16, 0, 32 } },
        { 2, { 0, 0, 96, 80, 0, 0, 1, 2, 1, 0, 1, 0, 500, 1, 0, 0, 0, 0, 88, 20, 0, 16, 0, 32 } },
        { 9, { 0, 0, 96, 80, 0, 0, 1, 2, 1, 0, 1, 0, 500, 1, 0, 0, 0, 0, 88, 20, 0, 16, 0, 32 } },
        { 15, { 0, 0, 96, 9, 0, 0, 1, 2, 1, 1591, 0, 0, 256, 1, 0, 0, 0, 300, 75, 16, 0, 16, 0, 32 } },
        { 14, { 0, 0, 96, 9, 0, 0, 1, 3, 1, 440, 0, 0, 256, 1, 0, 157, 80, 140, 75, 16, 0, 16, 41, 32 } },
        { 23, { 0, 0, 96, 9, 0, 0, 1, 2, 1, 1591, 0, 0, 256, 1, 0, 0, 0, 300, 75, 16, 0, 16, 0, 32 } },
        { 24, { 0, 0, 0, 96, 0, 0, 1, 2, 1, 32, 1, 0, 619, 1, 0, 0, 0, 0, 1279, 639, 0, 0, 0, 0 } },
        { 21, { 0, 0, 96, 80, 0, 0, 1, 2, 1, 0, 1, 4080, 500, 1, 0, 0, 0, 0, 88, 68, 1, 0, 0, 4080 } },
        { 27, { 0, 0, 96, 80, 0, 0, 1, 2, 1, 0, 1, 16, 500, 1, 0, 0, 0, 0, 64, 10, 1, 0, 0, 16 } },
    };
    // One open camera serves all rows: only the model number in the context changes, and the
    // defaults are chosen from it. A field that SetControlDefaults forgot would keep the value of
    // the row before.
    ASSERT_TRUE(openModel(2));
    for (const Case& c : cases) {
        context()->SensorModel = c.model;
        // A marker none of the defaults uses: 0 afterwards means the call cleared the field, 5
        // means it left it alone.
        context()->ColorEnableExtra = 5;
        SetControlDefaults(context());
        EXPECT_EQ(fieldsOf(context()), c.expected) << "model " << c.model;
        const bool clearsExtra = c.model == 21 || c.model == 22 || c.model == 27;
        EXPECT_EQ(context()->ColorEnableExtra.load(), clearsExtra ? 0 : 5) << "model " << c.model;
    }
}

TEST_F(SettingsTest, TheFirstStopWritesEveryValueAndTheNextStartReadsThemBack)
{
    ASSERT_TRUE(openModel(2));
    EXPECT_EQ(LoadSettings(context()), 1); // creates the key on the way
    EXPECT_TRUE(registry::keyExists(registry::HiveId::LocalMachine, kSettingsKey));

    // Stored in an unsigned DWORD as two's complement: -300 becomes 0xFFFFFED4, and the cast
    // further down turns it back into -300.
    context()->Brightness = -300;
    context()->WhiteBalanceFlag = 0;
    context()->Gain = 200;
    context()->GainFlag = 0;
    context()->Inerpolation = 1;
    context()->CancelFrame = 7;
    context()->AGain = 0x1234;
    EXPECT_EQ(SaveSettings(context()), 1);

    // Exactly the 28 names, 16-bit options zero-extended.
    registry::testing::dropCache();
    registry::Hive hive;
    registry::ParseError error;
    // The file is parsed directly instead of through the registry calls, so the checks see what
    // reached the disk.
    std::ifstream file(registry::hiveFile(registry::HiveId::LocalMachine));
    std::stringstream text;
    text << file.rdbuf();
    ASSERT_TRUE(registry::parseHive(text.str(), hive, error)) << error.reason;
    const registry::Key& key = hive.keys.at(kSettingsKey);
    // The count catches a name too many, the loop below a name too few. The names are matched
    // literally, Inerpolation included: a value saved under another spelling would not be found.
    EXPECT_EQ(key.values.size(), 28u);
    for (const char* name : { "Brightness", "Contrast", "Saturation", "Sharpness", "WhiteBalance", "WhiteBalanceFlag",
             "Gain", "GainFlag", "ColorEnable", "Gamma", "BackLightCompensation", "Hue", "Exposure", "ExposureFlag",
             "Zoom", "Pan", "Tilt", "TLine", "LevelAE", "LoopAE", "Inerpolation", "DeNoise", "AGain", "SnapShot",
             "SlaveMode", "JPEGQuality", "CancelFrame", "Mirror" }) {
        auto it = key.values.find(name);
        ASSERT_NE(it, key.values.end()) << name;
        EXPECT_EQ(it->second.type, registry::kRegDword) << name;
        EXPECT_EQ(it->second.data.size(), 4u) << name;
    }
    // Starts at 0, and the second read starts from the first result, so a read that fails and
    // leaves it alone cannot pass for the expected -300 or 7.
    uint32_t stored = 0;
    registry::readDword(registry::HiveId::LocalMachine, kSettingsKey, "Brightness", stored);
    EXPECT_EQ(static_cast<int32_t>(stored), -300);
    registry::readDword(registry::HiveId::LocalMachine, kSettingsKey, "CancelFrame", stored);
    EXPECT_EQ(stored, 7u);

    // Puts the defaults back, and CancelFrame by hand, so that the numbers checked below can only
    // have come from the registry: model 2 starts with 1 in both flags and 0 in Gain.
    SetControlDefaults(context());
    context()->CancelFrame = 0;
    EXPECT_EQ(LoadSettings(context()), 1);
    EXPECT_EQ(context()->Brightness.load(), -300);
    EXPECT_EQ(context()->WhiteBalanceFlag.load(), 0);
    EXPECT_EQ(context()->Gain.load(), 200);
    EXPECT_EQ(context()->GainFlag.load(), 0);
    EXPECT_EQ(context()->Inerpolation.load(), 1);
    EXPECT_EQ(context()->CancelFrame.load(), 7);
    EXPECT_EQ(context()->AGain.load(), 0x1234);
}

// A save killed at any moment leaves the values of one whole save: never
// Brightness from one save beside Contrast from the one before.
TEST_F(SettingsTest, ASaveKilledHalfWayLeavesOneWholeSave)
{
    // A child process saves without pause until the parent kills it and reads the key back. The 28
    // values of one save carry the same number, so two distinct numbers in the key mean that two
    // saves were mixed.
    ASSERT_TRUE(openModel(2));
    const char* const names[] = { "Brightness", "Contrast", "Saturation", "Sharpness", "WhiteBalance",
        "WhiteBalanceFlag", "Gain", "GainFlag", "ColorEnable", "Gamma", "BackLightCompensation", "Hue", "Exposure",
        "ExposureFlag", "Zoom", "Pan", "Tilt", "TLine", "LevelAE", "LoopAE", "Inerpolation", "DeNoise", "AGain",
        "SnapShot", "SlaveMode", "JPEGQuality", "CancelFrame", "Mirror" };
    // A pointer to member is bound to the field's type, hence two lists: 21 fields of 32 bits and
    // 7 of 16 bits, together the 28 stored names.
    Relaxed<int32_t> CameraContext::*const wide[] = { &CameraContext::Brightness, &CameraContext::Contrast,
        &CameraContext::Saturation, &CameraContext::Sharpness, &CameraContext::WhiteBalance,
        &CameraContext::WhiteBalanceFlag, &CameraContext::Gain, &CameraContext::GainFlag, &CameraContext::ColorEnable,
        &CameraContext::Gamma, &CameraContext::BackLightCompensation, &CameraContext::Hue, &CameraContext::Exposure,
        &CameraContext::ExposureFlag, &CameraContext::Zoom, &CameraContext::Pan, &CameraContext::Tilt,
        &CameraContext::TLine, &CameraContext::LevelAE, &CameraContext::LoopAE, &CameraContext::AGain };
    Relaxed<uint16_t> CameraContext::*const narrow[]
        = { &CameraContext::Inerpolation, &CameraContext::DeNoise, &CameraContext::SnapShot, &CameraContext::SlaveMode,
              &CameraContext::JPEGQuality, &CameraContext::CancelFrame, &CameraContext::Mirror };
    std::vector<std::string> messages;
    registry::setMessageHandler([&](const std::string& m) { messages.push_back(m); });
    ASSERT_EQ(SaveSettings(context()), 1);

    // A fixed seed gives the same series of pauses each time the test runs: 2000 to 21999
    // microseconds before the kill.
    std::mt19937 rng(15);
    int torn = 0;
    for (int run = 0; run < 50; ++run) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Saves one set of values after another until it is killed.
            registry::testing::dropCache();
            // Has no way out but the kill: leaving the loop would let the child carry on with the
            // parent's test.
            for (int save = 1;; ++save) {
                // Stays within 1 to 30000, which a 16-bit field holds unchanged, so wide and
                // narrow fields can carry the same number. Run 0 begins with 1 + 1 = 2, run 4 with
                // 31677 % 30000 + 1 = 1678, and consecutive saves differ.
                const int value = (run * 7919 + save) % 30000 + 1;
                for (auto field : wide)
                    context()->*field = value;
                for (auto field : narrow)
                    context()->*field = static_cast<uint16_t>(value);
                SaveSettings(context());
            }
        }
        ::usleep(static_cast<useconds_t>(2000 + rng() % 20000));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so that it cannot write the file during the reads below.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        // The parent's cache may still hold the state from before the child's saves; without this
        // the loop could check memory instead of the file.
        registry::testing::dropCache();
        std::set<uint32_t> found;
        for (const char* name : names) {
            uint32_t stored = 0;
            ASSERT_EQ(registry::readDword(registry::HiveId::LocalMachine, kSettingsKey, name, stored), STATUS_SUCCESS)
                << name;
            found.insert(stored);
        }
        torn += found.size() != 1;
    }
    EXPECT_EQ(torn, 0) << "of 50 saves killed half-way";
    EXPECT_TRUE(messages.empty()) << messages.front();
    // The handler refers to the local vector, so it has to be removed before the test returns.
    registry::setMessageHandler({});
}

// Plants values of the wrong type or size beside good ones. The bad ones are nonzero while the
// model 2 defaults of these four controls are 0, so a bad value that got through would be seen.
TEST_F(SettingsTest, AForeignValueIsIgnoredWithoutHarmingTheOthers)
{
    ASSERT_TRUE(openModel(2));
    registry::createKey(registry::HiveId::LocalMachine, kSettingsKey, true);
    registry::setValue(registry::HiveId::LocalMachine, kSettingsKey, "Gain", registry::kRegSz, "9", 1);
    const uint8_t twoBytes[] = { 9, 0 };
    registry::setValue(registry::HiveId::LocalMachine, kSettingsKey, "Contrast", registry::kRegDword, twoBytes, 2);
    const uint8_t eightBytes[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    registry::setValue(registry::HiveId::LocalMachine, kSettingsKey, "Hue", registry::kRegDword, eightBytes, 8);
    // Here the size fits and only the type is wrong. The length is passed because the data
    // contains zero bytes.
    registry::setValue(registry::HiveId::LocalMachine, kSettingsKey, "Pan", registry::kRegBinary, "\x05\0\0\0", 4);
    registry::writeDword(registry::HiveId::LocalMachine, kSettingsKey, "Saturation", 40);
    registry::writeDword(registry::HiveId::LocalMachine, kSettingsKey, "JPEGQuality", 0x10050);

    SetControlDefaults(context());
    EXPECT_EQ(LoadSettings(context()), 1);
    EXPECT_EQ(context()->Gain.load(), 0);
    EXPECT_EQ(context()->Contrast.load(), 0);
    EXPECT_EQ(context()->Hue.load(), 0);
    EXPECT_EQ(context()->Pan.load(), 0);
    EXPECT_EQ(context()->Saturation.load(), 40);
    EXPECT_EQ(context()->JPEGQuality.load(), 0x50); // options take their low 16 bits
    EXPECT_EQ(context()->DeNoise.load(), 16);       // missing: the default stays
}

// LoadDefaultsAndRestore loads the stored values over the defaults and then replays them as
// settings. An option outside its window falls back to the window's own default, which need not be
// the model's: DeNoise 200 ends at 8, although model 2 starts from 16.
TEST_F(SettingsTest, TheReplayKeepsManualControlsAndWideBrightness)
{
    ASSERT_TRUE(openModel(2));
    registry::createKey(registry::HiveId::LocalMachine, kSettingsKey, true);
    registry::writeDword(registry::HiveId::LocalMachine, kSettingsKey, "Brightness", 300);
    registry::writeDword(registry::HiveId::LocalMachine, kSettingsKey, "JPEGQuality", 0);
    registry::writeDword(registry::HiveId::LocalMachine, kSettingsKey, "DeNoise", 200);
    registry::writeDword(registry::HiveId::LocalMachine, kSettingsKey, "GainFlag", 0);
    EXPECT_EQ(LoadDefaultsAndRestore(nullptr, context()), STATUS_SUCCESS);
    EXPECT_EQ(context()->JPEGQuality.load(), 32);
    EXPECT_EQ(context()->DeNoise.load(), 8);
    EXPECT_EQ(context()->GainFlag.load(), 0);                       // manual gain stays manual
    EXPECT_EQ(context()->AddSelector.load(), REQADD_INTERPOLATION); // the last replayed option

    // Brightness beyond 255 is replayed as stored, not reset.
    registry::writeDword(registry::HiveId::LocalMachine, kSettingsKey, "Brightness", 300);
    context()->SensorModel = 7;
    LoadDefaultsAndRestore(nullptr, context());
    EXPECT_EQ(context()->Brightness.load(), 300);
    registry::writeDword(registry::HiveId::LocalMachine, kSettingsKey, "WhiteBalanceFlag", 0);
    registry::writeDword(registry::HiveId::LocalMachine, kSettingsKey, "WhiteBalance", 12);
    LoadDefaultsAndRestore(nullptr, context());
    EXPECT_EQ(context()->WhiteBalanceFlag.load(), 0); // manual white balance stays manual
}

namespace {

struct ControlValue {
    const GUID* set;
    ULONG id;
    LONG value;
    ULONG flags;
};

// Uses one buffer as input and output. Requests of the camera-control and the video set share one
// layout, so this structure serves both. The status goes back to the caller because a model may
// refuse a control.
NTSTATUS setControl(usbcamd::Camera& camera, const ControlValue& c)
{
    KSPROPERTY_VIDEOPROCAMP_S request {};
    request.Property.Set = *c.set;
    request.Property.Id = c.id;
    request.Property.Flags = KSPROPERTY_TYPE_SET;
    request.Value = c.value;
    request.Flags = c.flags;
    return camera.deviceProperty(&request, sizeof(request), &request, sizeof(request), nullptr);
}

// Uses EXPECT_EQ because ASSERT_EQ returns without a value and would not compile here. If the call
// fails, the pair is whatever the request holds, zeros to begin with.
std::pair<LONG, ULONG> getControl(usbcamd::Camera& camera, const ControlValue& c)
{
    KSPROPERTY_VIDEOPROCAMP_S request {};
    request.Property.Set = *c.set;
    request.Property.Id = c.id;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    EXPECT_EQ(camera.deviceProperty(&request, sizeof(request), &request, sizeof(request), nullptr), STATUS_SUCCESS);
    return { request.Value, request.Flags };
}

} // namespace

// What a user sets survives a capture stop and the next start, on every
// group of models.
TEST_F(SettingsTest, ControlsSetThroughPropertiesSurviveStopAndStart)
{
    // Row 0 has to stay the brightness, because the loop below counts it by its index. Flag 2
    // means manual in both property sets.
    const ControlValue controls[] = {
        { &PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 300, 2 },
        { &PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, 20, 2 },
        { &PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_GAIN, 40, 2 },
        { &PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_SATURATION, 60, 2 },
        { &PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_GAMMA, 1, 2 },
        { &PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_EXPOSURE, 300, 2 },
    };
    int brightnessKept = 0;
    for (unsigned model : { 1u, 2u, 5u, 7u, 13u, 14u, 15u, 19u, 21u, 22u, 24u, 27u }) {
        ASSERT_TRUE(openModel(model)) << model;
        // Holds the index of each accepted control and what the camera reports right after setting
        // it. The later comparison uses this report, not the requested number.
        std::vector<std::pair<size_t, std::pair<LONG, ULONG>>> accepted;
        for (size_t i = 0; i < std::size(controls); ++i) {
            if (setControl(*camera_, controls[i]) == STATUS_SUCCESS)
                accepted.push_back({ i, getControl(*camera_, controls[i]) });
        }
        EXPECT_GE(accepted.size(), 3u) << "model " << model;
        EXPECT_GE(SaveSettings(context()), 1) << "model " << model;            // capture stop
        EXPECT_EQ(LoadDefaultsAndRestore(nullptr, context()), STATUS_SUCCESS); // next start
        for (const auto& [index, before] : accepted) {
            EXPECT_EQ(getControl(*camera_, controls[index]), before) << "model " << model << " control " << index;
            brightnessKept += index == 0;
        }
        camera_.reset();
        sim_.reset();
        sim::forgetCameras();
    }
    EXPECT_GT(brightnessKept, 0); // some models take a brightness beyond 255 and keep it
}

// The state an empty registry leaves after the replay: the defaults, with
// the values that lie outside a replay window set to that window's default.
TEST_F(SettingsTest, AnEmptyRegistryGivesTheDefaultsThroughTheReplay)
{
    struct Case {
        unsigned model;
        int32_t gain;
        int32_t gainFlag;
        uint16_t jpegQuality;
    };
    const Case cases[] = {
        { 2, 0, 1, 32 }, { 7, 0, 1, 32 }, { 15, 0, 1, 32 }, // the default gain 1591 is outside the window: 0, automatic
        { 22, 0, 1, 32 }, { 24, 32, 1, 32 },                // the stored quality 0 is outside 1..127: 32
        { 21, 0, 1, 32 },                                   // 4080 likewise
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(openModel(c.model)) << c.model;
        EXPECT_EQ(LoadDefaultsAndRestore(nullptr, context()), STATUS_SUCCESS);
        EXPECT_EQ(context()->Gain.load(), c.gain) << "model " << c.model;
        EXPECT_EQ(context()->GainFlag.load(), c.gainFlag) << "model " << c.model;
        EXPECT_EQ(context()->JPEGQuality.load(), c.jpegQuality) << "model " << c.model;
        // Interpolation is the last option the replay sets, so this value shows that the replay
        // ran to its end.
        EXPECT_EQ(context()->AddSelector.load(), REQADD_INTERPOLATION) << "model " << c.model;
        camera_.reset();
        sim_.reset();
        sim::forgetCameras();
    }
}

// The colour weights follow the saturation from the start on every model
// that mixes colours, also on model 18, which takes no control SET and so
// never derived them: its pictures came out black.
TEST_F(SettingsTest, EveryColourModelStartsWithTheWeightsOfItsSaturation)
{
    for (unsigned model : { 2u, 3u, 13u, 18u, 20u, 22u, 27u }) {
        ASSERT_TRUE(openModel(model)) << model;
        EXPECT_EQ(LoadDefaultsAndRestore(nullptr, context()), STATUS_SUCCESS);
        const int32_t s = context()->Saturation;
        EXPECT_EQ(s, 96) << "model " << model;
        // The product comes before the integer division; dividing first would turn a saturation
        // below 48 into 0. For 96 the weights are 77 - 154 = -77, then -150, -29 and 512, which
        // add up to 256. At 48 they would be 0, 0, 0 and 256.
        const int16_t expected[4] = { static_cast<int16_t>(77 - 77 * s / 48), static_cast<int16_t>(150 - 150 * s / 48),
            static_cast<int16_t>(29 - 29 * s / 48), static_cast<int16_t>(256 * s / 48) };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(context()->ColorMatrix[i].load(), expected[i]) << "model " << model << " weight " << i;
        camera_.reset();
        sim_.reset();
        sim::forgetCameras();
    }
}
