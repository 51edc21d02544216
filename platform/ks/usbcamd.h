/*
 * Defines the binary contract between a camera minidriver and the class library, as types and
 * constants with no executable code. Calls run both ways: the library calls the minidriver through
 * one of two callback tables, and the minidriver calls the library through the function pointers
 * in USBCAMD_INTERFACE. DeviceContext is the common thread, passed in both directions to say which
 * device is meant. Both sides must agree on every offset, so the layouts are asserted at compile
 * time; those asserts assume 8-byte pointers and fail on a 32-bit target.
 */
#pragma once
// Records shared between a USB camera minidriver and the camera class
// library: the callback tables the minidriver registers, the callback
// signatures, the pipe configuration it reports, and the service interface
// the library offers back. The library's functions are declared by the
// library itself.

#include <cstddef>

#include "platform/kernel/device.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/wintypes.h"
#include "platform/ks/guid.h"
#include "platform/ks/strmini.h"
#include "platform/ks/usb.h"

// ---------------------------------------------------------------------------
// Pipe configuration reported by the minidriver's configure callback

// StreamAssociation values.
inline constexpr ULONG USBCAMD_VIDEO_STREAM = 0x1;
inline constexpr ULONG USBCAMD_STILL_STREAM = 0x2;
// Both bits together, 0x3, so testing for either stream with a mask also matches a pipe that
// serves both.
inline constexpr ULONG USBCAMD_VIDEO_STILL_STREAM = USBCAMD_VIDEO_STREAM | USBCAMD_STILL_STREAM;

// PipeConfigFlags values.
inline constexpr UCHAR USBCAMD_DATA_PIPE = 0x01;
inline constexpr UCHAR USBCAMD_SYNC_PIPE = 0x02;
inline constexpr UCHAR USBCAMD_MULTIPLEX_PIPE = 0x02;
inline constexpr UCHAR USBCAMD_DONT_CARE_PIPE = 0x08;

// One entry of the array that the extended configure callback receives through PipeConfig, with
// PipeConfigListSize beside it as the length.
struct USBCAMD_Pipe_Config_Descriptor {
    ULONG StreamAssociation; // USBCAMD_*_STREAM
    UCHAR PipeConfigFlags;   // USBCAMD_*_PIPE
};
using PUSBCAMD_Pipe_Config_Descriptor = USBCAMD_Pipe_Config_Descriptor*;
// The members need 5 bytes; 3 bytes of tail padding keep the ULONG of the next array entry
// aligned.
static_assert(sizeof(USBCAMD_Pipe_Config_Descriptor) == 8);

// ---------------------------------------------------------------------------
// Registration flags (passed when the minidriver registers its DATA2 table)

inline constexpr ULONG USBCAMD_CamControlFlag_NoVideoRawProcessing = 0x0001;
// Each registration flag is its own bit, so they can be OR-ed into one ULONG.
inline constexpr ULONG USBCAMD_CamControlFlag_NoStillRawProcessing = 0x0002;
// Still frames are delivered in the video stream's format.
inline constexpr ULONG USBCAMD_CamControlFlag_AssociatedFormat = 0x0004;
// The library may call WaitOnDeviceEvent (e.g. for a snapshot button).
inline constexpr ULONG USBCAMD_CamControlFlag_EnableDeviceEvents = 0x0008;

// ---------------------------------------------------------------------------
// Callback signatures. DeviceContext is the minidriver's per-device record;
// BusDeviceObject is the device the USB requests go to.

using PCAM_INITIALIZE_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT BusDeviceObject, PVOID DeviceContext);
using PCAM_START_CAPTURE_ROUTINE = PCAM_INITIALIZE_ROUTINE;
using PCAM_STOP_CAPTURE_ROUTINE = PCAM_INITIALIZE_ROUTINE;
using PCAM_FREE_BW_ROUTINE = PCAM_INITIALIZE_ROUTINE;

using PCAM_CONFIGURE_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT BusDeviceObject, PVOID DeviceContext,
                                            USBD_INTERFACE_INFORMATION* Interface,
                                            USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor,
                                            LONG* DataPipeIndex, LONG* SyncPipeIndex);

using PCAM_CONFIGURE_ROUTINE_EX = NTSTATUS (*)(PDEVICE_OBJECT BusDeviceObject, PVOID DeviceContext,
                                               USBD_INTERFACE_INFORMATION* Interface,
                                               USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor,
                                               ULONG PipeConfigListSize,
                                               USBCAMD_Pipe_Config_Descriptor* PipeConfig,
                                               USB_DEVICE_DESCRIPTOR* DeviceDescriptor);

