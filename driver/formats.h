#pragma once
// The video formats each camera model offers and the frame-rate steps of
// each format, as constant tables, and the two stream descriptions that
// carry a list to the stream class.

#include "driver/camera_context.h"
#include "platform/ks/ksmedia.h"

// One model's list of offered formats, in list order (the order decides the
// rate group of a format).
struct FormatList {
    KSDATAFORMAT* const* formats; // each one a KS_DATARANGE_VIDEO
    ULONG count;
};

struct RateStepTable {
    const RateStep* steps;
    USHORT count;         // entries, the empty entry 0 included
    USHORT stepsPerGroup; // steps of one group plus one
};

// The list a model offers under a Windows version class (GetOsClass); an
// empty list for a model without formats.
FormatList FormatListFor(int model, int osClass);
// The model's rate steps; an empty table for a model without them.
RateStepTable RateStepTableFor(int model);

// The rate group of the format at listIndex in a list of count formats.
ULONG RateGroupOfFormat(ULONG listIndex, ULONG count, USHORT formatHalves);

// The step a requested frame interval runs at, among the group's entries
// first to last: walking back from the last, the first whose interval is at
// least the one asked. Intervals compare without their lowest and highest
// four bits. first - 1 when every step of the group is shorter.
LONG RateStepFor(const RateStep* steps, LONG first, LONG last, LONGLONG interval);

// An entry of a list as the video range it is.
inline const KS_DATARANGE_VIDEO* AsVideoRange(const KSDATAFORMAT* range)
{
    return reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
}

// The stream descriptions CamInitialize copies into StreamInfo; detection
// sets their format lists.
extern const HW_STREAM_INFORMATION kCapturePinTemplate;
extern const HW_STREAM_INFORMATION kStillPinTemplate;
