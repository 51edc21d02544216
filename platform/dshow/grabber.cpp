// The sample grabber: an in-place element on the streaming thread that hands
// each frame to the callback the way the platform lays frames out (RGB rows
// bottom-up), lets the callback change it, and sends it on as GStreamer lays
// frames out (rows top-down). A callback that only reads and turns the rows
// itself as it copies gets the frame untouched, as it travels, and the
// element then passes it on without making it writable. It can keep the
// last frame for a copy.
#include "platform/dshow/filter.h"

#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dshow/mediatype.h"
#include "platform/dshow/videowindow.h"

GST_DEBUG_CATEGORY_STATIC(dshow_grabber_debug);
#define GST_CAT_DEFAULT dshow_grabber_debug

namespace zelcam::dshow {
namespace {

// The application's threads set this through SampleGrabber and the streaming thread reads it in
// transform_ip. In use, mutex guards every field but renderedNext. It is not held while the
// callback runs, so a callback may call the grabber's own methods without a deadlock.
struct GrabberState {
    std::mutex mutex;
    ISampleGrabberCB* callback = nullptr; // one reference
    // The callback as a reader of top-down frames, or nullptr; borrowed
    // from callback.
    ISampleGrabberReaderCB* reader = nullptr;
    LONG which = 1;
    bool keepLast = false;
    bool oneShot = false;
    bool shotTaken = false;
    AM_MEDIA_TYPE connected {}; // the type of the frames now passing
    bool negotiated = false;
    bool bottomUp = false; // RGB: the callback sees rows bottom-up
    // The video renderer is right behind: frames may stay bottom-up.
    std::atomic<bool> renderedNext { false };
    GstVideoInfo info {};
    // 0 means unknown: then the whole mapped buffer counts as the picture and nothing is turned.
    ULONG imageSize = 0; // the picture's bytes, without a palette
    GstBuffer* last = nullptr;
};

// Turns the picture upside down in place, row against row through
// registers: each byte is read and written once.
void flipRows(uint8_t* data, const GstVideoInfo& info)
{
    // The stride, not the width, so padding bytes move along with their row. Plane 0 holds the
    // whole picture in the RGB formats this is called for; a palette behind it stays where it is.
    const size_t stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    constexpr size_t kChunk = 64;
    // The two indexes meet in the middle: with 5 rows the pairs are 0 and 4, then 1 and 3, and row
    // 2 stays. A height of 0 or 1 does nothing.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = data + top * stride;
        uint8_t* b = data + bottom * stride;
        size_t i = 0;
        // Both blocks are loaded before either is stored, so no row buffer is needed. With a
        // stride of 1000 this loop moves 15 blocks, 960 bytes, and the loop below the last 40.
        for (; i + kChunk <= stride; i += kChunk) {
            uint8_t x[kChunk], y[kChunk];
            std::memcpy(x, a + i, kChunk);
            std::memcpy(y, b + i, kChunk);
            std::memcpy(a + i, y, kChunk);
            std::memcpy(b + i, x, kChunk);
        }
        for (; i < stride; ++i)
            std::swap(a[i], b[i]);
    }
}

bool isRgb(GstVideoFormat format)
{
    switch (format) {
    case GST_VIDEO_FORMAT_BGR:
    case GST_VIDEO_FORMAT_BGRx:
    case GST_VIDEO_FORMAT_BGRA:
    case GST_VIDEO_FORMAT_RGB16:
    case GST_VIDEO_FORMAT_RGB15:
    case GST_VIDEO_FORMAT_RGB8P:
        return true;
    default:
        return false;
    }
}

// A sample over the mapped frame, for SampleCB; it lives for the call.
class FrameSample final : public IMediaSample {
public:
    FrameSample(BYTE* data, LONG size, REFERENCE_TIME start, REFERENCE_TIME end)
        : data_(data)
        , size_(size)
        , start_(start)
        , end_(end)
    {
    }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IMediaSample) {
            *object = static_cast<IMediaSample*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The sample lives on transform_ip's stack, so the counts are constants and Release deletes
    // nothing. A callback that wants the frame after SampleCB has returned must copy the bytes,
    // not keep the sample.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetPointer(BYTE** buffer) override
    {
        *buffer = data_;
        return S_OK;
    }
    LONG GetSize() override { return size_; }
    LONG GetActualDataLength() override { return size_; }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override
    {
        *start = start_;
        *end = end_;
        return S_OK;
    }

private:
    BYTE* data_;
    LONG size_;
    REFERENCE_TIME start_, end_;
};

} // namespace

