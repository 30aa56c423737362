/* The protocol-driver shell: loading, the procedure table, forwarding to the
   lower driver by slot, upcall chaining and the information classes.  What is
   particular to the frame driver lives in the hooks (pdhooks.cpp) and the
   framing (pdframe.cpp). */
#include "pktdelim.h"

/* The driver's name, kept in the code section for anyone inspecting the module.
   Top-level assembly comes first in the object, where the code section is the
   current one in ELF and PE objects alike. */
__asm__(".text\n"
        "\t.asciz \"Reliable Frame Protocol Driver\"\n");

static void CopyUpcalls(PPD_UPCALLS To, const PD_UPCALLS *From) {
  To->Context = From->Context;
  To->AllocOutput = From->AllocOutput;
  To->FreeOutput = From->FreeOutput;
  To->RelayProc = From->RelayProc;
  To->DataReceive = From->DataReceive;
  To->CloseIndicate = From->CloseIndicate;
  To->Link = From->Link;
}

// Hands a call to the driver below, with that driver's own instance instead of this one. A lower
// record without a table counts as success, so a stack can end there; a table with an empty slot
// gives STATUS_NOT_SUPPORTED. Slot is not range-checked, so callers must pass a valid index.
NTSTATUS PdForward(PPD_INSTANCE Instance, ULONG Slot, PVOID Parameter) {
  PPD_LOAD_RECORD lower = Instance->LoadRecord->Lower;
  if (lower->Procedures == NULL) return STATUS_SUCCESS;
  PD_PROCEDURE procedure = lower->Procedures->Slot[Slot];
  if (procedure == NULL) return STATUS_NOT_SUPPORTED;
  return procedure(lower->Instance, Parameter);
}

// The PD_INFO lives on this stack frame, so its address is valid just for the duration of the
// call.
static NTSTATUS SendClassOnly(PPD_INSTANCE Instance, ULONG Class) {
  PD_INFO info;
  info.Class = Class;
  info.Buffer = NULL;
  info.Length = 0;
  return PdForward(Instance, PD_SLOT_SET_INFO, &info);
}

// Shared by PdClose, the close upcall and the close-pending class. The flag drops before the lower
// driver is told, so a call coming back in during the forward already finds the instance closed.
// The lower driver's answer is dropped, and PDF_OPEN returns only with the next successful PdOpen.
void PdClosePending(PPD_INSTANCE Instance) {
  Instance->PdFlags &= ~PDF_OPEN;
  SendClassOnly(Instance, PDINFO_CLOSE_PENDING);
  PdHookClass5(Instance);
}

/* Upcalls offered to the lower driver; Context is this driver's instance. */

static NTSTATUS RelayAllocOutput(PVOID Context, ULONG Bytes, ULONG Flags, PPD_OUTPUT *Output) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  // Without an upper handler *Output is left untouched; after a failed handler it receives what
  // that handler left, which is NULL if it wrote nothing.
  if (instance->Upcalls.AllocOutput == NULL) return STATUS_NO_SUCH_DEVICE;
  PPD_OUTPUT buffer = NULL;
  NTSTATUS status = instance->Upcalls.AllocOutput(instance->Upcalls.Context, Bytes, Flags, &buffer);
  if (NT_SUCCESS(status)) {
    // The lower driver gets a view that includes this driver's reserve. With HeaderReserve 2 and
    // TrailerReserve 0, a buffer with Data at offset 16 and room for 40 bytes becomes offset 14
    // and 42 bytes.
    buffer->Data -= instance->HeaderReserve;
    buffer->MaxByteCount += instance->HeaderReserve + instance->TrailerReserve;
  }
  *Output = buffer;
  return status;
}

static NTSTATUS RelayFreeOutput(PVOID Context, PPD_OUTPUT Output) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  if (instance->Upcalls.FreeOutput == NULL) return STATUS_NO_SUCH_DEVICE;
  return instance->Upcalls.FreeOutput(instance->Upcalls.Context, Output);
}

static NTSTATUS RelayProc(PVOID Context, ULONG_PTR Argument) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  if (instance->Upcalls.RelayProc == NULL) return STATUS_NO_SUCH_DEVICE;
  return instance->Upcalls.RelayProc(instance->Upcalls.Context, Argument);
}

static NTSTATUS RelayCloseIndicate(PVOID Context) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  // The instance closes even when no upper handler exists; a missing handler is then a success
  // here, unlike in the other relays.
  PdClosePending(instance);
  if (instance->Upcalls.CloseIndicate == NULL) return STATUS_SUCCESS;
  return instance->Upcalls.CloseIndicate(instance->Upcalls.Context);
}

/* Procedures. */

