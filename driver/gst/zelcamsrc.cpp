#include "driver/gst/zelcamsrc.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/convert/select.h"
#include "driver/gst/caps.h"
#include "driver/gst/device_provider.h"
#include "driver/gst/logging.h"
#include "driver/zelcam.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/registry.h"

GST_DEBUG_CATEGORY_STATIC(zelcam_src_debug);
#define GST_CAT_DEFAULT zelcam_src_debug

using zelcam::gst::Packing;

namespace {

// One buffer of the ring between the driver's frame pump and the push: it
// waits in the stream's queue for a frame, then its frame is handed on and
// it goes back into the queue.
struct Slot {
    GstBuffer* buffer = nullptr; // what the driver fills, mapped while queued
    GstMapInfo map {};
    zelcam::usbcamd::FrameRead read;
};

// The frame rates a range runs at, as the driver told them.
struct RangeRates {
    const KS_DATARANGE_VIDEO* range;
    std::vector<int64_t> intervals;
};

struct SourceState {
    std::string deviceId; // as set; empty for the first camera the device manager lists
    std::string openedId; // the camera open now, by id
    std::shared_ptr<zelcam::usbcamd::Camera> camera;
    GstCaps* caps = nullptr; // the camera's formats, asked once per start
    std::vector<RangeRates> rates;
    std::unique_ptr<zelcam::usbcamd::Stream> stream;
    Packing packing = Packing::Bgr;
    uint32_t width = 0, height = 0, stride = 0;
    uint32_t frameSize = 0;  // what the driver may fill: the DIB or the compressed frame bound
    uint32_t outputSize = 0; // a raw picture as GStreamer lays it out; 0 for JPEG
    GstClockTime duration = GST_CLOCK_TIME_NONE;
    size_t ringFrames = 0;     // the ring's length for this format
    bool running = false;      // the ring is queued and the stream runs
    bool topDownAsked = false; // the driver was asked for RGB rows top row first
    // The ring's buffers when the base class has no pool (it always has one
    // once the allocation is decided); otherwise its pool, downstream's or
    // ours, gives them and takes them back once downstream lets them go.
    GstBufferPool* ownPool = nullptr;
    std::vector<std::unique_ptr<Slot>> ring;
    std::deque<Slot*> queued; // in the order the stream fills them
    uint64_t frames = 0;
    int64_t unbufferedSeen = 0; // the stream's count of frames that found the ring full
    int64_t interval = 0;       // the driver's rate step in force, 100 ns units
};

// The ring holds the frames the driver can finish while the push waits
// downstream (a sink that syncs holds it for up to a frame, a busy machine
// longer) before one is lost: a quarter of a second of frames, at least
// four and at most 32.
constexpr GstClockTime kRingTime = GST_SECOND / 4;
constexpr size_t kRingMinFrames = 4;
constexpr size_t kRingMaxFrames = 32;
// How often a wait for a frame looks whether the camera has gone quiet.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
// A camera that sends nothing for this long, and for a few of its frame
// intervals, has stopped.
constexpr GstClockTime kStallFloor = 2 * GST_SECOND;
constexpr int kStallFrames = 5;

} // namespace

struct _GstZelcamSrc {
    GstPushSrc parent;
    // Guards state against property calls during streaming; recursive because
    // a bus sync handler may read properties while an error is posted.
    std::recursive_mutex* lock;
    SourceState* state;
    std::atomic<bool>* flushing;
    std::atomic<uint64_t>* dropped; // frames lost because the ring was full
};

G_DEFINE_TYPE(GstZelcamSrc, gst_zelcam_src, GST_TYPE_PUSH_SRC)

enum { PROP_0, PROP_DEVICE, PROP_FRAME_INTERVAL, PROP_DROPPED };

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format=(string){ BGR, BGRx, UYVY }, width=(int)[1,MAX], height=(int)[1,MAX], "
                    "framerate=(fraction)[0/1,MAX]; "
                    "image/jpeg, width=(int)[1,MAX], height=(int)[1,MAX], framerate=(fraction)[0/1,MAX]"));

namespace {

// Negotiates the range at its asked interval and opens the stream paused,
// with its bandwidth allocated.
NTSTATUS openAt(SourceState& state, const KS_DATARANGE_VIDEO& wanted, std::vector<uint64_t>& buffer, ULONG* actual)
{
    state.stream.reset();
    std::fill(buffer.begin(), buffer.end(), 0);
    NTSTATUS status = state.camera->dataIntersection(
        0, &wanted, sizeof(wanted), buffer.data(), static_cast<ULONG>(buffer.size() * 8), actual);
    if (!NT_SUCCESS(status))
        return status;
    if (*actual < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER))
        return STATUS_INVALID_PARAMETER;
    status = state.camera->openStream(0, buffer.data(), *actual, state.stream);
    if (NT_SUCCESS(status))
        status = state.stream->setState(KSSTATE_PAUSE);
    if (!NT_SUCCESS(status))
        state.stream.reset();
    return status;
}