// --- Frames left bottom-up ------------------------------------------------------------

namespace {

GType bottomUpApi()
{
    static GType type = [] {
        static const gchar* tags[] = { GST_META_TAG_VIDEO_STR, nullptr };
        return gst_meta_api_type_register("ZelcamBottomUpMetaAPI", tags);
    }();
    return type;
}

gboolean initMeta(GstMeta*, gpointer, GstBuffer*) { return TRUE; }

// GStreamer calls this when it carries metadata over to another buffer. For a transform other than
// a copy the mark is left off, and TRUE still reports success.
gboolean copyMeta(GstBuffer* target, GstMeta*, GstBuffer*, GQuark type, gpointer)
{
    // A copy of the whole frame keeps the rows where they were.
    if (GST_META_TRANSFORM_IS_COPY(type))
        markBottomUp(target);
    return TRUE;
}

const GstMetaInfo* bottomUpInfo()
{
    static const GstMetaInfo* info
        = gst_meta_register(bottomUpApi(), "ZelcamBottomUpMeta", sizeof(GstMeta), initMeta, nullptr, copyMeta);
    return info;
}

} // namespace

// The buffer must be writable, as for any change to its metadata. Checking first keeps a buffer at
// one mark however often this is called.
void markBottomUp(GstBuffer* buffer)
{
    if (!isBottomUp(buffer))
        gst_buffer_add_meta(buffer, bottomUpInfo(), nullptr);
}

bool isBottomUp(GstBuffer* buffer) { return gst_buffer_get_meta(buffer, bottomUpApi()) != nullptr; }

} // namespace zelcam::dshow

// --- The element ---------------------------------------------------------------------

G_BEGIN_DECLS
#define GST_TYPE_DSHOW_GRABBER (gst_dshow_grabber_get_type())
G_DECLARE_FINAL_TYPE(GstDshowGrabber, gst_dshow_grabber, GST, DSHOW_GRABBER, GstBaseTransform)
G_END_DECLS

struct _GstDshowGrabber {
    GstBaseTransform parent;
    // A pointer because GObject allocates the instance as zeroed memory and runs no C++
    // constructor, which the mutex needs; init creates the state and finalize deletes it.
    zelcam::dshow::GrabberState* state;
};

G_DEFINE_TYPE(GstDshowGrabber, gst_dshow_grabber, GST_TYPE_BASE_TRANSFORM)

static GstStaticPadTemplate grabber_sink = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
static GstStaticPadTemplate grabber_src = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

static gboolean gst_dshow_grabber_set_caps(GstBaseTransform* base, GstCaps* incaps, GstCaps*)
{
    auto& state = *GST_DSHOW_GRABBER(base)->state;
    AM_MEDIA_TYPE type {};
    const bool known = !gst_caps_is_empty(incaps) && !gst_caps_is_any(incaps)
        && zelcam::dshow::mediaTypeFromStructure(gst_caps_get_structure(incaps, 0), type);
    GstVideoInfo info;
    const bool video = gst_video_info_from_caps(&info, incaps);
    std::lock_guard lock(state.mutex);
    // The old format block is freed first. The new type's block then belongs to state, so type
    // must not be freed here.
    FreeMediaType(state.connected);
    state.connected = type;
    state.negotiated = known;
    state.bottomUp = video && zelcam::dshow::isRgb(GST_VIDEO_INFO_FORMAT(&info));
    if (video) {
        state.info = info;
        // For RGB the size is stride times height: 640 by 480 BGR has a stride of 1920, which
        // gives 921600 bytes. With an 8-bit palette it is 307200, where the info's own size would
        // count the palette too. Other formats take the info's total over all planes.
        state.imageSize = state.bottomUp
            ? static_cast<ULONG>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)) * static_cast<ULONG>(GST_VIDEO_INFO_HEIGHT(&info))
            : static_cast<ULONG>(GST_VIDEO_INFO_SIZE(&info));
    } else {
        gst_video_info_init(&state.info);
        state.imageSize = 0;
    }
    return TRUE;
}

