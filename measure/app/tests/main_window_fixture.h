#pragma once
// A main window in a folder of its own, on a fake frame source, with the
// message boxes and the beep recorded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

#include "measure/app/kedmain.h"
#include "measure/app/tests/fake_source.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/tests/qt_application.h"

namespace zelcam::measure::testing {

// Runs the event loop until done() or the time is up.
template <typename F> bool waitFor(F done, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline std::filesystem::path ShippedLanguageFile()
{
    return std::filesystem::path(qEnvironmentVariable("ZELCAM_TEST_DATA", QStringLiteral(".")).toStdString())
        / "../../../data/ZelCap.lng";
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApplication();
        ASSERT_TRUE(dir_.isValid());
        folder = dir_.path().toStdString();
        std::filesystem::copy_file(ShippedLanguageFile(), std::filesystem::path(folder) / "ZelCap.lng");
        vcl::setMessageHandler([this](QWidget*, const vcl::Message& m) {
            messages.push_back(m);
            return vcl::MessageResult::Ok;
        });
        vcl::setBeepHandler([this] { ++beeps; });
        source.SetFrame(640, 480, BarFrame(640, 480));
    }
    void TearDown() override
    {
        window.reset();
        vcl::setMessageHandler({});
        vcl::setBeepHandler({});
    }

    KedMainEnvironment environment()
    {
        KedMainEnvironment env;
        env.ProgramDir = folder;
        env.Cap = &source;
        env.Passes = &passes;
        env.TickCount = [this] { return ticks; };
        env.ChooseFile = [this](const QString&, const QString&, const QString&, const QString&, const QString&, bool) {
            return chosenFile;
        };
        return env;
    }

    // Creates and shows the window and waits for capture mode.
    void start()
    {
        state = std::make_unique<MeasureState>();
        window = std::make_unique<TKedMainForm>(*state, environment());
        ASSERT_TRUE(window->Created());
        window->show();
        ASSERT_TRUE(waitFor([&] { return state->Frame.WorkMode == 2; }));
    }

    // Lets n more frames through the pipeline.
    bool frames(int n)
    {
        const int goal = source.Delivered + n;
        return waitFor([&] { return source.Delivered >= goal; });
    }

    // Closes the window as the user does.
    void closeWindow()
    {
        window->close();
        window.reset();
    }

    QTemporaryDir dir_;
    std::string folder;
    FakeFrameSource source;
    CountingPasses passes;
    std::unique_ptr<MeasureState> state;
    std::unique_ptr<TKedMainForm> window;
    std::vector<vcl::Message> messages;
    int beeps = 0;
    uint32_t ticks = 1000;
    std::string chosenFile;
};

} // namespace zelcam::measure::testing
