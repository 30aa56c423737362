/* Block copy and clear for the driver, which links no C library.  Bytes move
   through unaligned vector and word loads and stores; short tails are done
   with two overlapping moves instead of a byte loop. */
#include "pktdelim.h"

typedef unsigned char PdBlock __attribute__((vector_size(16), aligned(1), may_alias));
typedef unsigned long long PdWord8 __attribute__((aligned(1), may_alias));
typedef unsigned int PdWord4 __attribute__((aligned(1), may_alias));

void PdCopyBytes(PVOID Destination, const void *Source, ULONG Count) {
  BYTE *to = (BYTE *)Destination;
  const BYTE *from = (const BYTE *)Source;
  if (Count >= 16) {
    while (Count > 32) {
      PdBlock a = *(const PdBlock *)from;
      PdBlock b = *(const PdBlock *)(from + 16);
      *(PdBlock *)to = a;
      *(PdBlock *)(to + 16) = b;
      to += 32;
      from += 32;
      Count -= 32;
    }
    /* 1 to 32 bytes left, and at least 16 bytes lie behind the end: the
       last 16 cover a short rest, the first 16 and the last 16 a longer one. */
    PdBlock tail = *(const PdBlock *)(from + Count - 16);
    if (Count > 16) *(PdBlock *)to = *(const PdBlock *)from;
    *(PdBlock *)(to + Count - 16) = tail;
    return;
  }
  if (Count >= 8) {
    PdWord8 head = *(const PdWord8 *)from;
    PdWord8 tail = *(const PdWord8 *)(from + Count - 8);
    *(PdWord8 *)to = head;
    *(PdWord8 *)(to + Count - 8) = tail;
    return;
  }
  if (Count >= 4) {
    PdWord4 head = *(const PdWord4 *)from;
    PdWord4 tail = *(const PdWord4 *)(from + Count - 4);
    *(PdWord4 *)to = head;
    *(PdWord4 *)(to + Count - 4) = tail;
    return;
  }
  while (Count > 0) {
    *to++ = *from++;
    Count--;
  }
}

void PdZeroBytes(PVOID Destination, ULONG Count) {
  BYTE *to = (BYTE *)Destination;
  const PdBlock zero = {};
  while (Count >= 16) {
    *(PdBlock *)to = zero;
    to += 16;
    Count -= 16;
  }
  while (Count > 0) {
    *to++ = 0;
    Count--;
  }
}