// The settings are copied under the lock and the callback then runs on the copies. Its extra
// reference keeps it, and the reader borrowed from it, alive if SetCallback replaces it meanwhile.
// In passthrough the base class still calls this, but the buffer may then be shared.
static GstFlowReturn gst_dshow_grabber_transform_ip(GstBaseTransform* base, GstBuffer* buffer)
{
    auto& state = *GST_DSHOW_GRABBER(base)->state;
    ISampleGrabberCB* callback = nullptr;
    ISampleGrabberReaderCB* reader = nullptr;
    LONG which = 1;
    bool keep = false, bottomUp = false;
    GstVideoInfo info;
    ULONG imageSize = 0;
    {
        std::lock_guard lock(state.mutex);
        // With one-shot on, the first frame after a start passes and the second ends the stream.
        // As shotTaken is set with one-shot off too, switching it on in mid-stream ends the stream
        // at the next frame.
        if (state.oneShot && state.shotTaken)
            return GST_FLOW_EOS;
        state.shotTaken = true;
        callback = state.callback;
        if (callback)
            callback->AddRef();
        reader = state.reader;
        which = state.which;
        keep = state.keepLast;
        bottomUp = state.bottomUp;
        info = state.info;
        imageSize = state.imageSize;
    }
    // A callback that may change the frame needs it writable; one set just
    // now may meet a frame the element let pass for a reader: it misses it.
    if (callback && !reader && !gst_buffer_is_writable(buffer)) {
        callback->Release();
        callback = nullptr;
    }
    if (callback) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, reader ? GST_MAP_READ : GST_MAP_READWRITE)) {
            // The callback is told the picture's size without what follows it: 308224 mapped bytes
            // with an imageSize of 307200 are reported as 307200. A buffer shorter than imageSize
            // is reported at its own size and not turned, since flipRows would run past its end.
            const ULONG length = imageSize && imageSize <= map.size ? imageSize : static_cast<ULONG>(map.size);
            const bool turn = bottomUp && imageSize && imageSize <= map.size;
            const bool readerTurns = turn && reader;
            if (turn && !readerTurns)
                zelcam::dshow::flipRows(map.data, info);
            // Timestamps count within the segment, while the callback is given the position in the
            // stream. A buffer without a timestamp, or one outside the segment, is reported as 0.
            const GstClockTime pts = GST_BUFFER_PTS(buffer);
            const guint64 streamTime = GST_CLOCK_TIME_IS_VALID(pts)
                ? gst_segment_to_stream_time(&base->segment, GST_FORMAT_TIME, pts)
                : GST_CLOCK_TIME_NONE;
            const double seconds = GST_CLOCK_TIME_IS_VALID(streamTime) ? static_cast<double>(streamTime) / GST_SECOND : 0.0;
            if (readerTurns) {
                reader->TopDownBufferCB(seconds, map.data, static_cast<LONG>(length),
                    GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
            } else if (which == 1) {
                callback->BufferCB(seconds, map.data, static_cast<LONG>(length));
            } else {
                // From nanoseconds to units of 100: a stream time of 1 second gives 10000000, and
                // a duration of 40 milliseconds adds 400000.
                const REFERENCE_TIME start = GST_CLOCK_TIME_IS_VALID(streamTime) ? static_cast<REFERENCE_TIME>(streamTime / 100) : 0;
                const REFERENCE_TIME end = GST_BUFFER_DURATION_IS_VALID(buffer)
                    ? start + static_cast<REFERENCE_TIME>(GST_BUFFER_DURATION(buffer) / 100)
                    : start;
                zelcam::dshow::FrameSample sample(map.data, static_cast<LONG>(length), start, end);
                callback->SampleCB(seconds, &sample);
            }
            // The renderer right behind paints bottom-up rows as they are.
            if (turn && !readerTurns && !state.renderedNext)
                zelcam::dshow::flipRows(map.data, info);
            gst_buffer_unmap(buffer, &map);
            // With the renderer next the second flip is saved and the mark records it; without the
            // mark GetCurrentBuffer would turn the frame once more. It must be set before the
            // frame is kept below, since that extra reference makes the buffer unwritable.
            if (turn && !readerTurns && state.renderedNext)
                zelcam::dshow::markBottomUp(buffer);
        }
        callback->Release();
    }
    // This comes after the callback, so the kept frame has its changes. It is a reference and not
    // a copy: from here on the buffer is shared, and an element downstream must copy it before
    // writing.
    if (keep) {
        std::lock_guard lock(state.mutex);
        gst_buffer_replace(&state.last, buffer);
    }
    return GST_FLOW_OK;
}

// Gives the next run a fresh shot. The last frame is not dropped, so GetCurrentBuffer still
// answers after a stop.
static gboolean gst_dshow_grabber_stop(GstBaseTransform* base)
{
    auto& state = *GST_DSHOW_GRABBER(base)->state;
    std::lock_guard lock(state.mutex);
    state.shotTaken = false;
    return TRUE;
}

