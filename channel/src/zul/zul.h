// Zul: the library's small portable OS layer. Every primitive works on a caller-provided object
// of fixed size, returns a ZUL_ status, and takes its time-outs as a lower and an upper bound.
#pragma once

#include <cstdint>

#include "zul/zul_types.h"

// Time-out pairs. Upper bound 0xFFFFFFFF: the lower bound (0xFFFFFFFF waits forever); otherwise
// the mean of both. False for a lower bound above the upper one.
bool ZulTimeoutToMs(std::uint32_t lower, std::uint32_t upper, std::uint32_t* milliseconds);

std::int32_t ZulOsSemCreate(ZulOsSem* sem, const char* name, std::uint32_t initialCount);
std::int32_t ZulOsSemDelete(ZulOsSem* sem);
std::int32_t ZulOsSemObtain(ZulOsSem* sem, std::uint32_t lower, std::uint32_t upper);
std::int32_t ZulOsSemRelease(ZulOsSem* sem);

std::int32_t ZulOsEventCreate(ZulOsEvent* event, const char* name, std::uint32_t flags);
std::int32_t ZulOsEventDelete(ZulOsEvent* event);
std::int32_t ZulOsEventSet(ZulOsEvent* event);
std::int32_t ZulOsEventReset(ZulOsEvent* event);
std::int32_t ZulOsEventWait(ZulOsEvent* event, std::uint32_t lower, std::uint32_t upper);
// Index 0..count-1 of the event that ended the wait, ZUL_TIMEOUT, or a failure status.
std::int32_t ZulOsEventWaitMultiple(ZulOsEvent** events, std::uint32_t count, std::uint32_t lower,
                                    std::uint32_t upper);

std::int32_t ZulOsCriticalSectionCreate(ZulOsCriticalSection* section);
std::int32_t ZulOsCriticalSectionDelete(ZulOsCriticalSection* section);
std::int32_t ZulOsCriticalSectionEnter(ZulOsCriticalSection* section);
std::int32_t ZulOsCriticalSectionLeave(ZulOsCriticalSection* section);

// The stack block is checked and accounted by the caller's pool but not used: threads run on
// an ordinary stack of at least the asked size.
std::int32_t ZulOsThreadCreate(ZulOsThread* thread, const char* name, std::int32_t priority, void* stack,
                               std::uint32_t stackSize, ZulOsThreadEntry entry, void* argument);
std::int32_t ZulOsThreadStart(ZulOsThread* thread);
std::int32_t ZulOsThreadFinishWait(ZulOsThread* thread);
std::int32_t ZulOsThreadDelete(ZulOsThread* thread);
std::int32_t ZulOsThreadTerminate(ZulOsThread* thread);
std::int32_t ZulOsThreadSuspend(ZulOsThread* thread);
std::int32_t ZulOsThreadResume(ZulOsThread* thread);
std::int32_t ZulOsThreadSetPriority(ZulOsThread* thread, std::int32_t priority);
std::int32_t ZulOsThreadGetPriority(ZulOsThread* thread, std::int32_t* priority);
std::int32_t ZulOsThreadGetCurrent(ZulOsThread** thread);
std::int32_t ZulOsThreadGetName(ZulOsThread* thread, char* buffer, std::uint32_t size);
std::int32_t ZulOsThreadRegisterDeletedHandler(ZulOsThread* thread, ZulOsThreadDeletedHandler handler);
std::int32_t ZulOsThreadRelinquish();

std::int32_t ZulOsTimerCreate(ZulOsTimer* timer);
std::int32_t ZulOsTimerSetCallback(ZulOsTimer* timer, ZulOsTimerCallback callback, void* argument);
std::int32_t ZulOsTimerSetPeriodic(ZulOsTimer* timer, std::uint32_t periodic);
std::int32_t ZulOsTimerSetTimeout(ZulOsTimer* timer, std::uint32_t lower, std::uint32_t upper);
std::int32_t ZulOsTimerStart(ZulOsTimer* timer);
std::int32_t ZulOsTimerStop(ZulOsTimer* timer);
std::int32_t ZulOsTimerDelete(ZulOsTimer* timer);
std::int32_t ZulOsTimerIsPeriodic(ZulOsTimer* timer, std::uint32_t* periodic);
std::int32_t ZulOsTimerIsRunning(ZulOsTimer* timer, std::uint32_t* running);

std::uint32_t ZulOsGetTicks();
std::int32_t ZulOsSleep(std::uint32_t lower, std::uint32_t upper);

std::int32_t ZulOsEventGroupCreate(ZulOsEventGroup* group, const char* name);
std::int32_t ZulOsEventGroupDelete(ZulOsEventGroup* group);
// Operation 0 ORs the mask into the event word; any other operation ANDs it.
std::int32_t ZulOsEventGroupSet(ZulOsEventGroup* group, std::uint32_t mask, std::uint32_t operation);
// Options: bit 0 consume the events, bit 1 all of the mask must be present (else any).
std::int32_t ZulOsEventGroupRetrieve(ZulOsEventGroup* group, std::uint32_t mask, std::uint32_t options,
                                     std::uint32_t* events, std::uint32_t wait);
std::int32_t ZulOsEventGroupGetEvents(ZulOsEventGroup* group, std::uint32_t* events);

std::uint32_t ZulOsThreadSize();
std::uint32_t ZulOsSemSize();
std::uint32_t ZulOsCriticalSectionSize();
std::uint32_t ZulOsEventSize();
std::uint32_t ZulOsEventGroupSize();
std::uint32_t ZulOsQueueSize();
std::uint32_t ZulOsTimerSize();
std::uint32_t ZulOsMemPoolSize();
std::uint32_t ZulOsThreadMinStackSize();
std::uint32_t ZulOsThreadCalculateStackSizeDynamic(std::uint32_t size);
std::uint32_t ZulOsThreadAlignStackDynamic(std::uint32_t size);

// Qev: interrupt-style services, mostly without meaning here.
std::uint32_t QevOsIrqGlobalDisable();
void QevOsIrqGlobalEnable(std::uint32_t state);
void QevOsIrqGetLastDisableRoutine();
void QevOsIrqGetLastEnableRoutine();
std::int32_t QevOsIrqLisrCreate();
std::int32_t QevOsIrqLisrDelete();
std::int32_t QevOsIrqLisrMask();
std::int32_t QevOsIrqLisrUnmask();
std::int32_t QevOsIrqBottomHalfCreate();
std::int32_t QevOsIrqBottomHalfDelete();
std::int32_t QevOsIrqBottomHalfActivate();
std::int32_t QevOsGetCurrentContextInfo();
std::int32_t QevOsIsIrqPending();
std::int32_t QevOsIsFiqPending();
std::int32_t QevOsThreadSetLastError(std::uint32_t code);
std::int32_t QevOsThreadGetLastError(std::uint32_t* code);
std::uint32_t QevOsIrqLisrSize();
std::uint32_t QevOsIrqBottomHalfSize();
std::uint32_t QevOsIrqBottomHalfMinStackSize();