// The rate step the driver took (it rounds the asked interval to one of its
// steps); the format's interval when it does not say.
int64_t actualInterval(SourceState& state, int64_t fallback)
{
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S request {};
    request.Property.Set = PROPSETID_VIDCAP_VIDEOCONTROL;
    request.Property.Id = KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.StreamIndex = 0;
    request.Dimensions.cx = static_cast<LONG>(state.width);
    request.Dimensions.cy = static_cast<LONG>(state.height);
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S reply = request;
    ULONG bytes = 0;
    const NTSTATUS status = state.camera->deviceProperty(&request, sizeof(request), &reply, sizeof(reply), &bytes);
    if (NT_SUCCESS(status) && bytes >= sizeof(reply) && reply.CurrentActualFrameRate > 0)
        return reply.CurrentActualFrameRate;
    return fallback;
}

void freeSlot(Slot& slot)
{
    if (slot.buffer) {
        gst_buffer_unmap(slot.buffer, &slot.map);
        gst_buffer_unref(slot.buffer);
        slot.buffer = nullptr;
    }
}

// A buffer for the driver to fill, from the pool the allocation decided.
GstBuffer* acquireFrameBuffer(GstBaseSrc* base, SourceState& state)
{
    GstBufferPool* pool = gst_base_src_get_buffer_pool(base);
    if (!pool && state.ownPool)
        pool = GST_BUFFER_POOL(gst_object_ref(state.ownPool));
    if (!pool)
        return nullptr;
    GstBuffer* buffer = nullptr;
    if (gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr) != GST_FLOW_OK)
        buffer = nullptr;
    gst_object_unref(pool);
    if (buffer && gst_buffer_get_size(buffer) < state.frameSize) {
        gst_buffer_unref(buffer);
        buffer = nullptr;
    }
    return buffer;
}

// Gives the slot a buffer if it has none and queues it for the next frame.
// prefault writes the buffer once first, so that the memory is in place
// before a frame comes rather than making the first frames late.
NTSTATUS queueSlot(GstBaseSrc* base, SourceState& state, Slot& slot, bool prefault = false)
{
    if (!slot.buffer) {
        slot.buffer = acquireFrameBuffer(base, state);
        if (!slot.buffer || !gst_buffer_map(slot.buffer, &slot.map, GST_MAP_WRITE)) {
            if (slot.buffer)
                gst_buffer_unref(slot.buffer);
            slot.buffer = nullptr;
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        if (prefault)
            std::memset(slot.map.data, 0, slot.map.size);
    }
    slot.read.buffer = slot.map.data;
    slot.read.size = state.frameSize;
    const NTSTATUS status = state.stream->queueRead(slot.read);
    if (status == STATUS_PENDING)
        state.queued.push_back(&slot);
    return status;
}

void closeStream(SourceState& state);

// Closes the stream, on the way passing what the registry reported (the
// driver saves the camera's settings as the stream stops) to the
// application as warnings.
void closeStreamReporting(GstZelcamSrc* self, SourceState& state)
{
    zelcam::registry::ReportCollector reports;
    closeStream(state);
    for (const std::string& message : reports.messages())
        GST_ELEMENT_WARNING(self, RESOURCE, WRITE, ("The camera's settings were not saved."), ("%s", message.c_str()));
}

void closeStream(SourceState& state)
{
    if (state.stream) {
        const auto counters = state.stream->counters();
        GST_INFO("closing after %" G_GINT64_FORMAT " frames, %" G_GINT64_FORMAT " dropped (%" G_GINT64_FORMAT
                 " with the ring full)",
            counters.pictureNumber, counters.dropCount, counters.unbufferedCount);
    }
    state.stream.reset(); // stops the stream, ends its queued reads, frees its bandwidth
    if (state.topDownAsked && state.camera) {
        // Other users of the camera get the bottom-up rows they expect.
        if (CameraContext* context = ContextOf(state.camera->deviceContext()))
            context->TopDownRows = 0;
    }
    state.topDownAsked = false;
    state.queued.clear();
    for (auto& slot : state.ring)
        freeSlot(*slot);
    state.ring.clear();
    if (state.ownPool) {
        // Buffers still downstream go when they are let go.
        gst_buffer_pool_set_active(state.ownPool, FALSE);
        gst_object_unref(state.ownPool);
        state.ownPool = nullptr;
    }
    state.running = false;
    state.unbufferedSeen = 0;
}

// Frames start on a cache line: the converters store whole lines, and a
// store that straddles two lines costs both. The rows stay packed as
// before, so where each row begins is unchanged.
constexpr gsize kFrameAlign = 64;

// Sets the pool up for frames of `size` bytes, at least `min` of them out at
// once and no upper bound, so that taking a buffer for the ring never
// waits for downstream. False when the pool will not have that, or lays its
// buffers out otherwise than the driver writes them. A pool that will not
// start its buffers on a cache line is taken as it lays them out.
bool configureFramePool(GstBufferPool* pool, GstCaps* caps, guint size, guint min, bool videoMeta)
{
    for (const bool aligned : { true, false }) {
        GstStructure* config = gst_buffer_pool_get_config(pool);
        if (gst_buffer_pool_config_has_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT)) {
            gst_structure_free(config);
            return false;
        }
        gst_buffer_pool_config_set_params(config, caps, size, min, 0);
        if (videoMeta && gst_buffer_pool_has_option(pool, GST_BUFFER_POOL_OPTION_VIDEO_META))
            gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
        if (aligned) {
            GstAllocator* allocator = nullptr;
            GstAllocationParams params;
            gst_allocation_params_init(&params);
            gst_buffer_pool_config_get_allocator(config, &allocator, &params);
            params.align |= kFrameAlign - 1;
            gst_buffer_pool_config_set_allocator(config, allocator, &params);
        }
        if (gst_buffer_pool_set_config(pool, config))
            return true;
    }
    return false;
}

