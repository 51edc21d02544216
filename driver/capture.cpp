// Bandwidth allocation, capture start and stop, and the decoder poll.
#include "driver/capture.h"

#include <cstdlib>
#include <cstring>

#include "driver/bridge.h"
#include "driver/convert/select.h"
#include "driver/formats.h"
#include "driver/models/models.h"
#include "driver/sensor_bus.h"
#include "driver/settings.h"
#include "driver/timing.h"
#include "platform/kernel/log.h"
#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/usbcamd.h"

namespace {

constexpr USHORT kDecoderStatus = 31;
constexpr USHORT kDecoderInput = 2;
constexpr USHORT kPollEvery = 20;

// The position of the format in the stream's list, found as a stream open
// finds it; -1 when the list does not hold it.
LONG listIndexOf(const CameraContext* context, const KS_DATAFORMAT_VIDEOINFOHEADER* format)
{
    const HW_STREAM_INFORMATION& info = context->StreamInfo[0];
    const KS_BITMAPINFOHEADER& wanted = format->VideoInfoHeader.bmiHeader;
    for (ULONG i = 0; i < info.NumberOfFormatArrayEntries; ++i) {
        const auto* record = reinterpret_cast<const KS_DATARANGE_VIDEO*>(info.StreamFormatsArray[i]);
        const KS_BITMAPINFOHEADER& offered = record->VideoInfoHeader.bmiHeader;
        // Signs are ignored, so a request with a height of -480 matches an entry of 480. The first
        // match wins when entries repeat.
        if (format->DataFormat.SubFormat == record->DataRange.SubFormat
            && std::labs(wanted.biWidth) == std::labs(offered.biWidth)
            && std::labs(wanted.biHeight) == std::labs(offered.biHeight) && wanted.biSizeImage == offered.biSizeImage)
            return static_cast<LONG>(i);
    }
    return -1;
}

} // namespace

// The model's facts choose the rule; the format size matters only to the video decoder and the
// analog front end. A 0 comes back for a model without a rule and for a width that its rule does
// not list.
ULONG RawFrameLength(const CameraContext* context, LONG formatWidth, LONG formatHeight)
{
    const ULONG w = context->FrameWidth;
    const ULONG h = context->FrameHeight;
    const ULONG compression = context->Compression;
    const ULONG fw = static_cast<ULONG>(std::labs(formatWidth));
    const ULONG fh = static_cast<ULONG>(std::labs(formatHeight));
    using models::FrameLength;
    switch (models::FactsOf(context->SensorModel).frameLength) {
    case FrameLength::WidthByHeight:
        return w * h;
    case FrameLength::VideoDecoder:
        if (fh == 240 || fh == 480)
            return 345600;
        return fh == 960 ? 342720 : 414720;
    case FrameLength::Ov3610:
        if (w == 1024 || w == 2048)
            return w * h;
        // These two widths count 1024 bytes per row, not w: 512 x 384 gives 384 * 1024 = 393216.
        return (w == 512 || w == 256) ? h * 1024 : 0;
    case FrameLength::AnalogFrontEnd:
        return fw == 740 ? w * 575 : w * 574 - 82;
    case FrameLength::Ov5610:
        if (w == 864 || w == 1280 || w == 2136 || w == 2584 || w == 2592)
            return w * h;
        return (w == 640 || w == 320) ? h * 1280 : 0;
    case FrameLength::Ov5620:
        // UYVY doubles w * h, but widths 640 and 320 count a fixed 5120 bytes per row, or 1280
        // without UYVY: 480 rows give 2457600 or 614400.
        if (compression == FOURCC_UYVY)
            return (w == 640 || w == 320) ? h * 5120 : w * h * 2;
        return (w == 640 || w == 320) ? h * 1280 : w * h;
    case FrameLength::Mt9d111:
        if (w > 800)
            return compression == FOURCC_MJPG ? 192000 : compression == FOURCC_UYVY ? w * h * 2 : 48000;
        return compression == FOURCC_MJPG ? 48000 : w * h * 2;
    case FrameLength::Po3130:
        return compression == FOURCC_UYVY ? w * h * 2 : w * h;
    case FrameLength::Mt9m033:
        // Counts two rows more than FrameHeight: 1280 x 720 gives 722 * 1280 = 924160.
        return (h + 2) * w;
    case FrameLength::Tvp5146:
        return w * h / 2;
    case FrameLength::None:
        return 0;
    }
    return 0;
}