static void gst_dshow_grabber_finalize(GObject* object)
{
    auto* state = GST_DSHOW_GRABBER(object)->state;
    if (state->callback)
        state->callback->Release();
    gst_buffer_replace(&state->last, nullptr);
    FreeMediaType(state->connected);
    delete state;
    G_OBJECT_CLASS(gst_dshow_grabber_parent_class)->finalize(object);
}

static void gst_dshow_grabber_class_init(GstDshowGrabberClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = gst_dshow_grabber_finalize;
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &grabber_sink);
    gst_element_class_add_static_pad_template(element_class, &grabber_src);
    gst_element_class_set_static_metadata(element_class, "Sample grabber", "Filter/Video",
        "Hands each frame to a callback on the streaming thread", "zelcam");
    GstBaseTransformClass* base_class = GST_BASE_TRANSFORM_CLASS(klass);
    base_class->set_caps = gst_dshow_grabber_set_caps;
    base_class->transform_ip = gst_dshow_grabber_transform_ip;
    base_class->stop = gst_dshow_grabber_stop;
    // With equal caps on both sides the base class would otherwise switch passthrough on by
    // itself, and a callback that changes frames would meet shared ones. Init and SetCallback
    // decide it instead.
    base_class->passthrough_on_same_caps = FALSE;
    GST_DEBUG_CATEGORY_INIT(dshow_grabber_debug, "dshowgrabber", 0, "sample grabber");
}