// A pool of frame buffers of our own, active, for when none was decided.
GstBufferPool* makeOwnPool(guint size)
{
    GstBufferPool* pool = gst_buffer_pool_new();
    if (!configureFramePool(pool, nullptr, size, 0, false) || !gst_buffer_pool_set_active(pool, TRUE)) {
        gst_object_unref(pool);
        return nullptr;
    }
    return pool;
}

// Turns the picture's rows top to bottom in place: the driver forms the
// bottom row first, GStreamer's rows run top-down.
void turnRows(uint8_t* data, size_t stride, uint32_t height)
{
    uint8_t chunk[2048];
    for (uint32_t top = 0, bottom = height > 0 ? height - 1 : 0; top < bottom; ++top, --bottom) {
        uint8_t* a = data + size_t { top } * stride;
        uint8_t* b = data + size_t { bottom } * stride;
        for (size_t at = 0; at < stride; at += sizeof(chunk)) {
            const size_t n = std::min(sizeof(chunk), stride - at);
            std::memcpy(chunk, a + at, n);
            std::memcpy(a + at, b + at, n);
            std::memcpy(b + at, chunk, n);
        }
    }
}

const RangeRates* ratesOf(const SourceState& state, const KS_DATARANGE_VIDEO* range)
{
    for (const RangeRates& rates : state.rates)
        if (rates.range == range)
            return &rates;
    return nullptr;
}

} // namespace

static void gst_zelcam_src_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(object);
    std::lock_guard guard(*self->lock);
    switch (id) {
    case PROP_DEVICE:
        self->state->deviceId = g_value_get_string(value) ? g_value_get_string(value) : "";
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

static void gst_zelcam_src_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(object);
    std::lock_guard guard(*self->lock);
    switch (id) {
    case PROP_DEVICE:
        g_value_set_string(value, self->state->deviceId.c_str());
        break;
    case PROP_FRAME_INTERVAL:
        g_value_set_int64(value, self->state->interval);
        break;
    case PROP_DROPPED:
        g_value_set_uint64(value, self->dropped->load());
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

namespace {

// How an open failure shows on the bus: the error code and the reason in words.
struct OpenFailure {
    GstResourceError code;
    const char* reason;
};

OpenFailure openFailureOf(NTSTATUS status)
{
    switch (status) {
    case STATUS_OBJECT_NAME_NOT_FOUND:
    case STATUS_NOT_FOUND:
    case STATUS_DEVICE_NOT_CONNECTED:
        return { GST_RESOURCE_ERROR_NOT_FOUND, "no such camera is connected" };
    case STATUS_DEVICE_BUSY:
        return { GST_RESOURCE_ERROR_BUSY, "the camera is in use" };
    case STATUS_ACCESS_DENIED:
        return { GST_RESOURCE_ERROR_OPEN_READ_WRITE, "no permission to use the camera's device node" };
    default:
        return { GST_RESOURCE_ERROR_FAILED, "the camera did not start" };
    }
}

constexpr const char* kListHint = "List the cameras with: gst-device-monitor-1.0 Video/Source";

// The ids of the cameras the device manager lists, for messages.
std::string listedIds(const std::vector<zelcam::usbcamd::DeviceEntry>& devices)
{
    std::string ids;
    for (const auto& device : devices)
        ids += (ids.empty() ? "" : ", ") + device.deviceId;
    return ids.empty() ? "none" : ids;
}

} // namespace

// Opens the camera the device property names, or the first one listed when
// it names none. A failure is posted on the bus with what was looked for.
static bool gst_zelcam_src_open(GstZelcamSrc* self)
{
    zelcam::gst::ensureDriverReady();
    std::string id;
    {
        std::lock_guard guard(*self->lock);
        if (self->state->camera && (self->state->deviceId.empty() || self->state->deviceId == self->state->openedId))
            return true;
        id = self->state->deviceId;
    }
    if (id.empty()) {
        const auto devices = zelcam::usbcamd::DeviceManager::listDevices();
        if (devices.empty()) {
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND,
                ("No camera is connected. %s; set ZELCAM_SIMULATE=22 for a simulated camera.", kListHint),
                ("the device manager lists no camera"));
            return false;
        }
        id = devices.front().deviceId;
        GST_INFO_OBJECT(self, "no device set: opening the first camera, %s", id.c_str());
    }
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // Opening runs the driver's initialisation, which waits on the camera:
    // not under the lock.
    auto camera = zelcam::usbcamd::DeviceManager::open(id, &status);
    if (!camera) {
        const OpenFailure failure = openFailureOf(status);
        if (failure.code == GST_RESOURCE_ERROR_NOT_FOUND) {
            const std::string listed = listedIds(zelcam::usbcamd::DeviceManager::listDevices());
            gst_element_message_full(GST_ELEMENT(self), GST_MESSAGE_ERROR, GST_RESOURCE_ERROR, failure.code,
                g_strdup_printf("Camera \"%s\" cannot be opened: %s (cameras connected: %s). %s.", id.c_str(),
                    failure.reason, listed.c_str(), kListHint),
                g_strdup_printf("%s", NtStatusName(status)), __FILE__, GST_FUNCTION, __LINE__);
        } else {
            gst_element_message_full(GST_ELEMENT(self), GST_MESSAGE_ERROR, GST_RESOURCE_ERROR, failure.code,
                g_strdup_printf(
                    "Camera \"%s\" cannot be opened: %s (%s).", id.c_str(), failure.reason, NtStatusName(status)),
                g_strdup_printf("%s", NtStatusName(status)), __FILE__, GST_FUNCTION, __LINE__);
        }
        return false;
    }
    std::lock_guard guard(*self->lock);
    self->state->camera = std::move(camera);
    self->state->openedId = id;
    return true;
}

static void gst_zelcam_src_close(GstZelcamSrc* self)
{
    std::lock_guard guard(*self->lock);
    closeStreamReporting(self, *self->state);
    self->state->rates.clear();
    gst_caps_replace(&self->state->caps, nullptr);
    self->state->camera.reset();
    self->state->openedId.clear();
}

// The camera is opened on the way to READY, as other camera sources do, so
// that a camera that cannot be opened fails the state change with its own
// message on the bus.
static GstStateChangeReturn gst_zelcam_src_change_state(GstElement* element, GstStateChange transition)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(element);
    if (transition == GST_STATE_CHANGE_NULL_TO_READY && !gst_zelcam_src_open(self))
        return GST_STATE_CHANGE_FAILURE;
    const GstStateChangeReturn result
        = GST_ELEMENT_CLASS(gst_zelcam_src_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_READY_TO_NULL)
        gst_zelcam_src_close(self);
    return result;
}

