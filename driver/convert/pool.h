#pragma once
// Worker threads for the frame converters. A frame is cut into row bands;
// the calling (streaming) thread takes bands itself, and helpers join it
// only when the frame is large enough for them to pay. The frame is done
// when its bands are: a helper that wakes late finds nothing and sleeps on.
// Frames of several cameras may run at once; a frame that finds the helpers
// busy with another is converted by its own thread.

#include <cstddef>
#include <functional>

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

} // namespace zelcam

// Workers that share a frame's row bands, the calling thread included.
// 0 selects the hardware concurrency. Takes effect at the next frame.
void SetConverterThreads(unsigned count);
unsigned ConverterThreads();
