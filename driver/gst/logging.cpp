/*
 * Passes the driver's log messages to GStreamer's debug log. Setup creates one GStreamer category
 * per driver category, then installs a sink that looks the category up by number and picks the
 * destination for each message.
 */
#include "driver/gst/logging.h"

#include <gst/gst.h>

#include <mutex>

#include "platform/kernel/log.h"

namespace zelcam::gst {

namespace {

using zelcam::log::Category;
using zelcam::log::Level;

// Matched to Category by position, so the order here must follow the enumeration's values.
constexpr const char* kDescriptions[zelcam::log::kCategoryCount] = {
    "requests to the camera's USB bridge",
    "register transfers on the camera's two-wire bus",
    "bandwidth, capture start and stop, frames",
    "controls, properties and settings",
    "detection and power-up of a camera",
    "the camera class library and its transports",
    "pool, registry and the other kernel services",
};

GstDebugCategory* categories[zelcam::log::kCategoryCount] = {};

void toGst(Category category, Level level, const char* file, int line, const char* message)
{
    GstDebugCategory* gstCategory = categories[static_cast<int>(category)];
    // The cast needs Level to number its severities as GstDebugLevel does, where larger is more
    // verbose: threshold 5 lets level 4 through.
    const auto gstLevel = static_cast<GstDebugLevel>(level);
    if (gstCategory != nullptr && gst_debug_category_get_threshold(gstCategory) >= gstLevel) {
        gst_debug_log(gstCategory, gstLevel, file, "", line, nullptr, "%s", message);
        return;
    }
    zelcam::log::WriteToStandardError(category, level, file, line, message);
}

} // namespace

void routeDriverLogging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < zelcam::log::kCategoryCount; ++i) {
            const auto category = static_cast<Category>(i);
            categories[i] = _gst_debug_category_new(zelcam::log::CategoryName(category), 0, kDescriptions[i]);
            zelcam::log::RaiseThreshold(category, static_cast<Level>(gst_debug_category_get_threshold(categories[i])));
        }
        // Set last, because toGst reads the array without a lock.
        zelcam::log::SetSink(toGst);
    });
}

} // namespace zelcam::gst
