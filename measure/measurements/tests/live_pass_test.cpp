// The measurement program's main window on live frames of the simulated
// camera's moving bars with noise: every measurement window shown for 50
// frames, their results in range and their marks over the video panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <filesystem>
#include <random>

#include "measure/app/measurements.h"
#include "measure/app/tests/main_window_fixture.h"
#include "platform/text/numbers.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/tests/qt_application.h"
#include "sim/camera/raw_frames.h"

namespace zelcam::measure {
namespace {

using testing::waitFor;

// Frame n of the moving bars, with noise of a few levels, bottom-up.
std::vector<uint8_t> CameraFrame(int w, int h, uint64_t n, std::mt19937& random)
{
    // Columns and rows are laid out top-down by the pattern, and the last picture row goes first
    // in memory. In a 768 x 576 frame pixel (0, 0) starts at byte 575 * 768 * 3 = 1324800.
    const sim::Pattern pattern = sim::Pattern::moving().atFrame(n);
    std::vector<uint8_t> bits(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const sim::Rgb c = sim::patternColour(pattern, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
            uint8_t* p = bits.data() + (size_t(h - 1 - y) * w + x) * 3;
            // One draw of -3 to 3 serves all three channels, so noise shifts brightness and not
            // hue. The caller's generator runs on from frame to frame, so frames differ while a
            // fixed seed repeats the whole run.
            const int noise = int(random() % 7) - 3;
            p[0] = uint8_t(std::clamp(c.b + noise, 0, 255));
            p[1] = uint8_t(std::clamp(c.g + noise, 0, 255));
            p[2] = uint8_t(std::clamp(c.r + noise, 0, 255));
        }
    return bits;
}

std::optional<long double> number(const std::optional<std::string>& text)
{
    // Absent text and text that yields no number both end as nullopt, so one ASSERT_TRUE on the
    // result catches either.
    return text ? text::parseFloat(*text) : std::nullopt;
}

TEST(LivePass, EveryWindowOverFiftyFrames)
{
    qtApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdString();
    std::filesystem::copy_file(std::filesystem::path(ZELCAM_MEASURE_DATA) / "ZelCap.lng", folder / "ZelCap.lng");
    // Messages are answered Ok at once, because a real dialog would wait for a user and hold up
    // the test.
    vcl::setMessageHandler([](QWidget*, const vcl::Message&) { return vcl::MessageResult::Ok; });
    vcl::setBeepHandler([] { });

    testing::FakeFrameSource source;
    std::mt19937 random(29);
    constexpr int W = 768, H = 576;
    // Frame 0 fixes the size. The loop below replaces only the pixels, so each later frame must
    // have the same W and H.
    source.SetFrame(W, H, CameraFrame(W, H, 0, random));
    MeasureState state;
    MainWindowMeasurements measurements(state);
    KedMainEnvironment environment;
    environment.ProgramDir = folder.string();
    environment.Cap = &source;
    environment.TickCount = [] { return 0u; };
    // The hooks have to be in the environment before it is moved into the window's constructor,
    // while attach needs the finished window.
    measurements.into(environment);
    auto window = std::make_unique<TKedMainForm>(state, std::move(environment));
    ASSERT_TRUE(window->Created());
    measurements.attach(*window);
    window->show();
    ASSERT_TRUE(waitFor([&] { return state.Frame.WorkMode == 2; }));

    state.Measurement.Defect1.Threshold1 = 200;
    state.Measurement.Defect1.Threshold2 = 250;
    state.Measurement.Defect3.ByThreshold = false;
    for (const char* name : { "SignalForm", "ModForm", "NerForm", "DefForm", "SDefForm", "Def1Form" })
        window->ShowWindow(name);
    state.Cursor.CursorX = 100;
    state.Cursor.CursorY = 300;
    // The reset comes after the cursor is moved and before the first counted frame, which is what
    // lets the sample count below be bounded by n.
    measurements.Pass.ResetTimeStats();

    TMeasurementPass& pass = measurements.Pass;
    // The time deviation behind a signal-to-noise panel.
    auto context = [&](int kind) {
        // Kinds 27 to 30 map to deviations 0 to 3. An empty string means a zero deviation, the one
        // case in which a blank ratio is accepted.
        return measurements.Context.Signal.Time.rms()[size_t(kind - 27)] == 0 ? std::string() : std::string("spread");
    };
    for (int n = 1; n <= 50; ++n) {
        source.Pixels = CameraFrame(W, H, uint64_t(n), random);
        // The goal is taken after the pixels are replaced, so at least one delivery with the new
        // picture has happened before results are read.
        const int goal = source.Delivered + 1;
        ASSERT_TRUE(waitFor([&] { return source.Delivered >= goal; })) << n;
        SCOPED_TRACE(n);
        // Levels of 8-bit values, their spreads, and counts.
        for (int kind = 15; kind <= 43; ++kind) {
            // Kind 31 is the number of samples, not a level, and is checked on its own below.
            if (kind == 31)
                continue;
            const auto v = number(pass.ResultText(kind));
            if (kind >= 27 && kind <= 30 && pass.ResultText(kind) == "") {
                // No spread over the samples (one sample, or a value held
                // at the end of the range), so no signal to noise.
                EXPECT_EQ(context(kind), "") << kind;
                continue;
            }
            ASSERT_TRUE(v) << kind;
            // A signal-to-noise ratio may be negative or far above 255 when the deviation is
            // small, so it gets only a wide bound.
            EXPECT_GE(*v, kind >= 27 && kind <= 30 ? -1e6 : 0.0) << kind;
            EXPECT_LE(*v, kind >= 27 && kind <= 30 ? 1e6 : 255.0) << kind;
        }
        const auto samples = number(pass.ResultText(31));
        ASSERT_TRUE(samples);
        EXPECT_GE(*samples, 1);
        EXPECT_LE(*samples, n);
        for (int kind : { 52, 53, 54 }) {
            const auto v = number(pass.ResultText(kind));
            ASSERT_TRUE(v) << kind;
            EXPECT_GE(*v, 0);
            EXPECT_LE(*v, 255);
        }
        for (int kind : { 55, 56, 57 }) {
            const auto v = number(pass.ResultText(kind));
            ASSERT_TRUE(v) << kind;
            EXPECT_GE(*v, 0);
            EXPECT_LE(*v, 255);
        }
        for (int kind = 64; kind <= 76; ++kind) {
            const auto v = number(pass.ResultText(kind));
            ASSERT_TRUE(v) << kind;
            EXPECT_GE(*v, 0);
            // Bounded by the pixels of one frame, 768 * 576 = 442368.
            EXPECT_LE(*v, double(W) * H);
        }
        const auto grade = number(pass.ResultText(77));
        ASSERT_TRUE(grade);
        EXPECT_LE(*grade, 6);
        const auto listed = number(pass.ResultText(78));
        ASSERT_TRUE(listed);
        EXPECT_LE(*listed, 100);
        EXPECT_GE(state.Measurement.Defect3.Threshold, 0);
        EXPECT_LE(state.Measurement.Defect3.Threshold, 255);

        // The marks: the non-uniformity grid, the zones, the defect circles.
        const OverlaySink& marks = pass.LastOverlays();
        // The sum is 92. The first 87 are the 81 grid squares and six further marks of the
        // non-uniformity overlay. It is a lower bound, since the number of defect circles depends
        // on the noise.
        EXPECT_GE(marks.size(), 81u + 6u + 1u + 3u + 1u);
        for (const OverlayShape& s : marks)
            for (const auto& p : s.Points) {
                // Only x is checked. A mark centred near an edge may reach past the panel, hence
                // the slack of 20.
                EXPECT_GE(p[0], -20);
                EXPECT_LE(p[0], window->Panel2->width() + 20);
            }
    }
    // They are in the picture the panel shows.
    const QImage& canvas = window->Panel2->canvas();
    int yellow = 0, lime = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const QRgb p = canvas.pixel(x, y);
            // The comparison is exact, so a pixel blended with the picture beneath does not count.
            yellow += p == qRgb(255, 255, 0);
            lime += p == qRgb(0, 255, 0);
        }
    EXPECT_GT(yellow, 81 * 4);
    EXPECT_GT(lime, 100);
    EXPECT_TRUE(pass.CursorShapes[0]->isVisible());

    // The window goes first, while the source, state and measurements it uses still exist and the
    // handlers can still answer it. Clearing the handlers keeps them from reaching later tests.
    window.reset();
    vcl::setMessageHandler({});
    vcl::setBeepHandler({});
}

} // namespace
} // namespace zelcam::measure