using PCAM_ALLOCATE_BW_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT BusDeviceObject, PVOID DeviceContext,
                                              ULONG* RawFrameLength, PVOID Format);

using PCAM_ALLOCATE_BW_ROUTINE_EX = NTSTATUS (*)(PDEVICE_OBJECT BusDeviceObject, PVOID DeviceContext,
                                                 ULONG* RawFrameLength, PVOID Format, ULONG StreamNumber);

using PCAM_FREE_BW_ROUTINE_EX = NTSTATUS (*)(PDEVICE_OBJECT BusDeviceObject, PVOID DeviceContext,
                                             ULONG StreamNumber);
using PCAM_START_CAPTURE_ROUTINE_EX = PCAM_FREE_BW_ROUTINE_EX;
using PCAM_STOP_CAPTURE_ROUTINE_EX = PCAM_FREE_BW_ROUTINE_EX;

using PCAM_NEW_VIDEO_FRAME_ROUTINE = void (*)(PVOID DeviceContext, PVOID FrameContext);
using PCAM_NEW_VIDEO_FRAME_ROUTINE_EX = void (*)(PVOID DeviceContext, PVOID FrameContext, ULONG StreamNumber,
                                                 ULONG* FrameLength);

// Per-packet processing of an isochronous stream. Returns the number of
// bytes of the packet that belong to the frame.
using PCAM_PROCESS_PACKET_ROUTINE = ULONG (*)(PDEVICE_OBJECT BusDeviceObject, PVOID DeviceContext,
                                              PVOID CurrentFrameContext, USBD_ISO_PACKET_DESCRIPTOR* SyncPacket,
                                              PVOID SyncBuffer, USBD_ISO_PACKET_DESCRIPTOR* DataPacket,
                                              PVOID DataBuffer, BOOLEAN* FrameComplete, BOOLEAN* NextFrameIsStill);

using PCAM_PROCESS_PACKET_ROUTINE_EX = ULONG (*)(PDEVICE_OBJECT BusDeviceObject, PVOID DeviceContext,
                                                 PVOID CurrentFrameContext, USBD_ISO_PACKET_DESCRIPTOR* SyncPacket,
                                                 PVOID SyncBuffer, USBD_ISO_PACKET_DESCRIPTOR* DataPacket,
                                                 PVOID DataBuffer, BOOLEAN* FrameComplete, ULONG* PacketFlag,
                                                 ULONG* ValidDataOffset);

// Turns one raw frame from the device into the frame the client asked for.
using PCAM_PROCESS_RAW_FRAME_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT BusDeviceObject, PVOID DeviceContext,
                                                    PVOID FrameContext, PVOID FrameBuffer, ULONG FrameLength,
                                                    PVOID RawFrameBuffer, ULONG RawFrameLength,
                                                    ULONG NumberOfPackets, ULONG* BytesReturned);

using PCAM_PROCESS_RAW_FRAME_ROUTINE_EX = NTSTATUS (*)(PDEVICE_OBJECT BusDeviceObject, PVOID DeviceContext,
                                                       PVOID FrameContext, PVOID FrameBuffer, ULONG FrameLength,
                                                       PVOID RawFrameBuffer, ULONG RawFrameLength,
                                                       ULONG NumberOfPackets, ULONG* BytesReturned,
                                                       ULONG ActualBytesTransferred, ULONG StreamNumber);

// Completion of a vendor command, bulk transfer or device event wait.
using PCOMMAND_COMPLETE_FUNCTION = void (*)(PVOID DeviceContext, PVOID Context, NTSTATUS ntStatus);

// ---------------------------------------------------------------------------
// Callback tables. The slot order is fixed; unused slots hold nullptr.

