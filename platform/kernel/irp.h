#pragma once
// I/O requests between drivers of one device stack: just enough to send a
// synchronous request down a stack and wait for its answer, as a driver does
// to ask the stack below it for a bus interface.

#include "platform/kernel/device.h"
#include "platform/kernel/ntstatus.h"

#include <condition_variable>
#include <mutex>

inline constexpr UCHAR IRP_MJ_PNP = 0x1B;
inline constexpr UCHAR IRP_MN_QUERY_INTERFACE = 0x08;

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };

struct KEVENT {
    std::mutex mutex;
    std::condition_variable signalled;
    bool state = false;
    EVENT_TYPE type = NotificationEvent;
};

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(KEVENT* event, LONG increment, BOOLEAN wait);
// Waits without a time limit when timeout is nullptr.
NTSTATUS KeWaitForSingleObject(KEVENT* event, int waitReason, int waitMode, BOOLEAN alertable,
    LARGE_INTEGER* timeout);
inline constexpr int Executive = 0;

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
};

// The common interface header of a queried interface.
struct INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    void (*InterfaceReference)(PVOID context);
    void (*InterfaceDereference)(PVOID context);
};
static_assert(sizeof(INTERFACE) == 32);

struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    union {
        struct {
            const GUID* InterfaceType;
            USHORT Size;
            USHORT Version;
            INTERFACE* Interface;
            PVOID InterfaceSpecificData;
        } QueryInterface;
    } Parameters;
    DEVICE_OBJECT* DeviceObject;
};

struct IRP {
    IO_STATUS_BLOCK IoStatus;
    IO_STATUS_BLOCK* UserIosb;
    KEVENT* UserEvent;
    IO_STACK_LOCATION Stack; // the one location below the sender
};

// Builds a request for the device's stack that signals event and fills
// ioStatusBlock when it completes; the request frees itself then. nullptr
// when it cannot be allocated.
IRP* IoBuildSynchronousFsdRequest(ULONG majorFunction, DEVICE_OBJECT* deviceObject, PVOID buffer, ULONG length,
    LARGE_INTEGER* startingOffset, KEVENT* event, IO_STATUS_BLOCK* ioStatusBlock);
IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp);
// Hands the request to the driver of the device; STATUS_PENDING means it
// completes later.
NTSTATUS IoCallDriver(DEVICE_OBJECT* deviceObject, IRP* irp);
// Called by the driver that finishes a request.
void IoCompleteRequest(IRP* irp, CHAR priorityBoost);
inline constexpr CHAR IO_NO_INCREMENT = 0;