static NTSTATUS PdOpen(PVOID Context, PVOID Parameter) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  PPD_OPEN_PARAMS params = (PPD_OPEN_PARAMS)Parameter;
  // Stands in for the caller's close parameter when a failed open runs the close hook.
  BYTE failedClose[4] = {0, 0, 0, 0};

  instance->StackId = params->StackId;
  instance->ConnectionId = params->ConnectionId;
  instance->Timeout = params->Timeout;
  instance->OpenFlags = params->OpenFlags;
  instance->Tag = params->Tag;
  instance->HostConfig = params->HostConfig;
  instance->MaxFrame = params->MaxFrame;
  // Goes straight into the active upcalls while Context is still null after loading, so a close
  // reported before an upper layer registers calls this handler with a null context. A later
  // install saves it as the bottom of the chain.
  instance->Upcalls.CloseIndicate = params->CloseIndicate;
  // Later PDINFO_CONFIG queries are answered from this copy, and PDINFO_CONFIG sets overwrite it.
  PdCopyBytes(&instance->Config, params->Config, sizeof(PD_CONFIG_BLOCK));

  NTSTATUS status = FrameOpen(instance, params);
  if (!NT_SUCCESS(status)) return status;
  // FrameOpen writes both reserves into params, so they can be read only after it has succeeded.
  instance->HeaderReserve = params->HeaderReserve;
  instance->TrailerReserve = params->TrailerReserve;

  // Sized to MaxFrame because FrameReceive gathers split payloads here and rejects longer ones
  // first. It must exist before the upcalls are registered below, since the lower driver may
  // deliver data from then on.
  status = MemoryAllocate(instance->MaxFrame, (PVOID *)&instance->RxBuffer);
  if (!NT_SUCCESS(status)) {
    instance->RxBuffer = NULL;
    PdHookClose(instance, failedClose);
    return status;
  }

  PD_UPCALLS upcalls;
  upcalls.Context = instance;
  upcalls.AllocOutput = RelayAllocOutput;
  upcalls.FreeOutput = RelayFreeOutput;
  upcalls.RelayProc = RelayProc;
  upcalls.DataReceive = FrameReceive;
  upcalls.CloseIndicate = RelayCloseIndicate;
  upcalls.Link = NULL;
  PD_INFO info;
  info.Class = PDINFO_SET_UPCALLS;
  info.Buffer = &upcalls;
  info.Length = sizeof(PD_UPCALLS);
  status = PdForward(instance, PD_SLOT_SET_INFO, &info);
  // Undoes the receive buffer only. The deframing state stays with the instance, where a second
  // open reuses it and PdUnload frees it.
  if (!NT_SUCCESS(status)) {
    MemoryFree(instance->RxBuffer);
    instance->RxBuffer = NULL;
    PdHookClose(instance, failedClose);
    return status;
  }
  instance->PdFlags |= PDF_OPEN;
  return STATUS_SUCCESS;
}

// Stops writes, then asks the lower driver to drop this driver's upcalls, and only then frees the
// receive buffer that FrameReceive writes to. Failures from below do not stop the close; the
// result is the hook's. Upcall blocks saved by InstallUpcalls are left in place.
static NTSTATUS PdClose(PVOID Context, PVOID Parameter) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  PdClosePending(instance);
  SendClassOnly(instance, PDINFO_RESTORE_UPCALLS);
  NTSTATUS status = PdHookClose(instance, Parameter);
  MemoryFree(instance->RxBuffer);
  instance->RxBuffer = NULL;
  return status;
}

static NTSTATUS OpenOrClosePending(PPD_INSTANCE Instance) {
  return (Instance->PdFlags & PDF_OPEN) ? STATUS_SUCCESS : STATUS_CTX_CLOSE_PENDING;
}

// Once the lower driver succeeds, its exact status is replaced by the hook's, so an informational
// code such as 0x40000000 does not reach the caller.
static NTSTATUS PdProcedure2(PVOID Context, PVOID Parameter) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  NTSTATUS status = PdForward(instance, 2, Parameter);
  if (!NT_SUCCESS(status)) return status;
  return PdHookSlot(instance, 2, Parameter);
}

static NTSTATUS PdProcedure3(PVOID Context, PVOID Parameter) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  NTSTATUS status = PdForward(instance, 3, Parameter);
  if (!NT_SUCCESS(status)) return status;
  status = PdHookSlot(instance, 3, Parameter);
  if (!NT_SUCCESS(status)) return status;
  return OpenOrClosePending(instance);
}

static NTSTATUS PdProcedure4(PVOID Context, PVOID Parameter) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  NTSTATUS status = PdForward(instance, 4, Parameter);
  if (!NT_SUCCESS(status)) return status;
  if (!(instance->PdFlags & PDF_PROC4_DONE)) {
    // Marked before the hook runs, so a failing hook is not tried again; PdProcedure7 marks after
    // success and does retry.
    instance->PdFlags |= PDF_PROC4_DONE;
    status = PdHookSlot(instance, 4, Parameter);
    if (!NT_SUCCESS(status)) return status;
  }
  return OpenOrClosePending(instance);
}