static gboolean gst_zelcam_src_start(GstBaseSrc* base)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(base);
    // The device may have been changed in READY.
    if (!gst_zelcam_src_open(self))
        return FALSE;
    std::shared_ptr<zelcam::usbcamd::Camera> camera;
    {
        std::lock_guard guard(*self->lock);
        camera = self->state->camera;
    }
    // The formats and the rate steps each runs at, asked once: asking
    // means a negotiation with the driver for every format.
    std::vector<RangeRates> rates;
    if (!camera->streams().empty()) {
        for (const KSDATARANGE* format : camera->streams()[0].formats) {
            if (format->FormatSize < sizeof(KS_DATARANGE_VIDEO))
                continue;
            const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(format);
            if (zelcam::gst::packingOf(*range))
                rates.push_back({ range, zelcam::gst::rateStepsOf(*camera, *range) });
        }
    }
    GstCaps* caps = gst_caps_new_empty();
    for (const RangeRates& entry : rates)
        if (GstStructure* s = zelcam::gst::structureForRange(*entry.range, entry.intervals))
            gst_caps_append_structure(caps, s);

    std::lock_guard guard(*self->lock);
    gst_caps_replace(&self->state->caps, caps);
    gst_caps_unref(caps);
    self->state->rates = std::move(rates);
    self->state->frames = 0;
    self->dropped->store(0);
    self->flushing->store(false);
    return TRUE;
}

static gboolean gst_zelcam_src_stop(GstBaseSrc* base)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(base);
    std::lock_guard guard(*self->lock);
    closeStreamReporting(self, *self->state);
    self->state->rates.clear();
    gst_caps_replace(&self->state->caps, nullptr);
    return TRUE;
}

static GstCaps* gst_zelcam_src_get_caps(GstBaseSrc* base, GstCaps* filter)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(base);
    GstCaps* caps = nullptr;
    {
        std::lock_guard guard(*self->lock);
        if (self->state->caps)
            caps = gst_caps_ref(self->state->caps);
    }
    if (!caps)
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

static GstCaps* gst_zelcam_src_fixate(GstBaseSrc* base, GstCaps* caps)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(base);
    caps = gst_caps_make_writable(caps);
    caps = gst_caps_truncate(caps);
    GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_fixate_field_nearest_int(s, "width", G_MAXINT);
    gst_structure_fixate_field_nearest_int(s, "height", G_MAXINT);
    // Without a wish from downstream, run at the rate step nearest the
    // format's own default rate.
    int num = 30, den = 1;
    {
        std::lock_guard guard(*self->lock);
        if (self->state->camera) {
            if (const auto* range = zelcam::gst::rangeForStructure(*self->state->camera, s))
                zelcam::gst::intervalToFraction(range->VideoInfoHeader.AvgTimePerFrame, &num, &den);
        }
    }
    if (gst_structure_has_field(s, "framerate"))
        gst_structure_fixate_field_nearest_fraction(s, "framerate", num, den);
    return GST_BASE_SRC_CLASS(gst_zelcam_src_parent_class)->fixate(base, caps);
}

