/*
 * Filters diagnostic messages by category and passes the formatted text to a replaceable sink.
 * Thresholds are set up on first use from defaults and then ZELCAM_DEBUG, so the functions that
 * read or change them call EnsureConfigured first. Thresholds and the sink are atomics, which lets
 * threads log while another changes them. Write itself doesn't test the threshold; that is left to
 * Enabled, as the logging macro does.
 */
#include "platform/kernel/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <mutex>
#include <string>
#include <vector>

namespace zelcam::log {

namespace {

// Indexed by the Category value, so the order must match the enum.
constexpr const char* kNames[kCategoryCount] = {
    "zelcam:bridge",
    "zelcam:sensor",
    "zelcam:stream",
    "zelcam:control",
    "zelcam:device",
    "zelcam:class",
    "zelcam:kernel",
};

std::atomic<bool> configured { false };
std::mutex configureMutex;
std::atomic<Sink> sink { nullptr };

bool ParseLevel(const std::string& text, int& level)
{
    // At most two digits are accepted, and values above Trace are capped: "9" and "12" both give
    // 7, while "100" is refused.
    if (text.empty() || text.size() > 2)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    level = std::min(std::atoi(text.c_str()), static_cast<int>(Level::Trace));
    return true;
}

} // namespace

namespace detail {

std::atomic<int> thresholds[kCategoryCount];

void EnsureConfigured()
{
    if (configured.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(configureMutex);
    // Checked again under the lock, since another thread may have finished the setup while this
    // one waited.
    if (configured.load(std::memory_order_relaxed))
        return;
    for (auto& threshold : thresholds)
        threshold.store(static_cast<int>(Level::Warning), std::memory_order_relaxed);
    // Must be set before SetThresholds runs: that function calls back into EnsureConfigured, which
    // would otherwise lock the same mutex again and hang.
    configured.store(true, std::memory_order_release);
    if (const char* list = std::getenv("ZELCAM_DEBUG"); list != nullptr && !SetThresholds(list))
        std::fprintf(stderr, "zelcam: ZELCAM_DEBUG is partly not understood: %s\n", list);
}

} // namespace detail

const char* CategoryName(Category category)
{
    const int i = static_cast<int>(category);
    return i >= 0 && i < kCategoryCount ? kNames[i] : "zelcam";
}

void SetThreshold(Category category, Level level)
{
    detail::EnsureConfigured();
    detail::thresholds[static_cast<int>(category)].store(static_cast<int>(level), std::memory_order_relaxed);
}

void RaiseThreshold(Category category, Level level)
{
    detail::EnsureConfigured();
    auto& threshold = detail::thresholds[static_cast<int>(category)];
    int current = threshold.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop ends once this level is stored or another
    // thread has set one at least as high. The threshold is never lowered here.
    while (current < static_cast<int>(level)
        && !threshold.compare_exchange_weak(current, static_cast<int>(level), std::memory_order_relaxed)) {
    }
}

bool SetThresholds(const char* list)
{
    detail::EnsureConfigured();
    bool understood = true;
    std::string text(list);
    size_t start = 0;
    while (start <= text.size()) {
        // Without a further comma the item runs to the end of the text, and start then passes
        // text.size() and ends the loop.
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        if (item.empty())
            continue;
        // The level follows the last colon; a level alone is for every category.
        const size_t colon = item.rfind(':');
        // "zelcam:bridge:5" splits into pattern "zelcam:bridge" and level 5; a plain "4" becomes
        // pattern "*" with level 4.
        const std::string pattern = colon == std::string::npos ? "*" : item.substr(0, colon);
        int level = 0;
        if (!ParseLevel(colon == std::string::npos ? item : item.substr(colon + 1), level)) {
            // A bad item is skipped and the rest still applies. A pattern that matches no category
            // doesn't count as an error.
            understood = false;
            continue;
        }
        for (int i = 0; i < kCategoryCount; ++i)
            if (fnmatch(pattern.c_str(), kNames[i], 0) == 0)
                detail::thresholds[i].store(level, std::memory_order_relaxed);
    }
    return understood;
}

void SetSink(Sink newSink)
{
    sink.store(newSink, std::memory_order_release);
}

void WriteToStandardError(Category category, Level, const char*, int, const char* message)
{
    std::fprintf(stderr, "%s: %s\n", CategoryName(category), message);
}

void Write(Category category, Level level, const char* file, int line, const char* format, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    std::string longer;
    const char* message = buffer;
    // vsnprintf returns the full length without the terminator, so 511 characters still fit and
    // 512 need the longer string.
    if (length >= static_cast<int>(sizeof(buffer))) {
        longer.resize(static_cast<size_t>(length) + 1);
        // The first pass used up the argument list, so it has to be started again.
        va_start(arguments, format);
        std::vsnprintf(longer.data(), longer.size(), format, arguments);
        va_end(arguments);
        message = longer.c_str();
    }
    const Sink current = sink.load(std::memory_order_acquire);
    (current != nullptr ? current : WriteToStandardError)(category, level, file, line, message);
}

} // namespace zelcam::log