struct USBCAMD_DEVICE_DATA {
    // Only 4 bytes wide, but the pointer after it needs 8-byte alignment, so 4 bytes of padding
    // follow and the callbacks start at offset 8.
    ULONG Reserved1;
    // Seven slots of this table resolve to this one function type: both initialise slots, start,
    // stop, save, restore and free bandwidth. The compiler cannot notice if two of them are
    // swapped, so fill them by name.
    PCAM_INITIALIZE_ROUTINE CamInitialize;
    PCAM_INITIALIZE_ROUTINE CamUnInitialize;
    // Returns its byte count directly and reports frame boundaries through two BOOLEAN outputs.
    PCAM_PROCESS_PACKET_ROUTINE CamProcessUSBPacket;
    PCAM_NEW_VIDEO_FRAME_ROUTINE CamNewVideoFrame;
    PCAM_PROCESS_RAW_FRAME_ROUTINE CamProcessRawVideoFrame;
    PCAM_START_CAPTURE_ROUTINE CamStartCapture;
    PCAM_STOP_CAPTURE_ROUTINE CamStopCapture;
    // Reports its choice as two pipe indexes, one for data and one for sync, so it can describe no
    // more than a single pair.
    PCAM_CONFIGURE_ROUTINE CamConfigure;
    PCAM_INITIALIZE_ROUTINE CamSaveState;
    PCAM_INITIALIZE_ROUTINE CamRestoreState;
    // RawFrameLength is a pointer, so the callback can hand a length back as well as receive one.
    PCAM_ALLOCATE_BW_ROUTINE CamAllocateBandwidth;
    PCAM_FREE_BW_ROUTINE CamFreeBandwidth;
};
using PUSBCAMD_DEVICE_DATA = USBCAMD_DEVICE_DATA*;

// Has the same twelve slots in the same order as USBCAMD_DEVICE_DATA, but eight of them take a
// different signature. Both tables are 104 bytes, so neither size nor offsets can tell them apart;
// code that receives one as an untyped pointer must learn the kind in some other way.
struct USBCAMD_DEVICE_DATA2 {
    ULONG Reserved1;
    PCAM_INITIALIZE_ROUTINE CamInitialize;
    PCAM_INITIALIZE_ROUTINE CamUnInitialize;
    // Unlike the older form, this one replaces the next-frame-is-still output with a ULONG of
    // packet flags and adds an offset output for where valid data begins.
    PCAM_PROCESS_PACKET_ROUTINE_EX CamProcessUSBPacketEx;
    // Adds the stream number and a pointer to the frame length, which lets the callback change
    // that length.
    PCAM_NEW_VIDEO_FRAME_ROUTINE_EX CamNewVideoFrameEx;
    // Takes two more arguments than the older form: the bytes actually transferred and the stream
    // number.
    PCAM_PROCESS_RAW_FRAME_ROUTINE_EX CamProcessRawVideoFrameEx;
    // Start, stop and free bandwidth each take a stream number here, so video and still can be
    // handled separately. They still share one type, so a swap among them compiles.
    PCAM_START_CAPTURE_ROUTINE_EX CamStartCaptureEx;
    PCAM_STOP_CAPTURE_ROUTINE_EX CamStopCaptureEx;
    // Fills a list of pipe descriptors instead of two indexes, and is also given the device
    // descriptor.
    PCAM_CONFIGURE_ROUTINE_EX CamConfigureEx;
    // Save and restore keep the plain signature without a stream number, so they act on the device
    // as a whole.
    PCAM_INITIALIZE_ROUTINE CamSaveState;
    PCAM_INITIALIZE_ROUTINE CamRestoreState;
    // Must stay paired by stream number with the slot below, since that number is the only thing
    // both calls share besides the device.
    PCAM_ALLOCATE_BW_ROUTINE_EX CamAllocateBandwidthEx;
    PCAM_FREE_BW_ROUTINE_EX CamFreeBandwidthEx;
};
using PUSBCAMD_DEVICE_DATA2 = USBCAMD_DEVICE_DATA2*;

// Slot n (counting CamInitialize as 0) sits at 8 + 8n in both tables.
static_assert(offsetof(USBCAMD_DEVICE_DATA, CamInitialize) == 8);
// Slot 4, so 8 + 8 * 4 = 40. Checking a few slots across the table is enough to catch one inserted
// or removed before them.
static_assert(offsetof(USBCAMD_DEVICE_DATA, CamProcessRawVideoFrame) == 40);
static_assert(offsetof(USBCAMD_DEVICE_DATA, CamConfigure) == 64);
static_assert(offsetof(USBCAMD_DEVICE_DATA, CamFreeBandwidth) == 96);
// 8 bytes up to the first slot plus twelve pointers of 8 bytes gives 104.
static_assert(sizeof(USBCAMD_DEVICE_DATA) == 104);
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamInitialize) == 8);
// This table has each of its slots pinned, so exchanging any two members breaks the build even
// where their types match.
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamUnInitialize) == 16);
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamProcessUSBPacketEx) == 24);
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamNewVideoFrameEx) == 32);
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamProcessRawVideoFrameEx) == 40);
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamStartCaptureEx) == 48);
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamStopCaptureEx) == 56);
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamConfigureEx) == 64);
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamSaveState) == 72);
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamRestoreState) == 80);
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamAllocateBandwidthEx) == 88);
static_assert(offsetof(USBCAMD_DEVICE_DATA2, CamFreeBandwidthEx) == 96);
static_assert(sizeof(USBCAMD_DEVICE_DATA2) == 104);