// Chooses a rate step, selects its alternate setting, programs the sensor, then derives the raw
// length and the converter. The length is cleared first, so it reads 0 after a failure in any step
// before it is computed.
NTSTATUS CamAllocateBandwidth(
    PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG* rawFrameLength, PVOID formatBuffer)
{
    CameraContext* context = ContextOf(deviceContext);
    *rawFrameLength = 0;
    const auto* format = static_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(formatBuffer);
    const KS_BITMAPINFOHEADER& bitmap = format->VideoInfoHeader.bmiHeader;
    context->BitCount = bitmap.biBitCount;
    context->BytesPerPixel = static_cast<uint16_t>(bitmap.biBitCount / 8);
    context->Compression = bitmap.biCompression;

    const LONGLONG requested = format->VideoInfoHeader.AvgTimePerFrame;
    // Tests the low 32 bits only; 0 to 9 units, less than a microsecond per frame, are refused.
    if (static_cast<ULONG>(requested & 0xFFFFFFFF) < 10)
        return STATUS_INVALID_PARAMETER;

    // The group of the format being started, whatever was negotiated last.
    // It becomes the stream's group only once a step of it is taken: a
    // refused start leaves the group of the last negotiation.
    const LONG perGroup = context->RateStepsPerGroup;
    const LONG listIndex = listIndexOf(context, format);
    // A format missing from the list falls back to the group of the last negotiation.
    LONG first = context->RateGroupStart;
    if (listIndex >= 0 && perGroup > 1) {
        const ULONG group = RateGroupOfFormat(
            static_cast<ULONG>(listIndex), context->StreamInfo[0].NumberOfFormatArrayEntries, context->FormatHalves);
        // Entry 0 of the table is empty, hence the + 1. With RateStepsPerGroup 6 a group has five
        // steps, so group 2 starts at 5 * 2 + 1 = 11 and ends at 11 + 6 - 2 = 15.
        first = (perGroup - 1) * static_cast<LONG>(group) + 1;
    }
    const LONG last = first + perGroup - 2;
    const RateStep* steps = context->RateSteps;
    // A group that lies outside the model's table cannot be started.
    if (!steps || perGroup < 2 || first < 1 || last >= static_cast<LONG>(context->RateStepCount.load()))
        return STATUS_INVALID_PARAMETER;

    LONG index = RateStepFor(steps, first, last, requested);
    if (index < first)
        return STATUS_INVALID_PARAMETER; // slower than every step of the group

    USBD_INTERFACE_INFORMATION* interfaceInfo = context->InterfaceInfo;
    if (!interfaceInfo)
        return STATUS_INSUFFICIENT_RESOURCES;
    context->RateFallback = 0;
    // Walks down from the chosen step until an alternate setting is accepted, but never out of the
    // group: from index 13 with first 11 it tries 13, 12 and 11, then gives up. RateFallback stays
    // 1 once any step was refused.
    while (true) {
        interfaceInfo->AlternateSetting = steps[index].AlternateSetting;
        if (NT_SUCCESS(USBCAMD_SelectAlternateInterface(context, interfaceInfo)))
            break;
        context->RateFallback = 1;
        if (--index < first)
            return STATUS_INSUFFICIENT_RESOURCES;
    }
    context->RateGroupStart = first;
    context->RateIndex = index;

    NTSTATUS status = ConfigureSensorTiming(context, bitmap.biWidth, bitmap.biHeight, bitmap.biBitCount);
    if (!NT_SUCCESS(status))
        return status;
    // Recorded only after the sensor took the timing, so a refused format does not replace the one
    // a state restore programs.
    context->NegotiatedWidth = bitmap.biWidth;
    context->NegotiatedHeight = bitmap.biHeight;
    context->NegotiatedBitCount = bitmap.biBitCount;

    // Without a second pipe that has a packet size, the call still succeeds, with a raw length of
    // 0 and the converter unchanged.
    if (interfaceInfo->NumberOfPipes > 1 && interfaceInfo->Pipes[1].MaximumPacketSize != 0) {
        *rawFrameLength = RawFrameLength(context, bitmap.biWidth, bitmap.biHeight);
        // A failed restore does not stop the converter choice, but its status is what the caller
        // gets.
        status = LoadDefaultsAndRestore(busDeviceObject, context);
        context->ConverterIndex = SelectConverter(context);
    }
    context->StillTrigger = 0;
    ZELCAM_LOG(Stream, Info, "bandwidth for %ld x %ld, %u bits: rate step %d, raw frame %lu bytes, converter %u: %s",
        static_cast<long>(bitmap.biWidth), static_cast<long>(bitmap.biHeight), bitmap.biBitCount,
        static_cast<int>(context->RateIndex.load()), static_cast<unsigned long>(*rawFrameLength),
        context->ConverterIndex.load(), NtStatusName(status));
    return status;
}