// A stream that cannot start: a camera in use is busy, one that went is not
// found; anything else the camera refused is a failed setting.
static void postStartFailure(GstZelcamSrc* self, const SourceState& state, const char* step, NTSTATUS status)
{
    OpenFailure failure = openFailureOf(status);
    if (failure.code == GST_RESOURCE_ERROR_FAILED)
        failure = { GST_RESOURCE_ERROR_SETTINGS, "the camera refused the format" };
    gst_element_message_full(GST_ELEMENT(self), GST_MESSAGE_ERROR, GST_RESOURCE_ERROR, failure.code,
        g_strdup_printf("The camera \"%s\" cannot start streaming: %s (%s).", state.openedId.c_str(), failure.reason,
            NtStatusName(status)),
        g_strdup_printf("%s: %s", step, NtStatusName(status)), __FILE__, GST_FUNCTION, __LINE__);
}

static gboolean gst_zelcam_src_set_caps(GstBaseSrc* base, GstCaps* caps)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(base);
    std::lock_guard guard(*self->lock);
    SourceState& state = *self->state;
    if (!state.camera)
        return FALSE;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const KS_DATARANGE_VIDEO* range = zelcam::gst::rangeForStructure(*state.camera, s);
    const RangeRates* rates = ratesOf(state, range);
    if (!range || !rates) {
        GST_WARNING_OBJECT(self, "no driver range for %" GST_PTR_FORMAT, caps);
        return FALSE;
    }
    closeStreamReporting(self, state);

    // Ask for exactly the rate step the caps name (or the one nearest an
    // odd rate), so the driver runs what the caps say.
    KS_DATARANGE_VIDEO wanted = *range;
    int num = 0, den = 1;
    if (!gst_structure_get_fraction(s, "framerate", &num, &den) || num <= 0)
        zelcam::gst::intervalToFraction(range->VideoInfoHeader.AvgTimePerFrame, &num, &den);
    if (const int64_t step = zelcam::gst::nearestInterval(rates->intervals, num, den))
        wanted.VideoInfoHeader.AvgTimePerFrame = step;
    // The driver's format may carry more than the video info header.
    std::vector<uint64_t> buffer(1024 / 8, 0);
    ULONG actual = 0;
    NTSTATUS status = openAt(state, wanted, buffer, &actual);
    if (!NT_SUCCESS(status)) {
        postStartFailure(self, state, "open stream", status);
        return FALSE;
    }
    const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(buffer.data());
    const KS_BITMAPINFOHEADER& header = format->VideoInfoHeader.bmiHeader;
    state.packing = *zelcam::gst::packingOf(*range);
    state.width = static_cast<uint32_t>(header.biWidth);
    state.height = static_cast<uint32_t>(std::abs(header.biHeight));
    state.stride = zelcam::gst::dibStride(state.width, header.biBitCount);
    state.frameSize = std::max<uint32_t>(format->DataFormat.SampleSize, header.biSizeImage);
    // DIB rows and GStreamer's packed rows both round up to 4 bytes.
    state.outputSize = state.packing == Packing::Jpeg ? 0 : state.stride * state.height;
    state.frameSize = std::max(state.frameSize, state.outputSize);

    const int64_t interval = actualInterval(state, wanted.VideoInfoHeader.AvgTimePerFrame);
    if (interval != wanted.VideoInfoHeader.AvgTimePerFrame)
        GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("The camera runs at another frame rate than asked."),
            ("asked %" G_GINT64_FORMAT ", runs %" G_GINT64_FORMAT " x 100 ns", wanted.VideoInfoHeader.AvgTimePerFrame,
                interval));
    state.interval = interval;
    state.duration = static_cast<GstClockTime>(interval) * 100;
    state.ringFrames = std::clamp<size_t>(
        state.duration > 0 ? (kRingTime + state.duration - 1) / state.duration : 0, kRingMinFrames, kRingMaxFrames);
    // The ring is queued and the stream run once the allocation has given
    // the pool its buffers come from, at the first frame.
    GST_INFO_OBJECT(self, "opened %ux%u, %u bytes a frame, %" G_GINT64_FORMAT " x 100 ns a frame", state.width,
        state.height, state.frameSize, interval);
    return TRUE;
}

