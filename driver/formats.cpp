#include "driver/formats.h"

FormatList FormatListFor(int, int)
{
    return { nullptr, 0 };
}

RateStepTable RateStepTableFor(int)
{
    return { nullptr, 0, 0 };
}

ULONG RateGroupOfFormat(ULONG listIndex, ULONG count, USHORT formatHalves)
{
    if (formatHalves == 0)
        formatHalves = 1;
    return listIndex < count / formatHalves ? listIndex : listIndex - count / 2;
}

const HW_STREAM_INFORMATION kCapturePinTemplate {};
const HW_STREAM_INFORMATION kStillPinTemplate {};
