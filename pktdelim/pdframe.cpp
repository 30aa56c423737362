/* Framing: a 16-bit little-endian payload length before every frame on the
   way down, and the byte stream cut back into the same frames on the way up. */
#include "pktdelim.h"

ULONG OversizeFrames;

NTSTATUS FrameWrite(PPD_INSTANCE Instance, PPD_OUTPUT *Output) {
  PPD_OUTPUT buffer = *Output;
  if ((Instance->PdFlags & PDF_FRAMING) && !(buffer->BufFlags & PD_OUTPUT_RAW)) {
    if (buffer->ByteCount > PD_MAX_PAYLOAD) {
      /* The 16-bit prefix cannot carry this length: a cut prefix would make the
         peer lose every frame boundary after it. Nothing goes down; the buffer
         goes back to the upper layer as a write on a closing instance does. */
      if (Instance->Upcalls.FreeOutput != NULL) Instance->Upcalls.FreeOutput(Instance->Upcalls.Context, buffer);
      return STATUS_INVALID_PARAMETER;
    }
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
  PVOID upper = instance->Upcalls.Context;
  const ULONG maxFrame = instance->MaxFrame;
  while (Length > 0) {
    switch (state->State) {
      case FRAME_LEN_LOW:
        /* While both prefix bytes and at least one more byte are in hand, take
           whole frames straight from the input: the same steps as the byte
           states below, without going round the state machine per byte. */
        while (Length > PD_FRAME_HEADER) {
          ULONG frame = (ULONG)Data[0] | ((ULONG)Data[1] << 8);
          if (frame > maxFrame) {
            state->Length = frame;
            return RejectOversize(state);
          }
          if (frame > Length - PD_FRAME_HEADER) {
            /* The payload continues in a later input: gather it. */
            state->Length = frame;
            state->State = FRAME_DATA;
            Data += PD_FRAME_HEADER;
            Length -= PD_FRAME_HEADER;
            break;
          }
          deliver(upper, Data + PD_FRAME_HEADER, frame);
          Data += PD_FRAME_HEADER + frame;
          Length -= PD_FRAME_HEADER + frame;
          /* A stream mostly carries runs of frames of one length. While the
             next prefix repeats this length, step on by the known stride: the
             position of the next frame then does not wait for the load of
             this prefix, and no check but the one compare is repeated. The
             conditions are those of the loop above with frame already
             known not to exceed MaxFrame. */
          const ULONG stride = PD_FRAME_HEADER + frame;
          while (Length >= stride && Length > PD_FRAME_HEADER &&
                 ((ULONG)Data[0] | ((ULONG)Data[1] << 8)) == frame) {
            deliver(upper, Data + PD_FRAME_HEADER, frame);
            Data += stride;
            Length -= stride;
          }
        }
        if (Length == 0 || state->State != FRAME_LEN_LOW) break;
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
          deliver(upper, Data, frame);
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
          deliver(upper, instance->RxBuffer, frame);
        }
        break;
      }
    }
  }
  return STATUS_SUCCESS;
}