namespace {

// Asks the driver for RGB rows top row first, where its picture is the
// negotiated one row for row, so that a converter that can write them so
// spares the turn afterwards.
void askTopDown(SourceState& state)
{
    CameraContext* context = ContextOf(state.camera->deviceContext());
    const bool rgb = state.packing != Packing::Uyvy && state.packing != Packing::Jpeg;
    state.topDownAsked = rgb && context != nullptr && context->FrameHeight == state.height
        && size_t { context->FrameWidth } * context->BytesPerPixel == state.stride;
    if (state.topDownAsked)
        context->TopDownRows = 1;
}

// Queues the ring in the stream before the first frame comes, and runs the
// stream. False, with the failure on the bus, when it does not start.
bool startStreaming(GstZelcamSrc* self, SourceState& state)
{
    std::lock_guard guard(*self->lock);
    NTSTATUS status = STATUS_SUCCESS;
    if (GstBufferPool* decided = gst_base_src_get_buffer_pool(GST_BASE_SRC(self))) {
        gst_object_unref(decided);
    } else if (!state.ownPool) {
        state.ownPool = makeOwnPool(state.frameSize);
        if (!state.ownPool)
            status = STATUS_INSUFFICIENT_RESOURCES;
    }
    for (size_t i = 0; i < state.ringFrames && NT_SUCCESS(status); ++i) {
        state.ring.push_back(std::make_unique<Slot>());
        const NTSTATUS queued = queueSlot(GST_BASE_SRC(self), state, *state.ring.back(), true);
        status = queued == STATUS_PENDING ? STATUS_SUCCESS : queued;
    }
    // Two more for the frames on their way downstream, written once and
    // handed back, so that streaming takes the pool's memory in place.
    GstBuffer* spare[2] = {};
    for (GstBuffer*& buffer : spare) {
        buffer = NT_SUCCESS(status) ? acquireFrameBuffer(GST_BASE_SRC(self), state) : nullptr;
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            std::memset(map.data, 0, map.size);
            gst_buffer_unmap(buffer, &map);
        }
    }
    for (GstBuffer* buffer : spare)
        if (buffer)
            gst_buffer_unref(buffer);
    if (NT_SUCCESS(status))
        askTopDown(state);
    if (NT_SUCCESS(status))
        status = state.stream->setState(KSSTATE_RUN);
    if (!NT_SUCCESS(status)) {
        closeStream(state);
        postStartFailure(self, state, "run", status);
        return false;
    }
    state.running = true;
    GST_INFO_OBJECT(self, "streaming %ux%u with a ring of %zu frames", state.width, state.height, state.ring.size());
    return true;
}

} // namespace

// The driver forms each frame straight in a buffer of the pool decided
// here: downstream's where it offers one that takes the ring's buffers,
// else one of ours sized to the frame. The ring keeps its frames in the
// driver's queue while downstream holds others, so the pool has no upper
// bound.
static gboolean gst_zelcam_src_decide_allocation(GstBaseSrc* base, GstQuery* query)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(base);
    guint frameSize = 0;
    size_t ringFrames = 0;
    Packing packing = Packing::Bgr;
    {
        std::lock_guard guard(*self->lock);
        frameSize = self->state->frameSize;
        ringFrames = self->state->ringFrames;
        packing = self->state->packing;
    }
    if (frameSize == 0)
        return GST_BASE_SRC_CLASS(gst_zelcam_src_parent_class)->decide_allocation(base, query);
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    const bool videoMeta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    GstBufferPool* pool = nullptr;
    guint size = 0, min = 0, max = 0;
    const bool offered = gst_query_get_n_allocation_pools(query) > 0;
    if (offered)
        gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
    const guint count = static_cast<guint>(ringFrames) + min;
    if (pool && !configureFramePool(pool, caps, frameSize, count, videoMeta)) {
        GST_DEBUG_OBJECT(self, "downstream's pool %" GST_PTR_FORMAT " does not take our frames", pool);
        gst_object_unref(pool);
        pool = nullptr;
    }
    if (!pool) {
        pool = packing == Packing::Jpeg ? gst_buffer_pool_new() : gst_video_buffer_pool_new();
        if (!configureFramePool(pool, caps, frameSize, count, videoMeta)) {
            gst_object_unref(pool);
            GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("No buffers for the camera's frames."),
                ("a pool of %u-byte buffers refused its configuration", frameSize));
            return FALSE;
        }
    }
    if (offered)
        gst_query_set_nth_allocation_pool(query, 0, pool, frameSize, count, 0);
    else
        gst_query_add_allocation_pool(query, pool, frameSize, count, 0);
    gst_object_unref(pool);
    return TRUE;
}

// Frames are stamped when the driver finishes them and handed on at once,
// so the element adds no latency of its own; a frame can wait in the ring
// while downstream is busy, at most the ring's length.
static gboolean gst_zelcam_src_query(GstBaseSrc* base, GstQuery* query)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(base);
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        GstClockTime frame = GST_CLOCK_TIME_NONE;
        size_t ring = 0;
        {
            std::lock_guard guard(*self->lock);
            frame = self->state->stream ? self->state->duration : GST_CLOCK_TIME_NONE;
            ring = self->state->ringFrames;
        }
        if (!GST_CLOCK_TIME_IS_VALID(frame))
            return FALSE;
        gst_query_set_latency(query, TRUE, 0, std::max<size_t>(ring, 1) * frame);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(gst_zelcam_src_parent_class)->query(base, query);
}

static gboolean gst_zelcam_src_unlock(GstBaseSrc* base)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(base);
    self->flushing->store(true);
    std::lock_guard guard(*self->lock);
    if (self->state->stream)
        self->state->stream->interruptWaits();
    return TRUE;
}

