/* The reliable frame protocol driver: its instance, deframing state and the
   routines shared between the shell, the hooks and the framing. */
#pragma once

#include <windows.h>
#include <hostpd.h>

#define PDF_OPEN 1u
#define PDF_FRAMING 2u
#define PDF_PROC4_DONE 4u
#define PDF_PROC7_DONE 8u

#define FRAME_LEN_LOW 0u
#define FRAME_LEN_HIGH 1u
#define FRAME_DATA 2u

#define PD_FRAME_HEADER 2u
#define PD_MAX_PAYLOAD 0xFFFFu /* the largest length the prefix carries */
#define PD_WAIT_TIMEOUT 60000u

typedef struct _PD_FRAME_STATE {
  ULONG State;
  ULONG Received;
  ULONG Length;
} PD_FRAME_STATE, *PPD_FRAME_STATE;

typedef struct _PD_INSTANCE {
  PPD_LOAD_RECORD LoadRecord;
  ULONG StackId;          /* open parameter at offset 0 */
  ULONG ConnectionId;     /* open parameter at offset 4 */
  ULONG Timeout;          /* open parameter at offset 24 */
  ULONG ClassCode;
  PD_CONFIG_BLOCK Config;
  PPD_HOST_CONFIG HostConfig;
  ULONG OpenFlags;        /* open parameter at offset 12 */
  PD_UPCALLS Upcalls;
  ULONG MaxFrame;
  PBYTE RxBuffer;
  ULONG HeaderReserve;
  ULONG TrailerReserve;
  ULONG PdFlags;
  PPD_FRAME_STATE FrameState;
  ULONG Tag;              /* open parameter at offset 36 */
} PD_INSTANCE, *PPD_INSTANCE;

#if defined(__i386__)
PD_CHECK_LAYOUT(sizeof(PD_FRAME_STATE) == 12);
PD_CHECK_LAYOUT(offsetof(PD_INSTANCE, ClassCode) == 16);
PD_CHECK_LAYOUT(offsetof(PD_INSTANCE, Config) == 20);
PD_CHECK_LAYOUT(offsetof(PD_INSTANCE, HostConfig) == 800);
PD_CHECK_LAYOUT(offsetof(PD_INSTANCE, Upcalls) == 808);
PD_CHECK_LAYOUT(offsetof(PD_INSTANCE, MaxFrame) == 836);
PD_CHECK_LAYOUT(offsetof(PD_INSTANCE, PdFlags) == 852);
PD_CHECK_LAYOUT(sizeof(PD_INSTANCE) == 864);
#endif

/* Only these two leave the module. */
#define PD_EXPORT extern "C" __attribute__((visibility("default")))
PD_EXPORT NTSTATUS PdLoad(PPD_LOAD_RECORD LoadRecord);
PD_EXPORT NTSTATUS PdUnload(PPD_LOAD_RECORD LoadRecord);

/* Frames rejected as longer than MaxFrame, over all instances. */
extern ULONG OversizeFrames;

/* Shell services used by the hooks and the framing. */
NTSTATUS PdForward(PPD_INSTANCE Instance, ULONG Slot, PVOID Parameter);
void PdClosePending(PPD_INSTANCE Instance);

/* Driver hooks. */
NTSTATUS FrameOpen(PPD_INSTANCE Instance, PPD_OPEN_PARAMS Params);
NTSTATUS FrameReport(PPD_INSTANCE Instance);
NTSTATUS FrameWait(PPD_INSTANCE Instance, ULONG Milliseconds);
NTSTATUS FrameWrite(PPD_INSTANCE Instance, PPD_OUTPUT *Output);
NTSTATUS FrameReceive(PVOID Context, PBYTE Data, ULONG Length);
NTSTATUS PdHookClose(PPD_INSTANCE Instance, PVOID CloseParam);
NTSTATUS PdHookSlot(PPD_INSTANCE Instance, ULONG Slot, PVOID Parameter);
NTSTATUS PdHookConfig(PPD_INSTANCE Instance);
NTSTATUS PdHookClass4(PPD_INSTANCE Instance);
NTSTATUS PdHookClass5(PPD_INSTANCE Instance);
NTSTATUS PdHookClass10(PPD_INSTANCE Instance, PVOID Buffer);
NTSTATUS PdHookDefaultClass(PPD_INSTANCE Instance, PPD_INFO Info);

/* Byte routines: the module links no C library. */
void PdCopyBytes(PVOID Destination, const void *Source, ULONG Count);
void PdZeroBytes(PVOID Destination, ULONG Count);
