/* A small Windows host for pktdelim.dll: loads the module by name, drives
   one instance above an in-memory lower driver, writes packets through it
   and feeds the framed bytes back in pieces of every size from 1 byte to
   the whole stream. Every packet must come back up once, in order, byte
   for byte. Prints one line per check and "N passed, N failed" last; the
   exit code is 1 when any check failed. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "hostpd.h"

/* Loads the driver module and places one instance between two in-process fakes: a lower table that
   appends writes to a byte stream and saves the driver's upcalls, and an upper callback that
   collects finished packets. The main routine first sends the sample packets down, which builds
   the stream, then replays that stream upward through the saved upcalls once per piece size. The
   fakes and the checks share file-level buffers and counters, so everything runs on one stream in
   a fixed order: load, open, install upcalls, enable framing, write, replay, tear down. */
static int Passed, Failed;

static void Check(BOOL ok, const char *what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (ok) ++Passed; else ++Failed;
}

/* ---- the lower driver: keeps what comes down, remembers the upcalls ---- */
static BYTE Wire[4096];
static ULONG WireLength;
static PD_UPCALLS LowerUpcalls;
static BOOL HaveUpcalls;

static NTSTATUS LowerProcedure(ULONG Slot, PVOID Parameter) {
  if (Slot == PD_SLOT_SET_INFO) {
    PPD_INFO info = (PPD_INFO)Parameter;
    if (info->Class == PDINFO_SET_UPCALLS) {
      /* Copies the whole structure, so the replay in main doesn't depend on the caller's buffer
         still being there. */
      LowerUpcalls = *(PPD_UPCALLS)info->Buffer;
      HaveUpcalls = TRUE;
    }
  }
  if (Slot == PD_SLOT_WRITE) {
    /* The write slot receives the address of a pointer to the output, one level more than the
       other slots used here. */
    PPD_OUTPUT out = *(PPD_OUTPUT *)Parameter;
    if (WireLength + out->ByteCount > sizeof(Wire)) return STATUS_BUFFER_TOO_SMALL;
    memcpy(Wire + WireLength, out->Data, out->ByteCount);
    WireLength += out->ByteCount;
  }
  return STATUS_SUCCESS;
}

/* A slot procedure isn't told its slot number, so each generated function carries its own; its
   position in lowerTable must match that number. */
#define LOWER_ENTRY(n) static NTSTATUS Lower##n(PVOID Instance, PVOID Parameter) { (void)Instance; return LowerProcedure(n, Parameter); }
LOWER_ENTRY(0) LOWER_ENTRY(1) LOWER_ENTRY(2) LOWER_ENTRY(3) LOWER_ENTRY(4) LOWER_ENTRY(5)
LOWER_ENTRY(6) LOWER_ENTRY(7) LOWER_ENTRY(8) LOWER_ENTRY(9) LOWER_ENTRY(10)

/* ---- the upper layer: collects the packets handed up ---- */
static BYTE Received[4096];
static ULONG ReceivedLength, ReceivedPackets;
static ULONG PacketEnds[64];

static NTSTATUS UpperReceive(PVOID Context, PBYTE Data, ULONG Length) {
  (void)Context;
  /* The limit of 64 is the size of PacketEnds; both bounds are tested before anything is stored. */
  if (ReceivedLength + Length > sizeof(Received) || ReceivedPackets == 64) return STATUS_BUFFER_TOO_SMALL;
  memcpy(Received + ReceivedLength, Data, Length);
  ReceivedLength += Length;
  /* Ends are running totals, so an empty packet still leaves a mark: the samples give 12, 12, 13,
     61, 65. */
  PacketEnds[ReceivedPackets++] = ReceivedLength;
  return STATUS_SUCCESS;
}

static NTSTATUS Call(PPD_LOAD_RECORD Record, ULONG Slot, PVOID Parameter) {
  return Record->Procedures->Slot[Slot](Record->Instance, Parameter);
}

static NTSTATUS SetInfo(PPD_LOAD_RECORD Record, ULONG Class, PVOID Buffer, ULONG Length) {
  PD_INFO info;
  info.Class = Class;
  info.Buffer = Buffer;
  info.Length = Length;
  return Call(Record, PD_SLOT_SET_INFO, &info);
}

/* Lengths come from strlen, so a sample can't hold a zero byte. The empty one travels as a bare
   prefix. */
static const char *const Packets[] = {"first packet", "", "x", "a longer packet that spans several of the pieces",
                                      "last"};
