/*
 * Makes the cameras known to GStreamer: a device stands for one camera id and creates a zelcamsrc
 * set to it, and a provider lists the devices and reports changes. start does one refresh itself
 * and then leaves a thread to repeat it about once a second until stop. A refresh compares the
 * device manager's list with the Poller's map, so the map must match what has been announced.
 * probe builds a separate list and leaves that map alone. Caps are cached by camera id and shared
 * by both paths, because getting them means opening the camera.
 */
#include "driver/gst/device_provider.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/gst/caps.h"
#include "driver/gst/zelcamsrc.h"
#include "platform/usbcamd/stream_class.h"

namespace {

constexpr auto kPollInterval = std::chrono::seconds(1);

// Caps of a camera need the driver running on it; a camera's ranges do not
// change while it stays attached, so each id is asked once.
std::mutex gCapsMutex;
std::map<std::string, GstCaps*> gCapsById;

// Returns a reference the caller must release, or null when the camera cannot be opened; that
// failure is not stored, so a later call tries again. The lock is not held while the camera is
// open, so two threads may both fetch caps for one id. The first to store them wins, and the other
// drops its own and uses the stored ones.
GstCaps* capsFor(const std::string& deviceId)
{
    {
        std::lock_guard lock(gCapsMutex);
        if (auto it = gCapsById.find(deviceId); it != gCapsById.end())
            return gst_caps_ref(it->second);
    }
    auto camera = zelcam::usbcamd::DeviceManager::open(deviceId);
    if (!camera)
        return nullptr;
    GstCaps* caps = zelcam::gst::capsForCamera(*camera);
    std::lock_guard lock(gCapsMutex);
    auto [it, added] = gCapsById.emplace(deviceId, caps);
    if (!added)
        gst_caps_unref(caps);
    return gst_caps_ref(it->second);
}

// Dropping the entry makes capsFor ask again if the id returns. Devices still holding the caps
// keep them through their own references.
void forgetCaps(const std::string& deviceId)
{
    std::lock_guard lock(gCapsMutex);
    if (auto it = gCapsById.find(deviceId); it != gCapsById.end()) {
        gst_caps_unref(it->second);
        gCapsById.erase(it);
    }
}

// mutex guards stop and devices. The map owns one reference to each device, apart from the one the
// base class holds.
struct Poller {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::map<std::string, GstDevice*> devices; // what the provider has announced
};

} // namespace

// --- The device ---------------------------------------------------------------

struct _GstZelcamDevice {
    GstDevice parent;
    gchar* deviceId;
};

G_DEFINE_TYPE(GstZelcamDevice, gst_zelcam_device, GST_TYPE_DEVICE)

enum { PROP_DEVICE_0, PROP_DEVICE_ID };

static GstElement* gst_zelcam_device_create_element(GstDevice* device, const gchar* name)
{
    GstElement* element = gst_element_factory_make("zelcamsrc", name);
    if (element)
        g_object_set(element, "device", GST_ZELCAM_DEVICE(device)->deviceId, nullptr);
    return element;
}

static gboolean gst_zelcam_device_reconfigure_element(GstDevice* device, GstElement* element)
{
    g_object_set(element, "device", GST_ZELCAM_DEVICE(device)->deviceId, nullptr);
    return TRUE;
}