static gboolean gst_zelcam_src_unlock_stop(GstBaseSrc* base)
{
    GST_ZELCAM_SRC(base)->flushing->store(false);
    return TRUE;
}

namespace {

// The running time at which the driver finished the frame, on the
// element's clock; none without a clock.
GstClockTime captureTime(GstZelcamSrc* self, const zelcam::usbcamd::FrameRead& read)
{
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(self));
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(self));
    const auto age
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - read.completedAt);
    const GstClockTime waited = age.count() > 0 ? static_cast<GstClockTime>(age.count()) : 0;
    const GstClockTime finished = now > waited ? now - waited : 0;
    return finished > base ? finished - base : 0;
}

// Whether the driver wrote the frame's rows top row first: it was asked and
// its converter can. The converters a stream switches between all answer
// alike, so the one in force now answers for the frame just finished.
bool driverWroteTopDown(const SourceState& state)
{
    return state.topDownAsked
        && ConverterWritesTopDown(ContextOf(state.camera->deviceContext())->ConverterIndex.load());
}

// The frame of a completed slot as the buffer to push: the slot's own
// buffer, RGB top-down, turned in place where the driver wrote it bottom-up.
GstBuffer* takeFrame(SourceState& state, Slot& slot)
{
    const ULONG bytes = std::min<ULONG>(slot.read.bytes, state.frameSize);
    if (state.packing != Packing::Uyvy && state.packing != Packing::Jpeg && !driverWroteTopDown(state))
        turnRows(slot.map.data, state.stride, state.height);
    // A JPEG goes on at its own length, without the frame buffer's padding.
    const size_t size = state.outputSize ? state.outputSize : zelcam::gst::jpegLength(slot.map.data, bytes);
    gst_buffer_unmap(slot.buffer, &slot.map);
    GstBuffer* out = slot.buffer;
    slot.buffer = nullptr;
    gst_buffer_set_size(out, static_cast<gssize>(size));
    return out;
}

} // namespace

static GstFlowReturn gst_zelcam_src_create(GstPushSrc* push, GstBuffer** out)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(push);
    // The stream and its ring live until stop() or a new set_caps(), both
    // of which the base class runs with the streaming thread stopped or
    // flushing.
    SourceState& state = *self->state;
    if (!state.stream)
        return GST_FLOW_NOT_NEGOTIATED;
    if (!state.running && !startStreaming(self, state))
        return GST_FLOW_ERROR;
    if (state.queued.empty()) {
        // Every slot failed to go back to the stream: frames finished before
        // an unplug were pushed, and nothing more can come.
        if (!state.camera->isConnected())
            GST_ELEMENT_ERROR(self, RESOURCE, READ, ("The camera \"%s\" was disconnected.", state.openedId.c_str()),
                ("no read could be queued"));
        else
            GST_ELEMENT_ERROR(self, RESOURCE, READ,
                ("The camera \"%s\" stopped sending frames.", state.openedId.c_str()), ("no read could be queued"));
        return GST_FLOW_ERROR;
    }

    // The oldest slot is the next frame. A camera that sends nothing for a
    // few frame intervals, and never less than the floor, has stopped.
    Slot& slot = *state.queued.front();
    const GstClockTime stall = std::max<GstClockTime>(kStallFloor, kStallFrames * state.duration);
    const auto waitStart = std::chrono::steady_clock::now();
    for (;;) {
        if (self->flushing->load())
            return GST_FLOW_FLUSHING;
        if (state.stream->waitRead(slot.read, kWaitSlice))
            break;
        const auto waited
            = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - waitStart);
        if (static_cast<GstClockTime>(waited.count()) >= stall && !self->flushing->load()) {
            GST_ELEMENT_ERROR(self, RESOURCE, READ,
                ("The camera \"%s\" stopped sending frames.", state.openedId.c_str()),
                ("no frame for %" G_GUINT64_FORMAT " ms", static_cast<guint64>(waited.count() / 1'000'000)));
            return GST_FLOW_ERROR;
        }
    }
    state.queued.pop_front();
    const NTSTATUS status = slot.read.status;
    if (!NT_SUCCESS(status)) {
        if (self->flushing->load())
            return GST_FLOW_FLUSHING;
        if (status == STATUS_DEVICE_NOT_CONNECTED || !state.camera->isConnected()) {
            GST_ELEMENT_ERROR(self, RESOURCE, READ, ("The camera \"%s\" was disconnected.", state.openedId.c_str()),
                ("read frame: %s", NtStatusName(status)));
        } else {
            GST_ELEMENT_ERROR(self, RESOURCE, READ,
                ("The camera \"%s\" stopped sending frames.", state.openedId.c_str()),
                ("read frame: %s", NtStatusName(status)));
        }
        return GST_FLOW_ERROR;
    }

    const GstClockTime pts = captureTime(self, slot.read);
    GstBuffer* buffer = takeFrame(state, slot);
    // Back into the queue at once, before the frame goes downstream.
    const NTSTATUS queued = queueSlot(GST_BASE_SRC(self), state, slot);
    if (queued != STATUS_PENDING)
        GST_WARNING_OBJECT(self, "a ring buffer could not be queued again: %s", NtStatusName(queued));

    // Frames lost since the last one: the ring was full.
    const int64_t unbuffered = state.stream->counters().unbufferedCount;
    if (unbuffered > state.unbufferedSeen) {
        const auto lost = static_cast<uint64_t>(unbuffered - state.unbufferedSeen);
        state.unbufferedSeen = unbuffered;
        const uint64_t dropped = self->dropped->fetch_add(lost) + lost;
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        GstMessage* qos = gst_message_new_qos(GST_OBJECT(self), TRUE, pts, GST_CLOCK_TIME_NONE, pts, state.duration);
        gst_message_set_qos_stats(qos, GST_FORMAT_BUFFERS, state.frames, dropped);
        gst_element_post_message(GST_ELEMENT(self), qos);
    }

    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = state.duration;
    GST_BUFFER_OFFSET(buffer) = state.frames;
    GST_BUFFER_OFFSET_END(buffer) = ++state.frames;
    *out = buffer;
    return GST_FLOW_OK;
}