static void gst_dshow_grabber_init(GstDshowGrabber* self)
{
    self->state = new zelcam::dshow::GrabberState;
    gst_video_info_init(&self->state->info);
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
    // Until a callback that may change frames comes.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

// --- The filter ----------------------------------------------------------------------

namespace zelcam::dshow {
namespace {

// A bin with two elements: a capsfilter, which holds the type asked for in SetMediaType, and the
// grabber behind it. The bin owns both, so accept_ and grabber_ are plain pointers that stay valid
// as long as it does.
class SampleGrabber final : public Filter, public ISampleGrabber {
public:
    SampleGrabber()
        : Filter(CLSID_SampleGrabber, u"SampleGrabber", gst_bin_new(nullptr))
    {
        accept_ = makeElement("capsfilter", "accept");
        grabber_ = GST_ELEMENT(g_object_new(GST_TYPE_DSHOW_GRABBER, "name", "grabber", nullptr));
        gst_bin_add_many(GST_BIN(element()), accept_, grabber_, nullptr);
        gst_element_link(accept_, grabber_);
        GstPad* in = gst_element_get_static_pad(accept_, "sink");
        GstPad* out = gst_element_get_static_pad(grabber_, "src");
        addPin(u"Input", PINDIR_INPUT, GUID_NULL, ghost("sink", in, GST_PAD_SINK));
        addPin(u"Output", PINDIR_OUTPUT, GUID_NULL, ghost("src", out, GST_PAD_SRC));
        gst_object_unref(in);
        gst_object_unref(out);
    }

    // IUnknown, through the filter
    HRESULT QueryInterface(REFIID iid, void** object) override { return Filter::QueryInterface(iid, object); }
    // Both bases bring an IUnknown. These overrides serve the two, so there is one count whichever
    // interface the caller holds.
    ULONG AddRef() override { return Filter::AddRef(); }
    ULONG Release() override { return Filter::Release(); }

    // FilterGraph sets the peers before it calls this, so peer() is valid here; in disconnected it
    // is already cleared and must not be used.
    void connected(Pin& pin) override
    {
        if (pin.direction() == PINDIR_OUTPUT)
            state().renderedNext = dynamic_cast<VideoRenderer*>(&pin.peer()->filter()) != nullptr;
    }
    void disconnected(Pin& pin) override
    {
        if (pin.direction() == PINDIR_OUTPUT)
            state().renderedNext = false;
    }

    HRESULT SetOneShot(BOOL oneShot) override
    {
        std::lock_guard lock(state().mutex);
        state().oneShot = oneShot != FALSE;
        return S_OK;
    }

    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override
    {
        if (!type)
            return E_POINTER;
        for (auto& pin : pins()) {
            if (pin->isConnected())
                return VFW_E_ALREADY_CONNECTED;
        }
        AM_MEDIA_TYPE wanted = *type;
        wanted.pbFormat = nullptr; // only major type, subtype and format type count
        wanted.cbFormat = 0;
        GstCaps* caps = capsFromMediaType(wanted);
        // A type GStreamer cannot carry is kept as one nothing fits.
        g_object_set(accept_, "caps", caps ? caps : gst_caps_new_empty(), nullptr);
        if (caps)
            gst_caps_unref(caps);
        if (type->majortype == MEDIATYPE_Video)
            for (auto& pin : pins())
                pin->setMajorType(MEDIATYPE_Video);
        return S_OK;
    }

    // The type comes from the caps that reached set_caps, not from the pin connection, so there is
    // none until a format has come through. The caller gets a copy and must free its format block.
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override
    {
        if (!type)
            return E_POINTER;
        std::lock_guard lock(state().mutex);
        if (!state().negotiated) {
            *type = AM_MEDIA_TYPE {};
            return VFW_E_NOT_CONNECTED;
        }
        return CopyMediaType(type, &state().connected);
    }

    HRESULT SetBufferSamples(BOOL buffer) override
    {
        std::lock_guard lock(state().mutex);
        state().keepLast = buffer != FALSE;
        if (!state().keepLast)
            gst_buffer_replace(&state().last, nullptr);
        return S_OK;
    }

    // Meant for two calls: with a null buffer it stores the needed size in size, and the second
    // call, with that size, gets the bytes. The lock is held during the copy, so a frame arriving
    // then waits in transform_ip.
    HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) override
    {
        if (!size)
            return E_POINTER;
        std::lock_guard lock(state().mutex);
        if (!state().last)
            return VFW_E_WRONG_STATE;
        GstMapInfo map;
        if (!gst_buffer_map(state().last, &map, GST_MAP_READ))
            return E_FAIL;
        // A kept RGB frame is top-down unless it is marked, and the caller gets it bottom-up. A
        // marked frame already lies that way and is copied straight.
        const bool turn = state().bottomUp && state().imageSize && state().imageSize <= map.size
            && !isBottomUp(state().last);
        const size_t needed = state().imageSize && state().imageSize <= map.size ? state().imageSize : map.size;
        HRESULT hr = S_OK;
        if (!buffer) {
            *size = static_cast<LONG>(needed);
        } else if (*size < 0 || static_cast<size_t>(*size) < needed) {
            hr = E_OUTOFMEMORY;
        } else {
            auto* target = reinterpret_cast<uint8_t*>(buffer);
            if (turn) {
                const size_t stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&state().info, 0));
                const int height = GST_VIDEO_INFO_HEIGHT(&state().info);
                // With 480 rows, target row 0 comes from source row 479. Whenever turn holds,
                // needed is stride times height, so the rows fill just the bytes checked above.
                for (int y = 0; y < height; ++y)
                    std::memcpy(target + static_cast<size_t>(y) * stride,
                        map.data + static_cast<size_t>(height - 1 - y) * stride, stride);
            } else {
                std::memcpy(target, map.data, needed);
            }
            *size = static_cast<LONG>(needed);
        }
        gst_buffer_unmap(state().last, &map);
        return hr;
    }

    HRESULT GetCurrentSample(IMediaSample** sample) override
    {
        if (sample)
            *sample = nullptr;
        return E_NOTIMPL;
    }

    // The new callback gets its reference before the old one loses its own, so setting the same
    // one again works. A null callback removes the hook, and which is then not checked.
    HRESULT SetCallback(ISampleGrabberCB* callback, LONG which) override
    {
        if (callback && which != 0 && which != 1)
            return E_INVALIDARG;
        if (callback)
            callback->AddRef();
        // A reader keeps the reference the callback holds for it.
        ISampleGrabberReaderCB* reader = nullptr;
        if (callback && which == 1
            && SUCCEEDED(callback->QueryInterface(IID_ISampleGrabberReaderCB, reinterpret_cast<void**>(&reader)))
            && reader)
            reader->Release();
        // Released after the lock is gone: the last Release may run the client's code, which may
        // call back into the grabber.
        ISampleGrabberCB* old = nullptr;
        {
            // Callback, reader and which change together, so no frame meets a new callback with
            // the old one's reader.
            std::lock_guard lock(state().mutex);
            old = state().callback;
            state().callback = callback;
            state().reader = reader;
            state().which = which;
        }
        // Frames nobody changes pass as they are, shared with other
        // branches, without a copy.
        gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(grabber_), !callback || reader);
        // A call running now holds its own reference.
        if (old)
            old->Release();
        return S_OK;
    }

protected:
    HRESULT queryFilterInterface(REFIID iid, void** object) override
    {
        if (iid == IID_ISampleGrabber) {
            *object = static_cast<ISampleGrabber*>(this);
            Filter::AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    GrabberState& state() const { return *GST_DSHOW_GRABBER(grabber_)->state; }

    GstElement* accept_;
    GstElement* grabber_;
};

} // namespace

Filter* createSampleGrabber() { return new SampleGrabber; }

} // namespace zelcam::dshow