static void gst_zelcam_device_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    GstZelcamDevice* self = GST_ZELCAM_DEVICE(object);
    if (id == PROP_DEVICE_ID) {
        g_free(self->deviceId);
        self->deviceId = g_value_dup_string(value);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

static void gst_zelcam_device_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    if (id == PROP_DEVICE_ID)
        g_value_set_string(value, GST_ZELCAM_DEVICE(object)->deviceId);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void gst_zelcam_device_finalize(GObject* object)
{
    g_free(GST_ZELCAM_DEVICE(object)->deviceId);
    G_OBJECT_CLASS(gst_zelcam_device_parent_class)->finalize(object);
}

static void gst_zelcam_device_class_init(GstZelcamDeviceClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstDeviceClass* device_class = GST_DEVICE_CLASS(klass);
    object_class->set_property = gst_zelcam_device_set_property;
    object_class->get_property = gst_zelcam_device_get_property;
    object_class->finalize = gst_zelcam_device_finalize;
    device_class->create_element = gst_zelcam_device_create_element;
    device_class->reconfigure_element = gst_zelcam_device_reconfigure_element;
    g_object_class_install_property(object_class, PROP_DEVICE_ID,
        g_param_spec_string("device-id", "Device id", "Camera id of the device manager", nullptr,
            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY | G_PARAM_STATIC_STRINGS)));
}

static void gst_zelcam_device_init(GstZelcamDevice*) { }

namespace {

// The result carries a floating reference, which the caller has to sink or hand on. The object
// keeps its own hold on caps and a copy of props, so both are released here.
GstDevice* makeDevice(const zelcam::usbcamd::DeviceEntry& entry)
{
    GstCaps* caps = capsFor(entry.deviceId);
    if (!caps)
        return nullptr;
    // rfind from position 0 matches only at the start: sim:1 is simulated, usb-sim:1 is not.
    GstStructure* props = gst_structure_new("zelcam-device-properties", "device.id", G_TYPE_STRING,
        entry.deviceId.c_str(), "device.api", G_TYPE_STRING, "zelcam", "device.class", G_TYPE_STRING,
        entry.deviceId.rfind("sim:", 0) == 0 ? "simulated" : "usb", nullptr);
    GstDevice* device
        = GST_DEVICE(g_object_new(GST_TYPE_ZELCAM_DEVICE, "device-id", entry.deviceId.c_str(), "display-name",
            entry.friendlyName.c_str(), "device-class", "Video/Source", "caps", caps, "properties", props, nullptr));
    gst_caps_unref(caps);
    gst_structure_free(props);
    return device;
}

} // namespace

// --- The provider ---------------------------------------------------------------

struct _GstZelcamDeviceProvider {
    GstDeviceProvider parent;
    Poller* poller;
};

G_DEFINE_TYPE(GstZelcamDeviceProvider, gst_zelcam_device_provider, GST_TYPE_DEVICE_PROVIDER)

static GList* gst_zelcam_device_provider_probe(GstDeviceProvider*)
{
    zelcam::gst::ensureDriverReady();
    GList* list = nullptr;
    for (const auto& entry : zelcam::usbcamd::DeviceManager::listDevices()) {
        if (GstDevice* device = makeDevice(entry))
            list = g_list_append(list, gst_object_ref_sink(device));
    }
    return list;
}

