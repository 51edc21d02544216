#pragma once
// Worker threads for the frame converters. A frame is cut into row bands;
// the calling (streaming) thread takes bands itself, and helpers join it
// only when the frame is large enough for them to pay, and no more of them
// than the cores other threads leave free (but always more than half the
// pool); a frame wanting k helpers wakes helpers 1..k. The frame is done
// when its bands are: a helper that wakes late finds nothing and sleeps on.
// Frames of several cameras may run at once; a frame that finds the helpers
// busy with another is converted by its own thread.

#include <cstddef>
#include <functional>
#include <string_view>

struct BandCost; // driver/camera_context.h

namespace zelcam {

// Runs task(worker, band) for every band in [0, bands) on at most
// maxWorkers workers (worker 0 is the caller), and returns when all are done.
// Worker numbers are below min(maxWorkers, ConverterPoolSize()). With cost,
// the frame starts from the last frame's figure and leaves its own there.
void RunConverterBands(
    unsigned maxWorkers, size_t bands, const std::function<void(unsigned, size_t)>& task, BandCost* cost = nullptr);

// Current size of the pool, the calling thread included; at least 1.
unsigned ConverterPoolSize();

// 0 selects the hardware concurrency.
void SetConverterPoolSize(unsigned count);

// Workers a frame takes from a pool of `size` on a machine of `cores` cores
// while `others` threads besides the caller are running there.
unsigned WorkersBeside(unsigned size, unsigned cores, unsigned others);

// The running threads in the text of /proc/loadavg ("0.52 0.58 0.59 3/467
// 12345": 3), the reader among them; 0 where the text has no such field.
unsigned RunningInLoadAverage(std::string_view text);

} // namespace zelcam

// Workers that share a frame's row bands, the calling thread included.
// 0 selects the hardware concurrency. Takes effect at the next frame.
void SetConverterThreads(unsigned count);
unsigned ConverterThreads();
