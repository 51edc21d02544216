#pragma once
// The client side of the stream class: what a media element or a test uses
// to reach a camera through its driver. The device manager opens each camera
// once per process and runs the driver through its life: registration,
// device initialisation, stream information, negotiation, streaming,
// power changes and removal. Device requests reach the driver one at a time;
// frames are converted on a streaming thread of the stream.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/ntstatus.h"
#include "platform/ks/ks.h"
#include "platform/ks/strmini.h"
#include "platform/ks/usbcamd.h"
#include "platform/usbcamd/transport.h"
#include "platform/usbcamd/usbcamd.h"

namespace zelcam::usbcamd {

// The driver's entry point, as the system would call it once at load.
using DriverEntryFunction = NTSTATUS (*)(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath);
// Names the driver that serves every camera of this process. Set once,
// before the first camera is opened.
void setDriverEntry(DriverEntryFunction entry);

struct StreamDescription {
    HW_STREAM_INFORMATION information {};
    std::vector<const KSDATARANGE*> formats; // the driver's own records
};

struct FrameCounters {
    int64_t pictureNumber = 0; // frames that reached a client
    int64_t dropCount = 0;     // frames lost: no buffer waiting, or dropped by the driver
    int64_t unbufferedCount = 0; // of dropCount: frames that found no buffer waiting
    uint32_t averageFrameSize = 0;
};

// A client buffer queued for a frame to come, as a read request the client
// keeps outstanding. Several may wait at once; frames fill them in the order
// they were queued. The owner keeps it in place until it has completed or
// been withdrawn.
struct FrameRead {
    void* buffer = nullptr;
    ULONG size = 0;
    // Set when the read completes: the bytes the driver filled, the status
    // (STATUS_PENDING while waiting) and when the frame was finished.
    ULONG bytes = 0;
    NTSTATUS status = STATUS_PENDING;
    std::chrono::steady_clock::time_point completedAt;

private:
    friend class Stream;
    bool taken = false; // the streaming thread is converting into it
};

class Camera;

class Stream {
public:
    ~Stream(); // stops the stream and closes it

    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    ULONG number() const { return number_; }

    // Stop, pause (bandwidth allocated) and run (frames flow).
    NTSTATUS setState(KSSTATE state);
    KSSTATE state() const;

    NTSTATUS proposeFormat(const void* format, ULONG size);
    NTSTATUS setFormat(const void* format, ULONG size);
    NTSTATUS getFormat(void* format, ULONG size, ULONG* actual);

    // The stream's properties (allocator framing, dropped frames), checked
    // against the declared items as device properties are.
    NTSTATUS streamProperty(const void* property, ULONG propertySize, void* data, ULONG dataSize, ULONG* actual);

    // Queues buffer for the next frame and waits until a frame has been
    // converted into it. STATUS_TIMEOUT when none came in time,
    // STATUS_DEVICE_NOT_CONNECTED once the camera is gone, STATUS_CANCELLED
    // when the stream stops.
    NTSTATUS readFrame(void* buffer, ULONG size, ULONG* bytes, std::chrono::milliseconds timeout);

    // The same in steps, for a client that keeps several buffers queued so
    // that no frame finds none while it is busy with the last one.
    // queueRead: STATUS_PENDING once queued, else the stream's failure (the
    // read then completes at once with it).
    NTSTATUS queueRead(FrameRead& read);
    // Waits until the read has completed: true. false when the time ran out
    // or interruptWaits() was called first; the read then stays queued.
    bool waitRead(FrameRead& read, std::chrono::milliseconds timeout);
    // Takes a read that has not completed out of the queue (true; its
    // status is then STATUS_CANCELLED), waiting while the streaming thread
    // is filling it. false when it had completed.
    bool withdrawRead(FrameRead& read);
    // Ends every waitRead() now waiting, as a client's flush does.
    void interruptWaits();

    FrameCounters counters() const;
    // Client buffers waiting for a frame.
    size_t pendingReads() const;
    ULONG rawFrameLength() const { return rawFrameLength_; }
    // The format in force (the one opened with or set later).
    std::vector<uint8_t> format() const;

private:
    friend class Camera;
    friend BOOLEAN setVideoFormatFromDriver(PVOID, PHW_STREAM_REQUEST_BLOCK);
    Stream(std::shared_ptr<Camera> camera, ULONG number);

    NTSTATUS sendControl(HW_STREAM_REQUEST_BLOCK& srb);
    NTSTATUS handleControl(HW_STREAM_REQUEST_BLOCK& srb);
    NTSTATUS changeState(KSSTATE target);
    NTSTATUS answerStreamProperty(const STREAM_PROPERTY_DESCRIPTOR& descriptor, ULONG* actual);
    void storeFormat(const KSDATAFORMAT* format);
    void startPump();
    void stopPump();
    void pump();
    void failReaders(NTSTATUS status);

    std::shared_ptr<Camera> camera_;
    const ULONG number_;
    HW_STREAM_OBJECT object_ {};
    PUSBCAMD_STREAM_CONTROL_HOOK hook_ = nullptr;
    bool open_ = false;
    std::atomic<KSSTATE> state_ { KSSTATE_STOP };
    std::vector<uint8_t> format_; // 8-byte aligned copy of the KSDATAFORMAT
    ULONG rawFrameLength_ = 0;
    std::vector<uint8_t> rawBuffer_;

