/* Framing: a 16-bit little-endian payload length before every frame on the
   way down, and the byte stream cut back into the same frames on the way up. */
#include "pktdelim.h"

ULONG OversizeFrames;

NTSTATUS FrameWrite(PPD_INSTANCE Instance, PPD_OUTPUT *Output) {
  PPD_OUTPUT buffer = *Output;
  if ((Instance->PdFlags & PDF_FRAMING) && !(buffer->BufFlags & PD_OUTPUT_RAW)) {
    /* The prefix goes into the headroom the host left in front of Data. */
    buffer->Data -= PD_FRAME_HEADER;
    buffer->Data[0] = (BYTE)(buffer->ByteCount & 0xFF);
    buffer->Data[1] = (BYTE)((buffer->ByteCount >> 8) & 0xFF);
    buffer->ByteCount += PD_FRAME_HEADER;
  }
  NTSTATUS status = PdForward(Instance, PD_SLOT_WRITE, Output);
  return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
}

static NTSTATUS RejectOversize(PPD_FRAME_STATE State) {
  State->State = FRAME_LEN_LOW;
  OversizeFrames++;
  return STATUS_BUFFER_TOO_SMALL;
}

NTSTATUS FrameReceive(PVOID Context, PBYTE Data, ULONG Length) {
  PPD_INSTANCE instance = (PPD_INSTANCE)Context;
  PD_DATA_RECEIVE deliver = instance->Upcalls.DataReceive;
  if (deliver == NULL) return STATUS_SUCCESS;
  if (!(instance->PdFlags & PDF_FRAMING) || !(instance->HostConfig->Flags & PD_HOST_FRAMING_ALLOWED))
    return deliver(instance->Upcalls.Context, Data, Length);

  PPD_FRAME_STATE state = instance->FrameState;
  const ULONG maxFrame = instance->MaxFrame;
  while (Length > 0) {
    switch (state->State) {
      case FRAME_LEN_LOW:
        if (Length > PD_FRAME_HEADER) {
          /* Both prefix bytes and at least one more byte in hand: the same
             steps as below without going round the loop for each byte. */
          ULONG frame = (ULONG)Data[0] | ((ULONG)Data[1] << 8);
          state->Length = frame;
          if (frame > maxFrame) return RejectOversize(state);
          Data += PD_FRAME_HEADER;
          Length -= PD_FRAME_HEADER;
          if (frame <= Length) {
            /* The whole frame lies in this input: hand it up in place. */
            deliver(instance->Upcalls.Context, Data, frame);
            Data += frame;
            Length -= frame;
          } else {
            state->State = FRAME_DATA;
          }
          break;
        }
        state->Length = Data[0];
        Data++;
        Length--;
        state->State = FRAME_LEN_HIGH;
        break;
      case FRAME_LEN_HIGH:
        state->Length |= (ULONG)Data[0] << 8;
        Data++;
        Length--;
        if (state->Length > maxFrame) return RejectOversize(state);
        state->State = FRAME_DATA;
        break;
      default: {
        ULONG frame = state->Length;
        if (state->Received == 0 && frame <= Length) {
          state->State = FRAME_LEN_LOW;
          deliver(instance->Upcalls.Context, Data, frame);
          Data += frame;
          Length -= frame;
          break;
        }
        ULONG take = frame - state->Received;
        if (take > Length) take = Length;
        PdCopyBytes(instance->RxBuffer + state->Received, Data, take);
        Data += take;
        Length -= take;
        state->Received += take;
        if (state->Received == frame) {
          state->Received = 0;
          state->State = FRAME_LEN_LOW;
          deliver(instance->Upcalls.Context, instance->RxBuffer, frame);
        }
        break;
      }
    }
  }
  return STATUS_SUCCESS;
}