static void gst_zelcam_src_finalize(GObject* object)
{
    GstZelcamSrc* self = GST_ZELCAM_SRC(object);
    closeStream(*self->state);
    gst_caps_replace(&self->state->caps, nullptr);
    delete self->state;
    delete self->lock;
    delete self->flushing;
    delete self->dropped;
    G_OBJECT_CLASS(gst_zelcam_src_parent_class)->finalize(object);
}

static void gst_zelcam_src_class_init(GstZelcamSrcClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base_class = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* push_class = GST_PUSH_SRC_CLASS(klass);

    object_class->set_property = gst_zelcam_src_set_property;
    object_class->get_property = gst_zelcam_src_get_property;
    object_class->finalize = gst_zelcam_src_finalize;
    element_class->change_state = gst_zelcam_src_change_state;

    g_object_class_install_property(object_class, PROP_DEVICE,
        g_param_spec_string("device", "Device",
            "Camera id of the device manager, e.g. usb:1-4 or sim:22; empty for the first camera listed", "",
            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));

    // The driver may take a slower rate step than the caps ask for (USB
    // bandwidth); this tells which one it runs at.
    g_object_class_install_property(object_class, PROP_FRAME_INTERVAL,
        g_param_spec_int64("frame-interval", "Frame interval",
            "The driver's frame interval in force, in 100 ns units (0 before streaming)", 0, G_MAXINT64, 0,
            static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    g_object_class_install_property(object_class, PROP_DROPPED,
        g_param_spec_uint64("dropped", "Dropped frames",
            "Frames the camera sent while every buffer of the element's ring was still waiting to be pushed", 0,
            G_MAXUINT64, 0, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(element_class, "ZelCam camera source", "Source/Video",
        "Frames of a zelcam camera through its driver", "zelcam");
    gst_element_class_add_static_pad_template(element_class, &src_template);

    base_class->start = gst_zelcam_src_start;
    base_class->stop = gst_zelcam_src_stop;
    base_class->get_caps = gst_zelcam_src_get_caps;
    base_class->fixate = gst_zelcam_src_fixate;
    base_class->set_caps = gst_zelcam_src_set_caps;
    base_class->query = gst_zelcam_src_query;
    base_class->decide_allocation = gst_zelcam_src_decide_allocation;
    base_class->unlock = gst_zelcam_src_unlock;
    base_class->unlock_stop = gst_zelcam_src_unlock_stop;
    push_class->create = gst_zelcam_src_create;

    GST_DEBUG_CATEGORY_INIT(zelcam_src_debug, "zelcamsrc", 0, "zelcam camera source");
}

static void gst_zelcam_src_init(GstZelcamSrc* self)
{
    self->lock = new std::recursive_mutex;
    self->state = new SourceState;
    self->flushing = new std::atomic<bool>(false);
    self->dropped = new std::atomic<uint64_t>(0);
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

namespace zelcam::gst {

void ensureDriverReady()
{
    static std::once_flag once;
    std::call_once(once, [] { usbcamd::setDriverEntry(DriverEntry); });
}

gboolean registerPluginFeatures(GstPlugin* plugin)
{
    routeDriverLogging();
    ensureDriverReady();
    if (!gst_element_register(plugin, "zelcamsrc", GST_RANK_NONE, GST_TYPE_ZELCAM_SRC))
        return FALSE;
    return gst_device_provider_register(
        plugin, "zelcamdeviceprovider", GST_RANK_PRIMARY, GST_TYPE_ZELCAM_DEVICE_PROVIDER);
}

namespace {
gboolean staticInit(GstPlugin* plugin) { return registerPluginFeatures(plugin); }
} // namespace

bool registerStaticPlugin()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, ZELCAM_PROJECT_NAME,
            ZELCAM_PROJECT_DESCRIPTION, staticInit, ZELCAM_PROJECT_VERSION, ZELCAM_PROJECT_LICENSE, ZELCAM_PROJECT_NAME,
            ZELCAM_PROJECT_NAME, ZELCAM_PROJECT_NAME);
    });
    GstElementFactory* factory = gst_element_factory_find("zelcamsrc");
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

} // namespace zelcam::gst
