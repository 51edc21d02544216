// Categories and levels of the diagnostic messages, and where they go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/log.h"

namespace {

using zelcam::log::Category;
using zelcam::log::Level;

struct Message {
    Category category;
    Level level;
    std::string text;
};

// At namespace scope, because Collect is a free function with no fixture to write into.
std::vector<Message> received;

void Collect(Category category, Level level, const char*, int, const char* message)
{
    received.push_back({ category, level, message });
}

// The sink and the thresholds outlast a test, so both are set before each test and put back after
// it; "2" lets Warning and Error through.
class LogTest : public testing::Test {
protected:
    void SetUp() override
    {
        received.clear();
        zelcam::log::SetSink(Collect);
        zelcam::log::SetThresholds("2");
    }
    void TearDown() override
    {
        zelcam::log::SetSink(nullptr);
        zelcam::log::SetThresholds("2");
    }
};

TEST_F(LogTest, ListsSetTheLevelsOfTheCategoriesTheyName)
{
    // The expected levels after the list is applied over "2": a category the list does not name
    // stays at Warning. A bad entry does not undo the good ones: with bridge:x the call gives
    // false, yet sensor:5 still takes effect.
    struct Case {
        const char* list;
        bool understood;
        Level bridge, sensor, stream;
    };
    const Case cases[] = {
        { "5", true, Level::Debug, Level::Debug, Level::Debug },
        { "zelcam*:5", true, Level::Debug, Level::Debug, Level::Debug },
        { "zelcam:bridge:6", true, Level::Log, Level::Warning, Level::Warning },
        { "zelcam*:4,zelcam:stream:0", true, Level::Info, Level::Info, Level::None },
        { "zelcam:s*:7", true, Level::Warning, Level::Trace, Level::Trace },
        { "other:9,zelcam:sensor:1", true, Level::Warning, Level::Error, Level::Warning },
        { "zelcam:bridge:x,zelcam:sensor:5", false, Level::Warning, Level::Debug, Level::Warning },
        { "zelcam:bridge", false, Level::Warning, Level::Warning, Level::Warning },
        { ",,", true, Level::Warning, Level::Warning, Level::Warning },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // Undoes the case before, whose levels would otherwise show in the categories this list
        // leaves out.
        zelcam::log::SetThresholds("2");
        EXPECT_EQ(zelcam::log::SetThresholds(c.list), c.understood);
        // Finds the threshold by probing from Trace downwards: the first level that is enabled is
        // the threshold itself, and None means that no level is on.
        const auto level = [](Category category) {
            for (int l = static_cast<int>(Level::Trace); l > 0; --l)
                if (zelcam::log::Enabled(category, static_cast<Level>(l)))
                    return static_cast<Level>(l);
            return Level::None;
        };
        EXPECT_EQ(level(Category::Bridge), c.bridge);
        EXPECT_EQ(level(Category::Sensor), c.sensor);
        EXPECT_EQ(level(Category::Stream), c.stream);
    }
}

TEST_F(LogTest, OnlyEnabledMessagesReachTheSinkWhole)
{
    ZELCAM_LOG(Bridge, Debug, "request %d", 2);
    ZELCAM_LOG(Bridge, Warning, "request %d failed", 3);
    // With "|end" the message is 2004 characters long, so a fixed buffer that cut it short would
    // show in the comparison.
    const std::string wide(2000, 'x');
    ZELCAM_LOG(Stream, Error, "%s|end", wide.c_str());
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].category, Category::Bridge);
    EXPECT_EQ(received[0].level, Level::Warning);
    EXPECT_EQ(received[0].text, "request 3 failed");
    EXPECT_EQ(received[1].text, wide + "|end");

    zelcam::log::RaiseThreshold(Category::Bridge, Level::Debug);
    zelcam::log::RaiseThreshold(Category::Bridge, Level::Error); // never lowers
    ZELCAM_LOG(Bridge, Debug, "request %d", 2);
    // The Debug text that was dropped at the start now passes, so the count goes from 2 to 3.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2].text, "request 2");
}

TEST_F(LogTest, TheDefaultWritesTheCategoryAndTheMessageToStandardError)
{
    zelcam::log::SetSink(nullptr);
    testing::internal::CaptureStderr();
    ZELCAM_LOG(Class, Error, "no camera driver is set");
    // Below the threshold's severity; the exact comparison fails if it is printed.
    ZELCAM_LOG(Class, Info, "not shown");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zelcam:class: no camera driver is set\n");
}

} // namespace