// ---------------------------------------------------------------------------
// The library's service interface, handed out on request by interface GUID

// The common header of a queried interface is the kernel's INTERFACE.
using PINTERFACE = INTERFACE*;
// Context is a pointer, so whatever comes before it must fit in the first 8 bytes.
static_assert(offsetof(INTERFACE, Context) == 8);

inline constexpr USHORT USBCAMD_VERSION_200 = 0x0200;

// Our own identifier for the library's interface.
inline constexpr GUID GUID_USBCAMD_INTERFACE = zelcam::ks::GuidFromText("2A299F66-6B9B-47A2-8071-2FA97E405518");

// SetIsoPipeState values.
inline constexpr ULONG USBCAMD_START_STREAM = 0x0;
// Start is zero, so these are two values to compare, not bits to mask: a test with & could never
// detect a start.
inline constexpr ULONG USBCAMD_STOP_STREAM = 0x1;

using PFNUSBCAMD_WaitOnDeviceEvent = NTSTATUS (*)(PVOID DeviceContext, ULONG PipeIndex, PVOID Buffer,
                                                  ULONG BufferLength, PCOMMAND_COMPLETE_FUNCTION EventComplete,
                                                  PVOID EventContext, BOOLEAN LoopBack);
using PFNUSBCAMD_BulkReadWrite = NTSTATUS (*)(PVOID DeviceContext, USHORT PipeIndex, PVOID Buffer,
                                              ULONG BufferLength, PCOMMAND_COMPLETE_FUNCTION CommandComplete,
                                              PVOID CommandContext);
using PFNUSBCAMD_SetVideoFormat = BOOLEAN (*)(PVOID DeviceContext, HW_STREAM_REQUEST_BLOCK* Srb);
using PFNUSBCAMD_SetIsoPipeState = NTSTATUS (*)(PVOID DeviceContext, ULONG PipeStateFlags);
using PFNUSBCAMD_CancelBulkReadWrite = NTSTATUS (*)(PVOID DeviceContext, ULONG PipeIndex);

// The common header comes first, so a pointer to this record is also a pointer to its INTERFACE,
// and generic code can fill or read that part without knowing the functions behind it.
struct USBCAMD_INTERFACE {
    INTERFACE Interface; // Version is USBCAMD_VERSION_200
    // The outcome is also delivered through EventComplete, which gets EventContext back, so that
    // context must stay valid until the callback has run.
    PFNUSBCAMD_WaitOnDeviceEvent USBCAMD_WaitOnDeviceEvent;
    // PipeIndex is a USHORT here but a ULONG in the wait and cancel calls, so a wider index is
    // narrowed on the way in.
    PFNUSBCAMD_BulkReadWrite USBCAMD_BulkReadWrite;
    // Returns a BOOLEAN, not an NTSTATUS. Testing it with NT_SUCCESS would be misleading, because
    // FALSE is 0 and so is STATUS_SUCCESS.
    PFNUSBCAMD_SetVideoFormat USBCAMD_SetVideoFormat;
    // Takes one of the two stream state values above and no pipe or stream number, so the caller
    // cannot single out a pipe.
    PFNUSBCAMD_SetIsoPipeState USBCAMD_SetIsoPipeState;
    // Names only a pipe, not a particular request on it.
    PFNUSBCAMD_CancelBulkReadWrite USBCAMD_CancelBulkReadWrite;
};
using PUSBCAMD_INTERFACE = USBCAMD_INTERFACE*;
// The header takes 32 bytes and the five function pointers 40.
static_assert(sizeof(USBCAMD_INTERFACE) == 72);
static_assert(offsetof(USBCAMD_INTERFACE, USBCAMD_WaitOnDeviceEvent) == 32);
// Function k lies at 32 + 8k: this is number 2, so 48, and the cancel function is number 4, so 64.
static_assert(offsetof(USBCAMD_INTERFACE, USBCAMD_SetVideoFormat) == 48);
static_assert(offsetof(USBCAMD_INTERFACE, USBCAMD_CancelBulkReadWrite) == 64);
