/*
 * Decides whether two capture modes count as the same and builds the label for a video mode. The
 * functions work on their arguments and one constant table and keep no state, so they can be
 * called in any order.
 */
#include "measure/capture/capmodes.h"

#include "platform/dshow/dshow.h"

namespace zelcam::capture {
namespace {

struct SubTypeName {
    GUID subtype;
    const char* name;
};

// Searched in this order; the first match names the mode.
const SubTypeName SubTypeNames[] = {
    { MEDIASUBTYPE_YVU9, "(YVU9)" },
    { MEDIASUBTYPE_Y411, "(Y411)" },
    { MEDIASUBTYPE_Y41P, "(Y41P)" },
    { MEDIASUBTYPE_YUY2, "(YUY2)" },
    { MEDIASUBTYPE_YVYU, "(YVYU)" },
    { MEDIASUBTYPE_UYVY, "(UYVY)" },
    { MEDIASUBTYPE_Y211, "(Y211)" },
    { MEDIASUBTYPE_RGB24, "(RGB24)" },
    { MEDIASUBTYPE_RGB32, "(RGB32)" },
    { MEDIASUBTYPE_RGB565, "(RGB565)" },
    { MEDIASUBTYPE_RGB555, "(RGB555)" },
    { MEDIASUBTYPE_ARGB32, "(ARGB32)" },
};

} // namespace

bool SameVideoMode(const VideoMode& a, const VideoMode& b)
{
    return a.SubType == b.SubType && a.Height == b.Height && a.Width == b.Width && a.BitCount == b.BitCount;
}

bool SameAudioMode(const AudioMode& a, const AudioMode& b)
{
    if (!(a.SubType == b.SubType))
        return false;
    // For PCM the bytes per second follow from the other fields (44100 Hz, 16 bits and 2 channels
    // make 176400), so a difference in AvgBytesPerSec alone is ignored.
    if (a.SubType == MEDIASUBTYPE_PCM) {
        if (a.SampleRate != b.SampleRate || a.SampleSize != b.SampleSize)
            return false;
    } else if (a.AvgBytesPerSec != b.AvgBytesPerSec || a.SampleRate != b.SampleRate) {
        return false;
    }
    return a.Channels == b.Channels;
}

std::string VideoModeName(const VideoMode& mode)
{
    std::string name = std::to_string(mode.Width) + "x" + std::to_string(mode.Height) + "x"
        + std::to_string(mode.BitCount) + "b";
    // A format missing from the table adds nothing, leaving a name such as "720x576x24b".
    for (const auto& row : SubTypeNames) {
        if (row.subtype == mode.SubType) {
            name += ' ';
            name += row.name;
            break;
        }
    }
    return name;
}

} // namespace zelcam::capture