NTSTATUS CamStartCapture(PDEVICE_OBJECT, PVOID deviceContext)
{
    CameraContext* context = ContextOf(deviceContext);
    // Cleared before the bridge streams, so the decoder poll does not act on a delivered frame or
    // hold-off left from the last capture.
    context->FrameDelivered = 0;
    context->HoldOffCount = 0;
    const NTSTATUS status = WriteBridgeRegister(context, kBridgeControl, kControlStreaming);
    ZELCAM_LOG(Stream, Info, "capture starts: %s", NtStatusName(status));
    return status;
}

NTSTATUS CamStopCapture(PDEVICE_OBJECT, PVOID deviceContext)
{
    const NTSTATUS status = SaveSettings(ContextOf(deviceContext));
    ZELCAM_LOG(Stream, Info, "capture stops, settings saved: %s", NtStatusName(status));
    return status;
}

namespace {

void readDecoderLock(CameraContext* context)
{
    // Starting at 0 makes a read that leaves it untouched count as unlocked.
    USHORT status = 0;
    ReadSensor(context, Access::A8D8, kDecoderStatus, status, 2);
    context->DecoderLocked = (status & 0x80) ? 1 : 0;
}

void stepDecoderInput(CameraContext* context)
{
    // Held across the read and the write back, so no other transfer under the guard falls between
    // them.
    std::lock_guard bus(context->BusGuard);
    context->ScanInput = static_cast<uint16_t>((context->ScanInput + 1) % 4);
    // CancelFrame counts pairs: 3 holds the new input for 6 frames.
    context->HoldOffCount = static_cast<uint16_t>(context->CancelFrame * 2);
    USHORT input = 0;
    // A register whose read failed is not written back from a guess.
    if (NT_SUCCESS(ReadSensor(context, Access::A8D8, kDecoderInput, input)))
        WriteSensor(context, Access::A8D8, kDecoderInput, static_cast<USHORT>((input & 0xFC) + context->ScanInput));
}

} // namespace

void CamNewVideoFrameEx(PVOID deviceContext, PVOID, ULONG, ULONG*)
{
    CameraContext* context = ContextOf(deviceContext);
    if (!models::FactsOf(context->SensorModel).has(models::AnalogVideoDecoder))
        return;
    const bool fourInputView = context->FrameWidth > 1000 && context->BytesPerPixel == 2;
    if (!fourInputView) {
        // Outside the four-input view the lock is read rarely: after a read, kPollEvery calls only
        // count down, and the next one reads again.
        if (context->StatusPollCountdown.decrementIfPositive())
            return;
        context->StatusPollCountdown = kPollEvery;
        readDecoderLock(context);
        return;
    }
    // The four-input view refreshes the lock on every call, during a hold-off too; only the input
    // step waits for the hold-off to run out.
    readDecoderLock(context);
    if (context->HoldOffCount.decrementIfPositive())
        return;
    // Moves on when the input has no signal lock, so an unlocked input cannot stall the scan, or
    // when its frame has been delivered.
    if (!context->DecoderLocked || context->FrameDelivered == 1)
        stepDecoderInput(context);
}
