#pragma once
// Accumulation of live frames into SumBuffer (a simple sum or a recursive
// average), the six ways the accumulator becomes a picture (ProcessSum), and
// the copy to the second accumulator. Frames and accumulators are in the
// frame's memory order: rows as stored, blue, green, red.

#include <cstdint>

#include "measure/core/convolution.h"
#include "measure/core/state.h"

namespace zelcam::measure {

class RowWorkers;

// What one accumulated frame asks of the window.
struct AccumulationOutcome {
    bool ShowFrame = true;       // draw and measure this frame
    bool Processed = false;      // ProcessSum wrote the result into the frame
    bool RunEnded = false;       // SumRunningCount reached SumLimit
    bool ReleaseSumButton = false; // end action once: the run is over
    bool SumFreezeRequest = false; // ... and its stop frame is wanted
    bool ContinueScript = false;   // a waiting script step may go on
    bool RunRestarted = false;     // the frame's size changed, so it began a new sum
};

// The accumulation step for one frame while accumulation is on. A frame of
// another size than the sum begins a new sum (the old one cannot be
// continued pixel for pixel).
AccumulationOutcome AccumulationStep(const AccumulationSettings& settings, AccumulationBuffers& sums,
    FrameView frame, RowWorkers* workers = nullptr);

// Pressing or releasing the accumulation button starts the count again.
void ResetAccumulationRun(AccumulationBuffers& sums);

// The periodic copy of SumBuffer to Sum1Buffer, counted per accumulated frame;
// true when it copied.
bool PeriodicCopyStep(const AccumulationSettings& settings, AccumulationBuffers& sums);

// Writes the processed accumulator into a frame of the sum's size. Nothing is
// written, and false returned, when SumCount <= 0, SumProcessing is not 1..6,
// or the frame's size is not the sum's.
bool ProcessSum(const AccumulationSettings& settings, const AccumulationBuffers& sums, FrameView frame,
    RowWorkers* workers = nullptr);

// The stop frame of the sum: the picture becomes SumWidth x SumHeight (rows
// turned top-down) and receives the processed accumulator; false when
// nothing was computed (the picture is then black).
bool BuildSumStopFrame(const AccumulationSettings& settings, const AccumulationBuffers& sums, Picture& picture,
    RowWorkers* workers = nullptr);

void CopySumToSum1(AccumulationBuffers& sums);

// Trunc towards zero into Int64, saturating at its ends; NaN gives 0.
int64_t TruncToInt64(Extended v);

} // namespace zelcam::measure
