// Format negotiation: the data intersection, the format check at stream
// open and at format changes, and the stream control hook.
#include "driver/negotiation.h"

#include <cstdlib>
#include <cstring>

#include "driver/formats.h"
#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/usbcamd.h"

namespace {

// The two layouts differ here: a video data range has its flags and ConfigCaps between the
// KSDATARANGE and the video header, while the answer has the video header right after the
// KSDATAFORMAT. Hence one offset for reading the caller's range and another for building the
// answer.
constexpr ULONG kVideoInfoOffset = offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader);
constexpr ULONG kFormatHeaderBytes = sizeof(KSDATAFORMAT);
constexpr ULONG kVideoInfoFixedBytes = offsetof(KS_VIDEOINFOHEADER, bmiHeader);

// Copies the fixed part of the header out, so the callers compare fields of a local copy. Bytes
// that follow it, counted in biSize, are not copied.
KS_BITMAPINFOHEADER bitmapOf(const KS_DATARANGE_VIDEO* range)
{
    KS_BITMAPINFOHEADER header;
    std::memcpy(&header, &range->VideoInfoHeader.bmiHeader, sizeof(header));
    return header;
}

// The list a stream offers, as detection left it.
const KS_DATARANGE_VIDEO* offered(const CameraContext* context, ULONG stream, ULONG index)
{
    return reinterpret_cast<const KS_DATARANGE_VIDEO*>(context->StreamInfo[stream].StreamFormatsArray[index]);
}

} // namespace

// Compares the sizes first and then the three GUIDs. Flags, SampleSize and the fields behind the
// common header take no part; GetDataIntersection compares the video fields itself.
BOOLEAN SameDataRange(const KSDATARANGE* a, const KSDATARANGE* b)
{
    return a->FormatSize == b->FormatSize && a->MajorFormat == b->MajorFormat && a->SubFormat == b->SubFormat
        && a->Specifier == b->Specifier;
}