static NTSTATUS PdProcedure5(PVOID Context, PVOID Parameter) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  // The report is stored in the host configuration before the lower driver is asked. If the
  // allocation fails, nothing is forwarded.
  NTSTATUS status = FrameReport(instance);
  if (!NT_SUCCESS(status)) return status;
  return PdForward(instance, 5, Parameter);
}

static NTSTATUS PdProcedure6(PVOID Context, PVOID Parameter) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  NTSTATUS status = PdHookSlot(instance, 6, Parameter);
  if (!NT_SUCCESS(status)) return status;
  return PdForward(instance, 6, Parameter);
}

static NTSTATUS PdProcedure7(PVOID Context, PVOID Parameter) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  NTSTATUS status = PdForward(instance, 7, Parameter);
  if (!NT_SUCCESS(status)) return status;
  if (instance->PdFlags & PDF_PROC7_DONE) return STATUS_SUCCESS;
  status = PdHookSlot(instance, 7, Parameter);
  if (NT_SUCCESS(status)) instance->PdFlags |= PDF_PROC7_DONE;
  return status;
}

static NTSTATUS PdQueryInformation(PVOID Context, PVOID Parameter) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  PPD_INFO info = (PPD_INFO)Parameter;
  if (info->Class == PDINFO_CONFIG) {
    // The length is checked before the buffer is read.
    if (info->Length != PD_CONFIG_BLOCK_SIZE) return STATUS_INVALID_BUFFER_SIZE;
    // The caller names the driver it means in the block's first field. Another class goes down
    // unchanged, so a lower driver can answer for itself.
    if (((PPD_CONFIG_BLOCK)info->Buffer)->DriverClass == instance->ClassCode) {
      PdCopyBytes(info->Buffer, &instance->Config, sizeof(PD_CONFIG_BLOCK));
      return STATUS_SUCCESS;
    }
  }
  return PdForward(instance, PD_SLOT_QUERY_INFO, info);
}

// Pushes the current upcalls onto a chain held through Link. The allocation comes first, so a
// failure leaves the active set as it was.
static NTSTATUS InstallUpcalls(PPD_INSTANCE Instance, const PD_UPCALLS *Upcalls) {
  PPD_UPCALLS saved;
  NTSTATUS status = MemoryAllocate(sizeof(PD_UPCALLS), (PVOID *)&saved);
  if (!NT_SUCCESS(status)) return status;
  CopyUpcalls(saved, &Instance->Upcalls);
  CopyUpcalls(&Instance->Upcalls, Upcalls);
  // Must follow the copy, which has just put the caller's own Link value here.
  Instance->Upcalls.Link = saved;
  return STATUS_SUCCESS;
}

static NTSTATUS RestoreUpcalls(PPD_INSTANCE Instance) {
  PPD_UPCALLS saved = Instance->Upcalls.Link;
  // A null Link marks the bottom of the chain: the set from the open stays, and an extra restore
  // is harmless.
  if (saved == NULL) return STATUS_SUCCESS;
  // The copy brings back the saved block's Link too, so the next restore goes one level deeper. It
  // has to precede the free.
  CopyUpcalls(&Instance->Upcalls, saved);
  MemoryFree(saved);
  return STATUS_SUCCESS;
}

static NTSTATUS PdSetInformation(PVOID Context, PVOID Parameter) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  PPD_INFO info = (PPD_INFO)Parameter;
  NTSTATUS status;
  switch (info->Class) {
    case PDINFO_SET_UPCALLS:
      return InstallUpcalls(instance, (const PD_UPCALLS *)info->Buffer);
    case PDINFO_RESTORE_UPCALLS:
      return RestoreUpcalls(instance);
    case PDINFO_CONFIG:
      if (info->Length != PD_CONFIG_BLOCK_SIZE) return STATUS_INVALID_BUFFER_SIZE;
      if (((PPD_CONFIG_BLOCK)info->Buffer)->DriverClass == instance->ClassCode) {
        PdCopyBytes(&instance->Config, info->Buffer, sizeof(PD_CONFIG_BLOCK));
        return PdHookConfig(instance);
      }
      return PdForward(instance, PD_SLOT_SET_INFO, info);
    case 4:
      // The lower driver sees just the class number, not the caller's buffer, and its status is
      // dropped.
      SendClassOnly(instance, 4);
      PdHookClass4(instance);
      return STATUS_SUCCESS;
    case PDINFO_CLOSE_PENDING:
      PdClosePending(instance);
      return STATUS_SUCCESS;
    case PDINFO_WAIT_OUTPUT:
      status = PdForward(instance, PD_SLOT_SET_INFO, info);
      // Only STATUS_CANT_WAIT falls back to this driver's own wait; other answers, successes
      // included, return as they are.
      if (status == STATUS_CANT_WAIT) return FrameWait(instance, PD_WAIT_TIMEOUT);
      return status;
    case 10:
      status = PdHookClass10(instance, info->Buffer);
      if (!NT_SUCCESS(status)) return status;
      return PdForward(instance, PD_SLOT_SET_INFO, info);
    case PDINFO_ENABLE_FRAMING:
      // Set before forwarding, so framing stays on whatever the lower driver answers, until the
      // next FrameOpen clears it.
      instance->PdFlags |= PDF_FRAMING;
      return PdForward(instance, PD_SLOT_SET_INFO, info);
    default:
      status = PdHookDefaultClass(instance, info);
      if (!NT_SUCCESS(status)) return status;
      return PdForward(instance, PD_SLOT_SET_INFO, info);
  }
}

