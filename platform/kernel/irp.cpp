/*
 * Carries a request from its builder to a driver's dispatch routine and its result back to the
 * waiting sender. The sender builds the request, fills the stack location, calls IoCallDriver and,
 * on STATUS_PENDING, waits on the event. Completion copies the status out, frees the request and
 * signals the event.
 */
#include "platform/kernel/irp.h"

#include <new>

#include "platform/kernel/pool.h"

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state)
{
    std::lock_guard lock(event->mutex);
    event->type = type;
    event->state = state != 0;
}

LONG KeSetEvent(KEVENT* event, LONG, BOOLEAN)
{
    std::lock_guard lock(event->mutex);
    LONG previous = event->state ? 1 : 0;
    event->state = true;
    event->signalled.notify_all();
    return previous;
}

NTSTATUS KeWaitForSingleObject(KEVENT* event, int, int, BOOLEAN, LARGE_INTEGER* timeout)
{
    std::unique_lock lock(event->mutex);
    if (timeout) {
        // Relative -10000 waits up to 1 ms; zero or a positive value only polls the state.
        int64_t hundredNs = timeout->QuadPart < 0 ? -timeout->QuadPart : 0;
        if (!event->signalled.wait_for(lock, std::chrono::nanoseconds(hundredNs * 100), [&] { return event->state; }))
            return STATUS_TIMEOUT;
    } else {
        event->signalled.wait(lock, [&] { return event->state; });
    }
    // A synchronization event is used up by the waiter that gets through, so others woken by the
    // same set go on waiting. A notification event stays set.
    if (event->type == SynchronizationEvent)
        event->state = false;
    return STATUS_SUCCESS;
}

IRP* IoBuildSynchronousFsdRequest(ULONG majorFunction, DEVICE_OBJECT*, PVOID, ULONG, LARGE_INTEGER*,
    KEVENT* event, IO_STATUS_BLOCK* ioStatusBlock)
{
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(IRP), 0x20707249);
    if (!memory)
        return nullptr;
    IRP* irp = new (memory) IRP {};
    // This answer stands if no driver handles the request.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    irp->UserIosb = ioStatusBlock;
    irp->UserEvent = event;
    irp->Stack.MajorFunction = static_cast<UCHAR>(majorFunction);
    return irp;
}

IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp)
{
    return &irp->Stack;
}

NTSTATUS IoCallDriver(DEVICE_OBJECT* deviceObject, IRP* irp)
{
    irp->Stack.DeviceObject = deviceObject;
    PDRIVER_DISPATCH dispatch = nullptr;
    if (deviceObject && deviceObject->DriverObject && irp->Stack.MajorFunction <= IRP_MJ_MAXIMUM_FUNCTION)
        dispatch = deviceObject->DriverObject->MajorFunction[irp->Stack.MajorFunction];
    if (!dispatch) {
        // Nobody below answers: the request completes as it was preset.
        NTSTATUS status = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    return dispatch(deviceObject, irp);
}

void IoCompleteRequest(IRP* irp, CHAR)
{
    if (irp->UserIosb)
        *irp->UserIosb = irp->IoStatus;
    KEVENT* event = irp->UserEvent;
    irp->~IRP();
    ExFreePoolWithTag(irp, 0x20707249);
    // Signalled last, so the woken sender finds its status block already filled.
    if (event)
        KeSetEvent(event, 0, FALSE);
}