// Finds the offered record that equals the caller's range, then builds the answer from the
// caller's own headers with the sizes and the frame interval corrected. Every return stores the
// same status in srb->Status. The context changes on full success alone, so a size query leaves
// RateGroupStart as it was.
NTSTATUS GetDataIntersection(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    STREAM_DATA_INTERSECT_INFO* info = srb->CommandData.IntersectInfo;
    NTSTATUS status = STATUS_SUCCESS;
    auto fail = [&](NTSTATUS failure) {
        srb->Status = failure;
        return failure;
    };
    if (info->StreamNumber >= 2)
        return fail(STATUS_INVALID_PARAMETER);
    const KSDATARANGE* callerRange = info->DataRange;
    const ULONG count = context->StreamInfo[info->StreamNumber].NumberOfFormatArrayEntries;

    // The first offered record that matches the caller's range.
    const KS_DATARANGE_VIDEO* caller = nullptr;
    const KS_DATARANGE_VIDEO* match = nullptr;
    ULONG matchIndex = 0;
    // The specifier is tested before any video field is read, since other ranges need not have a
    // video header at that place. The loop stops at the first match, which leaves caller set for
    // the code below.
    for (ULONG i = 0; i < count && !match; ++i) {
        const KS_DATARANGE_VIDEO* record = offered(context, info->StreamNumber, i);
        // Equal sizes make the caller's range a whole video range too.
        if (!SameDataRange(callerRange, &record->DataRange)
            || !(callerRange->Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO))
            continue;
        caller = reinterpret_cast<const KS_DATARANGE_VIDEO*>(callerRange);
        const KS_BITMAPINFOHEADER c = bitmapOf(caller);
        const KS_BITMAPINFOHEADER r = bitmapOf(record);
        // Width and height are compared without sign, so a top-down and a bottom-up bitmap of the
        // same dimensions match. Everything else here has to be equal, including all of ConfigCaps
        // byte by byte.
        if (caller->bFixedSizeSamples == record->bFixedSizeSamples
            && caller->bTemporalCompression == record->bTemporalCompression
            && caller->StreamDescriptionFlags == record->StreamDescriptionFlags
            && caller->MemoryAllocationFlags == record->MemoryAllocationFlags
            && std::memcmp(&caller->ConfigCaps, &record->ConfigCaps, sizeof(KS_VIDEO_STREAM_CONFIG_CAPS)) == 0
            && std::labs(c.biWidth) == std::labs(r.biWidth) && std::labs(c.biHeight) == std::labs(r.biHeight)
            && c.biBitCount == r.biBitCount && c.biCompression == r.biCompression) {
            match = record;
            matchIndex = i;
        }
    }
    if (!match)
        return fail(STATUS_NOT_FOUND);

    const KS_BITMAPINFOHEADER bitmap = bitmapOf(caller);
    // The answer carries the caller's bitmap header whole; one shorter than
    // the fixed header would leave fields of the answer outside it.
    if (bitmap.biSize < sizeof(KS_BITMAPINFOHEADER) || bitmap.biSize > 0x10000
        || caller->DataRange.FormatSize < kVideoInfoOffset + kVideoInfoFixedBytes + bitmap.biSize)
        return fail(STATUS_INVALID_PARAMETER);
    // With the plain 40-byte bitmap header this is 64 + 48 + 40 = 152 bytes. The limit on biSize
    // above keeps the sum from wrapping.
    const ULONG size = kFormatHeaderBytes + kVideoInfoFixedBytes + bitmap.biSize;
    // An empty buffer is a question for the size: the answer goes into ActualBytesTransferred and
    // nothing is written. A buffer that is too short but not empty gets a different status and no
    // size.
    if (info->SizeOfDataFormatBuffer == 0) {
        srb->ActualBytesTransferred = size;
        return fail(STATUS_BUFFER_OVERFLOW);
    }
    if (info->SizeOfDataFormatBuffer < size)
        return fail(STATUS_BUFFER_TOO_SMALL);

    auto* out = static_cast<uint8_t*>(info->DataFormatBuffer);
    std::memcpy(out, caller, kFormatHeaderBytes);
    std::memcpy(out + kFormatHeaderBytes, &caller->VideoInfoHeader, kVideoInfoFixedBytes + bitmap.biSize);
    auto* format = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(out);
    // The copied header still holds the size of the caller's data range, which is larger than this
    // answer, so it has to be replaced.
    format->DataFormat.FormatSize = size;
    // Rows are padded to whole 32-bit words. At 24 bits and 642 pixels, (15408 + 31) / 32 gives
    // 482 words or 1928 bytes, where the pixels alone take 1926; a height of 480 or -480 then
    // makes 925440 bytes.
    const ULONG rowBytes = ((bitmap.biBitCount * static_cast<ULONG>(std::labs(bitmap.biWidth)) + 31) / 32) * 4;
    const ULONG imageBytes = rowBytes * static_cast<ULONG>(std::labs(bitmap.biHeight));
    format->VideoInfoHeader.bmiHeader.biSizeImage = imageBytes;
    format->DataFormat.SampleSize = imageBytes;

    KS_VIDEOINFOHEADER& video = format->VideoInfoHeader;
    // An interval outside the record's limits is moved to the nearer one, and the bit rate
    // follows: the longest interval takes the lowest rate, the shortest the highest. Inside the
    // limits the caller's interval and bit rate stay.
    if (video.AvgTimePerFrame > match->ConfigCaps.MaxFrameInterval) {
        video.AvgTimePerFrame = match->ConfigCaps.MaxFrameInterval;
        video.dwBitRate = static_cast<ULONG>(match->ConfigCaps.MinBitsPerSecond);
    } else if (video.AvgTimePerFrame < match->ConfigCaps.MinFrameInterval) {
        video.AvgTimePerFrame = match->ConfigCaps.MinFrameInterval;
        video.dwBitRate = static_cast<ULONG>(match->ConfigCaps.MaxBitsPerSecond);
    }
    srb->ActualBytesTransferred = size;

    const ULONG group = RateGroupOfFormat(matchIndex, count, context->FormatHalves);
    // Neighbouring groups start RateStepsPerGroup - 1 apart, counted from 1. With 5 steps per
    // group, group 0 starts at 1 and group 2 at 4 * 2 + 1 = 9.
    context->RateGroupStart = static_cast<int32_t>((context->RateStepsPerGroup - 1) * group + 1);
    srb->Status = status;
    return status;
}