#define PACKET_COUNT (sizeof(Packets) / sizeof(Packets[0]))

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "pktdelim.dll";
  static PD_PROCEDURES lowerTable = {{Lower0, Lower1, Lower2, Lower3, Lower4, Lower5, Lower6, Lower7, Lower8,
                                      Lower9, Lower10}};
  static PD_LOAD_RECORD lower, record;
  static PD_HOST_CONFIG host;
  static PD_CONFIG_BLOCK config;
  static PD_OPEN_PARAMS params;
  static PD_UPCALLS upper;
  static BYTE storage[256];
  PD_LOAD_ROUTINE load, unload;
  HMODULE module;
  ULONG i, piece, expected = 0;
  char what[128];

  module = LoadLibraryA(path);
  Check(module != NULL, "pktdelim.dll loads");
  if (module == NULL) goto done;
  load = (PD_LOAD_ROUTINE)(void (*)(void))GetProcAddress(module, "PdLoad");
  unload = (PD_LOAD_ROUTINE)(void (*)(void))GetProcAddress(module, "PdUnload");
  Check(load != NULL && unload != NULL, "PdLoad and PdUnload are exported");
  if (load == NULL || unload == NULL) goto done;

  /* The record must name the driver below before PdLoad gets it; Procedures is what PdLoad has to
     supply. */
  lower.Procedures = &lowerTable;
  lower.Instance = &lower;
  record.Lower = &lower;
  record.Name = "pktdelim";
  Check(load(&record) == STATUS_SUCCESS && record.Procedures != NULL, "PdLoad fills in the procedure table");

  host.Flags = PD_HOST_FRAMING_ALLOWED;
  config.DriverClass = PDCLASS_FRAME;
  params.HostConfig = &host;
  params.MaxFrame = 1024;
  params.Config = &config;
  Check(Call(&record, PD_SLOT_OPEN, &params) == STATUS_SUCCESS, "open");
  Check(HaveUpcalls, "the driver installs its upcalls in the driver below");
  upper.Context = &upper;
  upper.DataReceive = UpperReceive;
  Check(SetInfo(&record, PDINFO_SET_UPCALLS, &upper, sizeof(upper)) == STATUS_SUCCESS, "upper layer installed");
  Check(SetInfo(&record, PDINFO_ENABLE_FRAMING, NULL, 0) == STATUS_SUCCESS, "framing enabled");

  /* Frame: every packet goes down behind its 16-bit little-endian length. */
  for (i = 0; i < PACKET_COUNT; ++i) {
    PD_OUTPUT out;
    PPD_OUTPUT handed = &out;
    ULONG length = (ULONG)strlen(Packets[i]);
    memset(&out, 0, sizeof(out));
    out.Storage = storage;
    out.StorageSize = sizeof(storage);
    /* Leaves 8 bytes free ahead of the payload, more than the 2 a prefix takes; MaxByteCount
       therefore excludes them. */
    out.Data = storage + 8;
    memcpy(out.Data, Packets[i], length);
    out.ByteCount = length;
    out.MaxByteCount = sizeof(storage) - 8;
    Check(Call(&record, PD_SLOT_WRITE, &handed) == STATUS_SUCCESS, "write");
    expected += 2 + length;
  }
  Check(WireLength == expected, "the stream holds every packet with its 2-byte prefix");
  /* The first packet takes bytes 0 to 13, so bytes 14 and 15 are the zero length of the empty
     packet. */
  Check(Wire[0] == 12 && Wire[1] == 0 && memcmp(Wire + 2, "first packet", 12) == 0 && Wire[14] == 0 && Wire[15] == 0,
        "the prefix is the little-endian payload length");

  /* Deframe the stream cut into pieces of every size. */
  for (piece = 1; piece <= WireLength; ++piece) {
    ULONG at, offset = 0;
    BOOL same = TRUE;
    /* Only the collector is reset. The driver instance carries over, and each pass feeds complete
       packets so that it ends on a packet boundary. */
    ReceivedLength = ReceivedPackets = 0;
    for (at = 0; at < WireLength; at += piece) {
      /* The last piece is cut to what remains: with 75 bytes on the wire, pieces of 50 arrive as
         50 and 25. */
      ULONG n = WireLength - at < piece ? WireLength - at : piece;
      if (LowerUpcalls.DataReceive(LowerUpcalls.Context, Wire + at, n) != STATUS_SUCCESS) same = FALSE;
    }
    same = same && ReceivedPackets == PACKET_COUNT;
    /* Contents are compared only once the packet count matches, so ends left by an earlier pass
       are not read. */
    for (i = 0; same && i < PACKET_COUNT; ++i) {
      ULONG length = (ULONG)strlen(Packets[i]);
      same = PacketEnds[i] - offset == length && memcmp(Received + offset, Packets[i], length) == 0;
      offset = PacketEnds[i];
    }
    /* Prints the smallest size, the full stream and failures; other sizes only raise the pass
       count. */
    if (!same || piece == 1 || piece == WireLength) {
      sprintf(what, "the stream in pieces of %lu bytes gives back the %u packets", (unsigned long)piece,
              (unsigned)PACKET_COUNT);
      Check(same, what);
    } else {
      ++Passed;
    }
  }

  /* Teardown runs from the top down, and FreeLibrary comes last because the slot procedures and
     PdUnload are code inside the module. */
  Check(SetInfo(&record, PDINFO_RESTORE_UPCALLS, NULL, 0) == STATUS_SUCCESS, "upper layer removed");
  Check(Call(&record, PD_SLOT_CLOSE, NULL) == STATUS_SUCCESS, "close");
  Check(unload(&record) == STATUS_SUCCESS, "PdUnload");
  Check(FreeLibrary(module), "the module unloads");

/* Early exits land here too, after a failed check, so the tally is still printed and the exit code
   is 1. */
done:
  printf("%d passed, %d failed\n", Passed, Failed);
  return Failed == 0 ? 0 : 1;
}
