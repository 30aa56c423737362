/* The frame driver's hooks.  Most hook points have nothing to do here and
   succeed at once; open, report and wait act, and write and receive are the
   framing of pdframe.cpp. */
#include "pktdelim.h"

NTSTATUS FrameOpen(PPD_INSTANCE Instance, PPD_OPEN_PARAMS Params) {
  Instance->ClassCode = PDCLASS_FRAME;
  Instance->PdFlags &= ~PDF_FRAMING;
  Params->HeaderReserve = PD_FRAME_HEADER;
  Params->TrailerReserve = 0;
  Params->OutReserved = 0;
  /* A second open of the same instance reuses the state; it restarts either way. */
  if (Instance->FrameState == NULL) {
    NTSTATUS status = MemoryAllocate(sizeof(PD_FRAME_STATE), (PVOID *)&Instance->FrameState);
    if (!NT_SUCCESS(status)) {
      Instance->FrameState = NULL;
      return status;
    }
  }
  Instance->FrameState->State = FRAME_LEN_LOW;
  Instance->FrameState->Received = 0;
  Instance->FrameState->Length = 0;
  return STATUS_SUCCESS;
}

NTSTATUS FrameReport(PPD_INSTANCE Instance) {
  PPD_REPORT report;
  NTSTATUS status = MemoryAllocate(sizeof(PD_REPORT), (PVOID *)&report);
  if (!NT_SUCCESS(status)) return status;
  PdZeroBytes(report, sizeof(PD_REPORT));
  report->Size = sizeof(PD_REPORT);
  report->ReportType = 4;
  report->VersionLow = 1;
  report->VersionHigh = 1;
  report->VersionCurrent = 1;
  report->DriverClass = PDCLASS_FRAME;
  Instance->HostConfig->Report = report;
  return STATUS_SUCCESS;
}

NTSTATUS FrameWait(PPD_INSTANCE Instance, ULONG Milliseconds) {
  (void)Instance;
  (void)Milliseconds;
  return STATUS_CANT_WAIT;
}

NTSTATUS PdHookClose(PPD_INSTANCE Instance, PVOID CloseParam) {
  (void)Instance;
  (void)CloseParam;
  return STATUS_SUCCESS;
}

NTSTATUS PdHookSlot(PPD_INSTANCE Instance, ULONG Slot, PVOID Parameter) {
  (void)Instance;
  (void)Slot;
  (void)Parameter;
  return STATUS_SUCCESS;
}

NTSTATUS PdHookConfig(PPD_INSTANCE Instance) {
  (void)Instance;
  return STATUS_SUCCESS;
}

NTSTATUS PdHookClass4(PPD_INSTANCE Instance) {
  (void)Instance;
  return STATUS_SUCCESS;
}

NTSTATUS PdHookClass5(PPD_INSTANCE Instance) {
  (void)Instance;
  return STATUS_SUCCESS;
}

NTSTATUS PdHookClass10(PPD_INSTANCE Instance, PVOID Buffer) {
  (void)Instance;
  (void)Buffer;
  return STATUS_SUCCESS;
}

NTSTATUS PdHookDefaultClass(PPD_INSTANCE Instance, PPD_INFO Info) {
  (void)Instance;
  (void)Info;
  return STATUS_SUCCESS;
}
