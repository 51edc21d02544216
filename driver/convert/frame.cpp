// The checks every frame converter makes before it forms a picture.
#include "driver/convert/frame.h"

namespace converter {

bool Begin(Frame& f, PVOID deviceContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer,
    ULONG rawFrameLength, size_t fixedBpp)
{
    f.context = ContextOf(deviceContext);
    if (f.context == nullptr)
        return false;
    f.held = f.context->HoldOffCount.decrementIfPositive();
    f.w = f.context->FrameWidth;
    f.h = f.context->FrameHeight;
    // BytesPerPixel is loaded once, so the size check and the row arithmetic of a converter use
    // the same value.
    f.bpp = fixedBpp != 0 ? fixedBpp : f.context->BytesPerPixel.load();
    f.raw = static_cast<const uint8_t*>(rawFrameBuffer);
    f.rawLength = rawFrameLength;
    f.out = static_cast<uint8_t*>(frameBuffer);
    f.length = frameLength;
    f.work = f.context->WorkBuffer;
    f.topDown = f.context->TopDownRows != 0;
    return true;
}

bool PictureFits(const Frame& f, size_t minBpp, size_t maxBpp, bool usesWork)
{
    const uint64_t area = f.Area();
    // A 640 x 480 picture at 3 bytes per pixel needs 921600 bytes. The raw length is only tested
    // for zero here; ConvertGrey and ConvertDecimated compare it with their own geometry.
    return f.rawLength != 0 && f.raw != nullptr && f.out != nullptr && (!usesWork || f.work != nullptr) && area != 0
        && f.bpp >= minBpp && f.bpp <= maxBpp && f.length >= area * f.bpp;
}

SharpenWeights SharpenWeightsOf(const CameraContext* context)
{
    SharpenWeights k;
    int32_t words[5];
    bool derived = false;
    for (int i = 0; i < 5; ++i) {
        words[i] = context->SharpenKernel[i];
        // The fifth word counts here but is not kept as a weight.
        derived = derived || words[i] != 0;
    }
    k.sharpen = context->Sharpness != 0 && derived;
    k.n = words[0];
    k.c4 = words[1];
    // The words hold the centre weight for two neighbours before the one for three.
    k.c2 = words[2];
    k.c3 = words[3];
    return k;
}

} // namespace converter
