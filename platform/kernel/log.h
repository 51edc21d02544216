#pragma once
// Diagnostic messages of the driver and the layers below it, by category
// and level. Errors and warnings are written to standard error; more is
// written when asked for: ZELCAM_DEBUG holds a list of category:level pairs
// in the form GST_DEBUG takes ("zelcam:bridge:5", "zelcam*:4", or a level
// alone for every category). A host (the media element) may route the
// messages elsewhere and raise the levels to its own.
//
// Levels follow GStreamer's: 1 errors, 2 warnings, 4 information, 5 debug
// (requests to the camera, register writes), 6 log (every register read and
// frame), 7 trace.

#include <atomic>
#include <cstdarg>

namespace zelcam::log {

enum class Level : int { None = 0, Error = 1, Warning = 2, Info = 4, Debug = 5, Log = 6, Trace = 7 };

enum class Category : int {
    Bridge,   // zelcam:bridge   requests to the camera's USB bridge
    Sensor,   // zelcam:sensor   register transfers on its two-wire bus
    Stream,   // zelcam:stream   bandwidth, capture start and stop, frames
    Control,  // zelcam:control  controls, properties and settings
    Device,   // zelcam:device   detection and power-up of a camera
    Class,    // zelcam:class    the camera class library and its transports
    Kernel,   // zelcam:kernel   pool, registry and the other kernel services
};
inline constexpr int kCategoryCount = 7;

// "zelcam:bridge" and so on.
const char* CategoryName(Category category);

namespace detail {
extern std::atomic<int> thresholds[kCategoryCount];
void EnsureConfigured();
} // namespace detail

// Whether messages of the level are written for the category.
inline bool Enabled(Category category, Level level)
{
    detail::EnsureConfigured();
    return static_cast<int>(level) <= detail::thresholds[static_cast<int>(category)].load(std::memory_order_relaxed);
}

// Writes one message (printf format, no line end) when Enabled.
void Write(Category category, Level level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Sets a category's level.
void SetThreshold(Category category, Level level);
// Raises a category's level to at least level (a host adds its own wishes).
void RaiseThreshold(Category category, Level level);
// Sets the levels from a list of category:level pairs as ZELCAM_DEBUG holds
// them; later pairs win. Returns false when part of it was not understood.
bool SetThresholds(const char* list);

// Where messages go. The default, WriteToStandardError, writes
// "zelcam:bridge: message" lines. nullptr puts the default back.
using Sink = void (*)(Category category, Level level, const char* file, int line, const char* message);
void SetSink(Sink sink);
void WriteToStandardError(Category category, Level level, const char* file, int line, const char* message);

} // namespace zelcam::log

#define ZELCAM_LOG(category, level, ...)                                                            \
    do {                                                                                            \
        if (::zelcam::log::Enabled(::zelcam::log::Category::category, ::zelcam::log::Level::level)) \
            ::zelcam::log::Write(::zelcam::log::Category::category, ::zelcam::log::Level::level,    \
                __FILE__, __LINE__, __VA_ARGS__);                                                   \
    } while (0)
