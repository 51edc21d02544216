// The file writer's sink: writes what reaches it into its file, moving to
// where a byte segment points (a multiplexer goes back to fill in its
// header). It opens its file, creating or emptying it, only when the first
// bytes arrive: a graph that runs with its capture branch held back leaves
// a file of that name as it was.
#include "platform/dshow/filter.h"

#include <gst/base/gstbasesink.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

G_BEGIN_DECLS
#define GST_TYPE_DSHOW_FILE_SINK (gst_dshow_file_sink_get_type())
G_DECLARE_FINAL_TYPE(GstDshowFileSink, gst_dshow_file_sink, GST, DSHOW_FILE_SINK, GstBaseSink)
G_END_DECLS

struct _GstDshowFileSink {
    // GObject casts between the instance and its parent by address, so the parent has to stay the
    // first member.
    GstBaseSink parent;
    gchar* location; // under the object lock
    // Streaming thread (and start and stop) only.
    FILE* file;
    // It is kept even while no file is open: a byte segment that comes before the first buffer is
    // remembered here, and openFile moves there.
    guint64 offset; // where the next bytes go
};

G_DEFINE_TYPE(GstDshowFileSink, gst_dshow_file_sink, GST_TYPE_BASE_SINK)

enum { PROP_0, PROP_LOCATION };

// Any caps are accepted, since the bytes are written without being looked at.
static GstStaticPadTemplate file_sink_template
    = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

static void gst_dshow_file_sink_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec)
{
    auto* self = GST_DSHOW_FILE_SINK(object);
    if (id != PROP_LOCATION) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    // openFile copies the name on the streaming thread, so the old string may be freed only under
    // the lock. A new name does not move a file that is already open; it counts from the next
    // openFile.
    GST_OBJECT_LOCK(self);
    g_free(self->location);
    self->location = g_value_dup_string(value);
    GST_OBJECT_UNLOCK(self);
}

static void gst_dshow_file_sink_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec)
{
    auto* self = GST_DSHOW_FILE_SINK(object);
    if (id != PROP_LOCATION) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    GST_OBJECT_LOCK(self);
    g_value_set_string(value, self->location);
    GST_OBJECT_UNLOCK(self);
}

// Brings the file to offset. Flushing first sends the buffered bytes to their old place and lets a
// failed write show here as false, with errno left for the caller's message.
static bool seekFile(GstDshowFileSink* self)
{
    return fflush(self->file) == 0 && fseeko(self->file, static_cast<off_t>(self->offset), SEEK_SET) == 0;
}

static bool openFile(GstDshowFileSink* self)
{
    // Working on a copy keeps the lock short: neither the wait for the disk nor the posting of an
    // error happens while it is held.
    GST_OBJECT_LOCK(self);
    gchar* location = g_strdup(self->location);
    GST_OBJECT_UNLOCK(self);
    if (!location || !*location) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No file name given for writing."), (nullptr));
        g_free(location);
        return false;
    }
    self->file = fopen(location, "wb");
    if (!self->file) {
        // Building and posting the message may change errno, so it is saved first.
        const int error = errno;
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE, ("Could not open file \"%s\" for writing.", location),
            ("%s", g_strerror(error)));
        g_free(location);
        return false;
    }
    g_free(location);
    // A new file starts at 0, so only another offset needs a move. With a segment start of 512
    // before the first buffer, the first byte lands at 512 and the gap before it reads as zeros
    // until it is filled.
    if (self->offset && !seekFile(self)) {
        GST_ELEMENT_ERROR(self, RESOURCE, SEEK, (nullptr), ("%s", g_strerror(errno)));
        return false;
    }
    return true;
}

// Resets the state for a new run without touching the disk. A missing or unusable name is
// therefore reported by the first render, not here.
static gboolean gst_dshow_file_sink_start(GstBaseSink* base)
{
    auto* self = GST_DSHOW_FILE_SINK(base);
    self->file = nullptr;
    self->offset = 0;
    return TRUE;
}

static gboolean gst_dshow_file_sink_stop(GstBaseSink* base)
{
    auto* self = GST_DSHOW_FILE_SINK(base);
    if (!self->file)
        return TRUE;
    // Closing writes out what stdio still buffers, so a write error can appear as late as this.
    // The pointer is invalid afterwards even on failure; clearing it keeps finalize from closing
    // the file twice.
    const bool closed = fclose(self->file) == 0;
    self->file = nullptr;
    if (!closed) {
        GST_ELEMENT_ERROR(self, RESOURCE, CLOSE, (nullptr), ("%s", g_strerror(errno)));
        return FALSE;
    }
    return TRUE;
}