// Compares the cameras attached now with those announced and tells the
// monitor about the difference.
static void refreshDevices(GstZelcamDeviceProvider* self)
{
    Poller& poller = *self->poller;
    std::map<std::string, zelcam::usbcamd::DeviceEntry> present;
    for (auto& entry : zelcam::usbcamd::DeviceManager::listDevices())
        present.emplace(entry.deviceId, entry);

    // Differences are gathered under the lock and handled after it is released: the arrival loop
    // takes the same lock again, and opening a camera or notifying the monitor should not happen
    // while holding it.
    std::vector<GstDevice*> gone;
    std::vector<zelcam::usbcamd::DeviceEntry> arrived;
    {
        std::lock_guard lock(poller.mutex);
        for (auto it = poller.devices.begin(); it != poller.devices.end();) {
            if (!present.count(it->first)) {
                // The map's reference moves to gone and is released after the removal is reported.
                gone.push_back(it->second);
                it = poller.devices.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [id, entry] : present) {
            if (!poller.devices.count(id))
                arrived.push_back(entry);
        }
    }
    for (GstDevice* device : gone) {
        gchar* id = nullptr;
        g_object_get(device, "device-id", &id, nullptr);
        if (id)
            forgetCaps(id);
        g_free(id);
        gst_device_provider_device_remove(GST_DEVICE_PROVIDER(self), device);
        gst_object_unref(device);
    }
    for (const auto& entry : arrived) {
        GstDevice* device = makeDevice(entry);
        if (!device)
            continue; // cannot be opened now; tried again at the next poll
        {
            std::lock_guard lock(poller.mutex);
            // gst_object_ref adds the map's reference and leaves the floating one in place for
            // device_add to take over.
            poller.devices.emplace(entry.deviceId, GST_DEVICE(gst_object_ref(device)));
        }
        gst_device_provider_device_add(GST_DEVICE_PROVIDER(self), device);
    }
}

static gboolean gst_zelcam_device_provider_start(GstDeviceProvider* provider)
{
    GstZelcamDeviceProvider* self = GST_ZELCAM_DEVICE_PROVIDER(provider);
    zelcam::gst::ensureDriverReady();
    Poller& poller = *self->poller;
    {
        std::lock_guard lock(poller.mutex);
        // A flag left set by an earlier stop would end the new thread at its first check.
        poller.stop = false;
    }
    // The first list is there when start returns, as a monitor expects.
    refreshDevices(self);
    poller.thread = std::thread([self] {
        Poller& p = *self->poller;
        std::unique_lock lock(p.mutex);
        // wait_for gives false when the interval runs out and true once stop is set. The lock is
        // let go around the refresh because refreshDevices locks the same mutex, which one thread
        // cannot take twice.
        while (!p.wake.wait_for(lock, kPollInterval, [&] { return p.stop; })) {
            lock.unlock();
            refreshDevices(self);
            lock.lock();
        }
    });
    return TRUE;
}

static void gst_zelcam_device_provider_stop(GstDeviceProvider* provider)
{
    GstZelcamDeviceProvider* self = GST_ZELCAM_DEVICE_PROVIDER(provider);
    Poller& poller = *self->poller;
    {
        std::lock_guard lock(poller.mutex);
        // Setting the flag under the lock keeps the thread from testing it and then falling asleep
        // past the notification. The lock must be free again before the join, as the thread needs
        // it to wake and leave.
        poller.stop = true;
    }
    poller.wake.notify_all();
    if (poller.thread.joinable())
        poller.thread.join();
    std::lock_guard lock(poller.mutex);
    // The base class drops its own list when the last monitor stops.
    for (auto& [id, device] : poller.devices)
        gst_object_unref(device);
    // With the map empty, the next start announces the attached cameras anew, while gCapsById
    // stays filled and spares reopening those already asked.
    poller.devices.clear();
}

static void gst_zelcam_device_provider_finalize(GObject* object)
{
    GstZelcamDeviceProvider* self = GST_ZELCAM_DEVICE_PROVIDER(object);
    // stop must have joined the thread by now: destroying a std::thread that is still joinable
    // ends the program.
    delete self->poller;
    G_OBJECT_CLASS(gst_zelcam_device_provider_parent_class)->finalize(object);
}

static void gst_zelcam_device_provider_class_init(GstZelcamDeviceProviderClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstDeviceProviderClass* provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
    object_class->finalize = gst_zelcam_device_provider_finalize;
    provider_class->probe = gst_zelcam_device_provider_probe;
    provider_class->start = gst_zelcam_device_provider_start;
    provider_class->stop = gst_zelcam_device_provider_stop;
    gst_device_provider_class_set_static_metadata(provider_class, "ZelCam camera provider", "Source/Video",
        "Lists the zelcam cameras and reports those that come and go", "zelcam");
}

// GObject supplies zeroed memory and runs no C++ constructors, so the Poller's mutex, thread and
// map are built separately with new; finalize deletes them.
static void gst_zelcam_device_provider_init(GstZelcamDeviceProvider* self) { self->poller = new Poller; }
