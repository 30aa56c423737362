/* Block copy and clear for the driver, which links no C library.  Bytes move
   sixteen at a time through unaligned vector loads and stores. */
#include "pktdelim.h"

typedef unsigned char PdBlock __attribute__((vector_size(16), aligned(1), may_alias));

void PdCopyBytes(PVOID Destination, const void *Source, ULONG Count) {
  BYTE *to = (BYTE *)Destination;
  const BYTE *from = (const BYTE *)Source;
  while (Count >= 32) {
    PdBlock a = *(const PdBlock *)from;
    PdBlock b = *(const PdBlock *)(from + 16);
    *(PdBlock *)to = a;
    *(PdBlock *)(to + 16) = b;
    to += 32;
    from += 32;
    Count -= 32;
  }
  if (Count >= 16) {
    *(PdBlock *)to = *(const PdBlock *)from;
    to += 16;
    from += 16;
    Count -= 16;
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