// TRUE when one offered record has the same GUIDs, dimensions and image size as the format. A null
// format or a stream number of 2 or more gives FALSE before the context is touched.
BOOLEAN MatchStreamFormat(CameraContext* context, const KSDATAFORMAT* format, ULONG streamNumber)
{
    if (!format || streamNumber >= 2)
        return FALSE;
    const ULONG count = context->StreamInfo[streamNumber].NumberOfFormatArrayEntries;
    for (ULONG i = 0; i < count; ++i) {
        const KS_DATARANGE_VIDEO* record = offered(context, streamNumber, i);
        if (!(format->MajorFormat == record->DataRange.MajorFormat)
            || !(format->SubFormat == record->DataRange.SubFormat)
            || !(format->Specifier == record->DataRange.Specifier)
            || !(record->DataRange.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO))
            continue;
        // The format is too short whichever record it is held against, so the search ends instead
        // of going on to the next one.
        if (format->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER))
            return FALSE;
        const auto* video = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format);
        KS_BITMAPINFOHEADER bitmap;
        std::memcpy(&bitmap, &video->VideoInfoHeader.bmiHeader, sizeof(bitmap));
        // Summed in 64 bits because biSize comes from the caller: 64 + 48 + 0xFFFFFFFF would wrap
        // to 111 in 32 bits and pass the test below.
        const uint64_t needed = uint64_t { offsetof(KS_DATAFORMAT_VIDEOINFOHEADER, VideoInfoHeader) }
            + kVideoInfoFixedBytes + bitmap.biSize;
        if (format->FormatSize < needed)
            return FALSE;
        const KS_BITMAPINFOHEADER offeredBitmap = bitmapOf(record);
        // The image size has to be the offered one exactly, whereas SampleSize may be larger than
        // the image.
        if (std::labs(bitmap.biWidth) == std::labs(offeredBitmap.biWidth)
            && std::labs(bitmap.biHeight) == std::labs(offeredBitmap.biHeight)
            && bitmap.biSizeImage == offeredBitmap.biSizeImage && format->SampleSize >= bitmap.biSizeImage)
            return TRUE;
    }
    return FALSE;
}

// Answers the format requests itself and tells the caller so through completed. The request is
// handed back to the stream class at the end, after which it must not be touched.
void StreamControlHook(PHW_STREAM_REQUEST_BLOCK srb, PVOID deviceContext, BOOLEAN* completed)
{
    CameraContext* context = ContextOf(deviceContext);
    *completed = TRUE;
    srb->Status = STATUS_SUCCESS;
    switch (srb->Command) {
    case SRB_PROPOSE_DATA_FORMAT:
        if (!MatchStreamFormat(context, srb->CommandData.OpenFormat, srb->StreamObject->StreamNumber))
            srb->Status = STATUS_NO_MATCH;
        break;
    case SRB_SET_DATA_FORMAT:
        // The new format is passed on to USBCAMD only after it matched, and only when the
        // interface has a version; with version 0 the function pointer is not called.
        if (!MatchStreamFormat(context, srb->CommandData.OpenFormat, srb->StreamObject->StreamNumber))
            srb->Status = STATUS_NO_MATCH;
        else if (context->UsbcamdInterface.Interface.Version != 0)
            context->UsbcamdInterface.USBCAMD_SetVideoFormat(context, srb);
        break;
    case SRB_GET_DATA_FORMAT:
        srb->Status = STATUS_NOT_IMPLEMENTED;
        break;
    default:
        *completed = FALSE;
        // Returns before the notification below, as a request that was not handled here must not
        // be reported complete.
        return;
    }
    StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
}
