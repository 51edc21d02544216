#pragma once
// The driver's one record per camera. The class library allocates it with
// the size DriverEntry registers and hands it to every callback; the driver
// constructs it in place when the device is initialised (all fields zero)
// and keeps every piece of device state in it.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "driver/relaxed.h"
#include "platform/kernel/device.h"
#include "platform/ks/strmini.h"
#include "platform/ks/usb.h"
#include "platform/ks/usbcamd.h"

struct RateStep {
    UCHAR AlternateSetting; // USB alternate setting to select
    LONGLONG FrameInterval; // 100 ns units; 0 in the empty entry 0
};

inline constexpr int kMt9d111StatusWords = 11;

// What a band of the last converted frame cost, kept between frames so that
// the next frame of as many bands calls the converter pool's helpers at once
// instead of timing its first band alone before it decides.
struct BandCost {
    Relaxed<int64_t> nanos; // 0: not known
    Relaxed<size_t> bands;
};

struct CameraContext {
    Relaxed<uint32_t> Signature;      // "ZELC", first character in the lowest byte
    Relaxed<int32_t> SensorModel;     // 0 to 27
    Relaxed<int32_t> AuxChipType;     // 2 when the model-10 auxiliary chip answered
    Relaxed<uint16_t> SlaveAddress;   // bus address of the sensor or decoder
    Relaxed<uint16_t> ConverterIndex; // index into ConverterTable
    Relaxed<uint32_t> FrameWidth;     // raw frame as the converters read it
    Relaxed<uint32_t> FrameHeight;
    Relaxed<int32_t> BayerOffset; // offset of the first mosaic cell in WorkBuffer
    Relaxed<uint16_t> BitCount;   // bits per output pixel
    Relaxed<uint16_t> BytesPerPixel;
    Relaxed<int32_t> LineLengthBase; // model 24's programmed line length
    Relaxed<uint32_t> Compression;   // FourCC, 0 for RGB
    Relaxed<int32_t> InputMode;      // decoder input mode; 0x1111 suppresses the no-signal fill
    Relaxed<uint16_t> Inerpolation;  // 1: interpolating colour converters
    Relaxed<uint16_t> DeNoise;
    Relaxed<int32_t> AddSelector; // the words of the last REQ_ADD or REQ_ADD_SELECT
    Relaxed<int32_t> AddValue;
    Relaxed<int32_t> AddExtra;
    Relaxed<int32_t> DecoderLocked;
    Relaxed<int32_t> FrameDelivered;
    Relaxed<uint16_t> HoldOffCount; // frames still to drop
    Relaxed<uint16_t> CancelFrame;  // hold-off after an input switch, in pairs of frames
    Relaxed<uint16_t> StatusPollCountdown;
    Relaxed<uint16_t> RateStepsPerGroup; // entries per group plus one
    Relaxed<uint16_t> RateStepCount;
    Relaxed<const RateStep*> RateSteps;
    Relaxed<int32_t> RateGroupStart;
    Relaxed<uint16_t> FormatHalves;
    HW_STREAM_INFORMATION StreamInfo[2]; // capture pin, still pin
    Relaxed<uint8_t*> WorkBuffer;        // 3664 x 2748 x 4 bytes
    Relaxed<uint8_t*> FieldBuffer;       // 720 x 576 x 2 bytes
    Relaxed<uint16_t> JPEGQuality;
    Relaxed<USBD_INTERFACE_INFORMATION*> InterfaceInfo;
    Relaxed<int32_t> RateIndex;
    Relaxed<uint8_t> RateFallback;
    Relaxed<int32_t> GammaPointsDirty;
    Relaxed<int32_t> Brightness;
    Relaxed<int32_t> Contrast;
    Relaxed<int32_t> Saturation;
    Relaxed<int32_t> Sharpness;
    Relaxed<int32_t> ColorEnableExtra;
    Relaxed<int32_t> Hue;
    Relaxed<int32_t> WhiteBalance;
    Relaxed<int32_t> WhiteBalanceFlag;
    Relaxed<int32_t> Gamma;
    Relaxed<int32_t> ColorEnable;
    Relaxed<int32_t> AGain;
    Relaxed<int32_t> AGainExtra;
    Relaxed<uint16_t> SnapShot;
    Relaxed<uint16_t> SlaveMode;
    Relaxed<int32_t> Gain;
    Relaxed<int32_t> GainFlag;
    Relaxed<int32_t> BackLightCompensation;
    Relaxed<int32_t> Exposure;
    Relaxed<int32_t> ExposureFlag;
    Relaxed<int32_t> Zoom;
    Relaxed<int32_t> Pan;
    Relaxed<int32_t> Tilt;
    Relaxed<int32_t> ZoomOffset;
    Relaxed<int32_t> TLine;
    Relaxed<int32_t> LevelAE;
    Relaxed<int32_t> LoopAE;
    Relaxed<uint16_t> InputSelect;
    Relaxed<uint16_t> ScanInput;
    Relaxed<uint16_t> OutputSelect;
    Relaxed<uint16_t> ReadPreset[3]; // RegisterTarget, register, value
    Relaxed<uint16_t> PortLatch;
    Relaxed<uint16_t> PortLatch2;
    Relaxed<int16_t> ColorMatrix[4];   // red, green, blue luma weights and chroma gain
    Relaxed<int32_t> SharpenKernel[5]; // neighbour, centre for 4, 2, 3 neighbours, divisor
    Relaxed<uint16_t> Mirror;
    Relaxed<uint16_t> Mt9d111Status[kMt9d111StatusWords];
    Relaxed<uint8_t> Mt9d111SequenceRunning; // 1 while the picture-settings sequence runs
    Relaxed<uint32_t> StreamCount;
    Relaxed<uint8_t> StillTrigger;
    Relaxed<uint8_t> StreamOpen;
    USBCAMD_INTERFACE UsbcamdInterface; // Version 0 when the library has none
    Relaxed<DEVICE_OBJECT*> DeviceObject;
    Relaxed<DEVICE_OBJECT*> PhysicalDeviceObject;

    // The format of the last bandwidth allocation as the client gave it, so
    // that a state restore programs the sensor for that format again and
    // not for the raw geometry derived from it. Width 0: none yet.
    Relaxed<int32_t> NegotiatedWidth;
    Relaxed<int32_t> NegotiatedHeight;
    Relaxed<uint16_t> NegotiatedBitCount;

    // 1 while a client wants RGB pictures with the top row first; the
    // converters that can write them so do (ConverterWritesTopDown), the
    // others keep the bottom-up order a DIB has.
    Relaxed<uint8_t> TopDownRows;

    // What a band of the last converted frame cost, so that the next frame
    // calls the converter pool's helpers at once.
    BandCost ConverterBandCost;

    // Held around every transfer to the camera, and around sequences that
    // move the bridge to another bus address, so the decoder poll on the
    // streaming thread never falls between them.
    std::recursive_mutex BusGuard;
};

// The context of a request, as the class library keeps it.
inline CameraContext* ContextOf(PVOID deviceContext) { return static_cast<CameraContext*>(deviceContext); }

inline constexpr uint32_t kContextSignature = 'Z' | ('E' << 8) | ('L' << 16) | (static_cast<uint32_t>('C') << 24);
inline constexpr size_t kWorkBufferBytes = 3664u * 2748u * 4u;
inline constexpr size_t kFieldBufferBytes = 720u * 576u * 2u;
static_assert(kWorkBufferBytes == 40274688);
static_assert(kFieldBufferBytes == 829440);