static NTSTATUS PdWrite(PVOID Context, PVOID Parameter) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  PPD_OUTPUT *output = (PPD_OUTPUT *)Parameter;
  if (!(instance->PdFlags & PDF_OPEN)) {
    // A write takes the buffer over even when refused, so it goes back to the upper layer here
    // instead of being left with the caller.
    if (instance->Upcalls.FreeOutput != NULL) instance->Upcalls.FreeOutput(instance->Upcalls.Context, *output);
    return STATUS_CTX_CLOSE_PENDING;
  }
  // Buffers passed down here keep the lower driver's exact status, while FrameWrite turns its
  // success codes into STATUS_SUCCESS.
  if (!(instance->HostConfig->Flags & PD_HOST_FRAMING_ALLOWED) || ((*output)->BufFlags & PD_OUTPUT_RAW))
    return PdForward(instance, PD_SLOT_WRITE, Parameter);
  return FrameWrite(instance, output);
}

/* Exports. */

PD_EXPORT NTSTATUS PdLoad(PPD_LOAD_RECORD LoadRecord) {
  if (LoadRecord->Lower == NULL) return STATUS_INVALID_PARAMETER;

  PPD_PROCEDURES procedures;
  NTSTATUS status = MemoryAllocate(sizeof(PD_PROCEDURES), (PVOID *)&procedures);
  if (!NT_SUCCESS(status)) return status;
  // The table is not cleared after allocation, so a slot left out here would not be a reliable
  // NULL for PdForward's test.
  procedures->Slot[PD_SLOT_OPEN] = PdOpen;
  procedures->Slot[PD_SLOT_CLOSE] = PdClose;
  procedures->Slot[2] = PdProcedure2;
  procedures->Slot[3] = PdProcedure3;
  procedures->Slot[4] = PdProcedure4;
  procedures->Slot[5] = PdProcedure5;
  procedures->Slot[6] = PdProcedure6;
  procedures->Slot[7] = PdProcedure7;
  procedures->Slot[PD_SLOT_QUERY_INFO] = PdQueryInformation;
  procedures->Slot[PD_SLOT_SET_INFO] = PdSetInformation;
  procedures->Slot[PD_SLOT_WRITE] = PdWrite;

  PPD_INSTANCE instance;
  status = MemoryAllocate(sizeof(PD_INSTANCE), (PVOID *)&instance);
  if (!NT_SUCCESS(status)) {
    MemoryFree(procedures);
    return status;
  }
  // Later code relies on these zeros: a null FrameState makes FrameOpen allocate, a null Link ends
  // the upcall chain, and clear flags mean not open.
  PdZeroBytes(instance, sizeof(PD_INSTANCE));
  instance->LoadRecord = LoadRecord;
  // The record is filled in only after both allocations succeed, so a failed load leaves its
  // pointers alone.
  LoadRecord->Instance = instance;
  LoadRecord->Procedures = procedures;
  return STATUS_SUCCESS;
}

// Frees what loading made plus the deframing state. The receive buffer is released by PdClose and
// saved upcall blocks by PDINFO_RESTORE_UPCALLS, so both must come before this call, while the
// instance still holds the pointers.
PD_EXPORT NTSTATUS PdUnload(PPD_LOAD_RECORD LoadRecord) {
  PPD_INSTANCE instance = (PPD_INSTANCE)LoadRecord->Instance;
  if (instance != NULL && instance->FrameState != NULL) MemoryFree(instance->FrameState);
  MemoryFree(LoadRecord->Procedures);
  MemoryFree(instance);
  LoadRecord->Procedures = NULL;
  LoadRecord->Instance = NULL;
  return STATUS_SUCCESS;
}