// The handler owns the event: a path that fails must unref it, while the others pass it on to the
// base class, which takes it over.
static gboolean gst_dshow_file_sink_event(GstBaseSink* base, GstEvent* event)
{
    auto* self = GST_DSHOW_FILE_SINK(base);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_SEGMENT: {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        // Segments in other formats, such as time, say nothing about a place in the file and leave
        // offset alone. For a byte segment starting at 40 after 1000 written bytes, an 8-byte
        // buffer replaces bytes 40 to 47 and offset becomes 48.
        if (segment->format == GST_FORMAT_BYTES) {
            self->offset = segment->start;
            if (self->file && !seekFile(self)) {
                GST_ELEMENT_ERROR(self, RESOURCE, SEEK, (nullptr), ("%s", g_strerror(errno)));
                gst_event_unref(event);
                return FALSE;
            }
        }
        break;
    }
    case GST_EVENT_EOS:
        // Flushed before the base class handles the end of stream, so that a failed write is
        // reported instead of a normal end.
        if (self->file && fflush(self->file) != 0) {
            GST_ELEMENT_ERROR(self, RESOURCE, WRITE, (nullptr), ("%s", g_strerror(errno)));
            gst_event_unref(event);
            return FALSE;
        }
        break;
    default:
        break;
    }
    return GST_BASE_SINK_CLASS(gst_dshow_file_sink_parent_class)->event(base, event);
}

// Opens the file on the first buffer of a run, even an empty one, and appends at the current
// position; the event handler has already made any move.
static GstFlowReturn gst_dshow_file_sink_render(GstBaseSink* base, GstBuffer* buffer)
{
    auto* self = GST_DSHOW_FILE_SINK(base);
    if (!self->file && !openFile(self))
        return GST_FLOW_ERROR;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_FLOW_ERROR;
    // An empty buffer counts as wholly written. A full count means only that stdio took the bytes;
    // a disk error may surface in a later write, seek, flush or close.
    const size_t written = map.size ? fwrite(map.data, 1, map.size, self->file) : 0;
    const bool whole = written == map.size;
    gst_buffer_unmap(buffer, &map);
    // Only accepted bytes count: if 1000 of 4096 went in, offset grows by 1000.
    self->offset += written;
    if (!whole) {
        const int error = errno;
        // A full disk gets its own error code, so the application can tell it from other write
        // failures.
        if (error == ENOSPC)
            GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, (nullptr), (nullptr));
        else
            GST_ELEMENT_ERROR(self, RESOURCE, WRITE, (nullptr), ("%s", g_strerror(error)));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

static gboolean gst_dshow_file_sink_query(GstBaseSink* base, GstQuery* query)
{
    auto* self = GST_DSHOW_FILE_SINK(base);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_POSITION: {
        GstFormat format;
        gst_query_parse_position(query, &format, nullptr);
        if (format != GST_FORMAT_BYTES && format != GST_FORMAT_DEFAULT)
            return FALSE;
        gst_query_set_position(query, GST_FORMAT_BYTES, static_cast<gint64>(self->offset));
        return TRUE;
    }
    case GST_QUERY_FORMATS:
        gst_query_set_formats(query, 2, GST_FORMAT_DEFAULT, GST_FORMAT_BYTES);
        return TRUE;
    // Tells upstream that byte positions can be revisited, from 0 to an open end (-1). A
    // multiplexer asks this before it relies on going back to its header.
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        gst_query_set_seeking(query, format, format == GST_FORMAT_BYTES || format == GST_FORMAT_DEFAULT, 0, -1);
        return TRUE;
    }
    default:
        return GST_BASE_SINK_CLASS(gst_dshow_file_sink_parent_class)->query(base, query);
    }
}

static void gst_dshow_file_sink_finalize(GObject* object)
{
    auto* self = GST_DSHOW_FILE_SINK(object);
    // Covers a sink destroyed without stop; after a stop the pointer is null.
    if (self->file)
        fclose(self->file);
    g_free(self->location);
    // The parent's finalize comes last because it ends the life of the instance.
    G_OBJECT_CLASS(gst_dshow_file_sink_parent_class)->finalize(object);
}

static void gst_dshow_file_sink_class_init(GstDshowFileSinkClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = gst_dshow_file_sink_set_property;
    object_class->get_property = gst_dshow_file_sink_get_property;
    object_class->finalize = gst_dshow_file_sink_finalize;
    g_object_class_install_property(object_class, PROP_LOCATION,
        g_param_spec_string("location", "File location", "The file to write", nullptr,
            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &file_sink_template);
    gst_element_class_set_static_metadata(element_class, "File writer sink", "Sink/File",
        "Writes a stream into a file that it opens with the first bytes", "zelcam");
    GstBaseSinkClass* sink_class = GST_BASE_SINK_CLASS(klass);
    sink_class->start = gst_dshow_file_sink_start;
    sink_class->stop = gst_dshow_file_sink_stop;
    sink_class->event = gst_dshow_file_sink_event;
    sink_class->render = gst_dshow_file_sink_render;
    sink_class->query = gst_dshow_file_sink_query;
}

static void gst_dshow_file_sink_init(GstDshowFileSink* self)
{
    self->location = nullptr;
    self->file = nullptr;
    self->offset = 0;
    // Buffers are written as they arrive instead of waiting for their timestamps on the clock.
    gst_base_sink_set_sync(GST_BASE_SINK(self), FALSE);
    // A held capture branch never prerolls the writer.
    gst_base_sink_set_async_enabled(GST_BASE_SINK(self), FALSE);
}

namespace zelcam::dshow {

GstElement* makeFileSink(const char* name)
{
    // The reference returned is floating; the bin that the element is added to takes it over.
    return GST_ELEMENT(g_object_new(GST_TYPE_DSHOW_FILE_SINK, "name", name, nullptr));
}

} // namespace zelcam::dshow