    std::thread pumpThread_;
    std::atomic<bool> stopPump_ { false };

    mutable std::mutex frameMutex_;
    std::condition_variable frameDone_;
    std::deque<FrameRead*> pending_;
    uint64_t interrupts_ = 0;
    NTSTATUS streamError_ = STATUS_SUCCESS;
    FrameCounters counters_;
    uint64_t bytesDelivered_ = 0;
};

class Camera : public std::enable_shared_from_this<Camera> {
public:
    ~Camera();

    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const std::string& deviceId() const { return deviceId_; }
    const std::string& friendlyName() const { return friendlyName_; }
    bool isConnected() const { return connected_.load() && transport_->isConnected(); }
    // The driver's context record (for tests and diagnostics).
    PVOID deviceContext() const { return context_.get(); }

    const std::vector<StreamDescription>& streams() const { return streams_; }
    std::vector<KSPROPERTY_SET> devicePropertySets() const;

    NTSTATUS dataIntersection(ULONG streamNumber, const void* range, ULONG rangeSize, void* format,
        ULONG formatSize, ULONG* actual);
    // property: the KSPROPERTY header followed by the set's input fields.
    // data is written back only when the request succeeds (or, on
    // STATUS_BUFFER_OVERFLOW, only *actual tells the size needed).
    NTSTATUS deviceProperty(const void* property, ULONG propertySize, void* data, ULONG dataSize, ULONG* actual);
    NTSTATUS openStream(ULONG streamNumber, const void* format, ULONG formatSize, std::unique_ptr<Stream>& stream);
    // Power down (state saved) and up again (state restored), as a system
    // suspend and resume would.
    NTSTATUS changePowerState(DEVICE_POWER_STATE state);

private:
    friend class DeviceManager;
    friend class Stream;
    friend PVOID(::USBCAMD_AdapterReceivePacket)(PHW_STREAM_REQUEST_BLOCK, PUSBCAMD_DEVICE_DATA, PDEVICE_OBJECT*,
        BOOLEAN);
    friend ULONG(::USBCAMD_InitializeNewInterface)(PVOID, PVOID, ULONG, ULONG);
    friend NTSTATUS(::USBCAMD_ControlVendorCommand)(PVOID, UCHAR, USHORT, USHORT, PVOID, PULONG, BOOLEAN,
        PCOMMAND_COMPLETE_FUNCTION, PVOID);
    friend NTSTATUS(::USBCAMD_SelectAlternateInterface)(PVOID, PUSBD_INTERFACE_INFORMATION);
    friend BOOLEAN setVideoFormatFromDriver(PVOID, PHW_STREAM_REQUEST_BLOCK);
    friend NTSTATUS classPnpDispatch(DEVICE_OBJECT*, IRP*);

    explicit Camera(std::unique_ptr<Transport> transport);
    NTSTATUS start(); // initialisation through stream information
    void shutDown();

    NTSTATUS sendDevice(HW_STREAM_REQUEST_BLOCK& srb);
    void handleDevice(HW_STREAM_REQUEST_BLOCK* srb, PUSBCAMD_DEVICE_DATA table);
    NTSTATUS initializeDevice(HW_STREAM_REQUEST_BLOCK* srb, PUSBCAMD_DEVICE_DATA table);
    NTSTATUS validateProperty(const KSPROPERTY_SET* sets, ULONG count, const void* property, ULONG propertySize,
        ULONG dataSize, ULONG* setIndex, ULONG* actual) const;
    void markDisconnected();

    // The callbacks in force: version 2 once the driver has asked for it.
    bool useVersion2() const { return table2_ != nullptr; }

    std::unique_ptr<Transport> transport_;
    std::string deviceId_;
    std::string friendlyName_;
    std::atomic<bool> connected_ { true };

    struct AlignedFree {
        void operator()(void* p) const;
    };
    std::unique_ptr<uint8_t[], AlignedFree> context_;
    ULONG contextSize_ = 0;

    DEVICE_OBJECT busDevice_ {};
    DEVICE_OBJECT physicalDevice_ {};
    DEVICE_OBJECT classDevice_ {};

    PUSBCAMD_DEVICE_DATA table1_ = nullptr;
    const USBCAMD_DEVICE_DATA2* table2_ = nullptr;
    std::vector<uint8_t> interfaceInfo_; // the library's USBD_INTERFACE_INFORMATION
    std::vector<StreamDescription> streams_;
    const KSPROPERTY_SET* propertySets_ = nullptr;
    ULONG propertySetCount_ = 0;
    bool initialized_ = false;
    bool removed_ = false;

    std::recursive_mutex requestMutex_; // one device request at a time
    std::mutex busMutex_;               // one vendor request at a time
    Stream* openStreams_[2] = {};
};

class DeviceManager {
public:
    // Cameras of every registered transport provider.
    static std::vector<DeviceEntry> listDevices();
    // Opens the camera, or returns the instance already open in this process.
    static std::shared_ptr<Camera> open(const std::string& deviceId, NTSTATUS* status = nullptr);
};

} // namespace zelcam::usbcamd
