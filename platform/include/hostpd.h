/* Protocol driver interface of the host protocol stack.

   The host loads protocol drivers, chains them one above the other through
   their load records, drives each one through a table of eleven procedures
   and lets received data travel upwards through upcall blocks that a driver
   installs in the driver below it.  These records are binary interfaces
   between the host and every driver; their offsets are fixed for the 32-bit
   layout (checked below) and the 64-bit build uses the same declarations
   with wider pointers.

   One declaration for both builds: <windows.h> and <winternl.h> (NTSTATUS,
   NT_SUCCESS) are the platform's on Linux and the Windows SDK's in the
   Windows build, which copies this file and sessapi.h, and no other header
   of this folder, into its include directory (win/CMakeLists.txt). */
#pragma once

#include <stddef.h>
#include <windows.h>
#include <winternl.h>

/* NT status values used across the driver interface, where the SDK's
   headers included so far leave them undefined. */
#ifndef STATUS_SUCCESS
#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#endif
#ifndef STATUS_INVALID_PARAMETER
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#endif
#ifndef STATUS_NO_SUCH_DEVICE
#define STATUS_NO_SUCH_DEVICE ((NTSTATUS)0xC000000EL)
#endif
#ifndef STATUS_NO_MEMORY
#define STATUS_NO_MEMORY ((NTSTATUS)0xC0000017L)
#endif
#ifndef STATUS_BUFFER_TOO_SMALL
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023L)
#endif
#ifndef STATUS_NOT_SUPPORTED
#define STATUS_NOT_SUPPORTED ((NTSTATUS)0xC00000BBL)
#endif
#ifndef STATUS_CANT_WAIT
#define STATUS_CANT_WAIT ((NTSTATUS)0xC00000D8L)
#endif
#ifndef STATUS_INVALID_BUFFER_SIZE
#define STATUS_INVALID_BUFFER_SIZE ((NTSTATUS)0xC0000206L)
#endif
#ifndef STATUS_CONNECTION_DISCONNECTED
#define STATUS_CONNECTION_DISCONNECTED ((NTSTATUS)0xC000020CL)
#endif
#ifndef STATUS_TIMEOUT
#define STATUS_TIMEOUT ((NTSTATUS)0x00000102L)
#endif
#ifndef STATUS_CTX_CLOSE_PENDING
#define STATUS_CTX_CLOSE_PENDING ((NTSTATUS)0xC00A0006L)
#endif

/* Procedure slots of every driver's table. */
#define PD_SLOT_OPEN 0
#define PD_SLOT_CLOSE 1
#define PD_SLOT_FLUSH 2       /* host: push buffered output to the connection */
#define PD_SLOT_RECEIVE 3     /* host: read what the connection has and indicate it up */
#define PD_SLOT_REPORT 5      /* host: every driver leaves its PD_REPORT in the host configuration */
#define PD_SLOT_SHUTDOWN 6    /* host: no more output; the peer sees the end of the stream */
#define PD_SLOT_QUERY_INFO 8
#define PD_SLOT_SET_INFO 9
#define PD_SLOT_WRITE 10
#define PD_PROCEDURE_COUNT 11

/* Information classes. */
#define PDINFO_SET_UPCALLS 0
#define PDINFO_RESTORE_UPCALLS 1
#define PDINFO_CONFIG 2
#define PDINFO_CLOSE_PENDING 5
#define PDINFO_WAIT_OUTPUT 6
#define PDINFO_ENABLE_FRAMING 11

/* Driver class codes (first word of a PD_CONFIG_BLOCK). */
#define PDCLASS_TRANSPORT 1
#define PDCLASS_FRAME 9

#define PD_OUTPUT_RAW 4u          /* BufFlags: goes down without a length prefix */
#define PD_HOST_FRAMING_ALLOWED 1u /* PD_HOST_CONFIG.Flags bit 0 */
#define PD_CONFIG_BLOCK_SIZE 780u

typedef NTSTATUS (*PD_PROCEDURE)(PVOID Instance, PVOID Parameter);

typedef struct _PD_PROCEDURES {
  PD_PROCEDURE Slot[PD_PROCEDURE_COUNT];
} PD_PROCEDURES, *PPD_PROCEDURES;

typedef struct _PD_LOAD_RECORD {
  PVOID Module;                       /* host: the loaded module */
  PPD_PROCEDURES Procedures;          /* written by PdLoad */
  PVOID Instance;                     /* written by PdLoad */
  struct _PD_LOAD_RECORD *Upper;      /* host: the driver above, if any */
  PCSTR Name;                         /* host: module name for messages */
  PVOID HostContext;                  /* host: the stack this driver belongs to */
  struct _PD_LOAD_RECORD *Lower;      /* the next lower driver */
} PD_LOAD_RECORD, *PPD_LOAD_RECORD;

typedef NTSTATUS (*PD_LOAD_ROUTINE)(PPD_LOAD_RECORD LoadRecord);

typedef struct _PD_OUTPUT {
  struct _PD_OUTPUT *Next;  /* host: free list */
  PBYTE Storage;            /* host: first byte of the buffer's storage */
  ULONG StorageSize;        /* host: bytes of storage */
  PBYTE Data;               /* first data byte */
  ULONG ByteCount;          /* data bytes */
  ULONG MaxByteCount;       /* capacity counted from Data */
  PVOID Pool;               /* host: the pool the buffer returns to */
  ULONG Sequence;           /* host: number of the write, for tracing */
  ULONG HostReserved[4];
  ULONG BufFlags;           /* PD_OUTPUT_RAW, ... */
} PD_OUTPUT, *PPD_OUTPUT;

typedef struct _PD_REPORT {
  USHORT Size;          /* 12 */
  BYTE Reserved2;
  BYTE ReportType;      /* 4: driver report */
  BYTE VersionLow;      /* 1 */
  BYTE VersionHigh;     /* 1 */
  BYTE VersionCurrent;  /* 1 */
  BYTE Reserved7;
  BYTE DriverClass;     /* PDCLASS_* */
  BYTE Reserved9[3];
} PD_REPORT, *PPD_REPORT;

typedef struct _PD_HOST_CONFIG {
  BYTE HostReserved[240];
  BYTE Flags;            /* bit 0: PD_HOST_FRAMING_ALLOWED */
  BYTE HostReserved2[43];
  PPD_REPORT Report;     /* PdProcedure5 stores a new PD_REPORT here */
} PD_HOST_CONFIG, *PPD_HOST_CONFIG;

typedef struct _PD_CONFIG_BLOCK {
  ULONG DriverClass;     /* PDCLASS_* of the driver the block belongs to */
  ULONG Data[194];
} PD_CONFIG_BLOCK, *PPD_CONFIG_BLOCK;

typedef NTSTATUS (*PD_CLOSE_INDICATE)(PVOID Context);

typedef struct _PD_OPEN_PARAMS {
  ULONG StackId;                   /* 0: kept for the hooks */
  ULONG ConnectionId;              /* 4: kept for the hooks; the transport's socket */
  PPD_HOST_CONFIG HostConfig;      /* 8 */
  ULONG OpenFlags;                 /* 12: kept for the hooks */
  ULONG MaxFrame;                  /* 16 */
  ULONG Unused20;
  ULONG Timeout;                   /* 24: kept for the hooks */
  PD_CLOSE_INDICATE CloseIndicate; /* 28 */
  ULONG Unused32;
  ULONG Tag;                       /* 36: kept for the hooks */
  PPD_CONFIG_BLOCK Config;         /* 40: 780 bytes, copied */
  ULONG HeaderReserve;             /* 44: out */
  ULONG TrailerReserve;            /* 48: out */
  ULONG OutReserved;               /* 52: out */
} PD_OPEN_PARAMS, *PPD_OPEN_PARAMS;

typedef NTSTATUS (*PD_ALLOC_OUTPUT)(PVOID Context, ULONG Bytes, ULONG Flags, PPD_OUTPUT *Output);
typedef NTSTATUS (*PD_FREE_OUTPUT)(PVOID Context, PPD_OUTPUT Output);
typedef NTSTATUS (*PD_RELAY_PROC)(PVOID Context, ULONG_PTR Argument);
typedef NTSTATUS (*PD_DATA_RECEIVE)(PVOID Context, PBYTE Data, ULONG Length);

typedef struct _PD_UPCALLS {
  PVOID Context;
  PD_ALLOC_OUTPUT AllocOutput;
  PD_FREE_OUTPUT FreeOutput;
  PD_RELAY_PROC RelayProc;
  PD_DATA_RECEIVE DataReceive;
  PD_CLOSE_INDICATE CloseIndicate;
  struct _PD_UPCALLS *Link;
} PD_UPCALLS, *PPD_UPCALLS;

typedef struct _PD_INFO {
  ULONG Class;
  PVOID Buffer;
  ULONG Length;
} PD_INFO, *PPD_INFO;

/* Parameter of PD_SLOT_RECEIVE, read by the transport. */
typedef struct _PD_RECEIVE_PARAMS {
  ULONG TimeoutMs;  /* how long to wait for input; 0xFFFFFFFF waits without limit */
  ULONG MaxBytes;   /* largest piece handed up in one indication; 0: the transport's own */
  ULONG BytesRead;  /* out: bytes indicated by this call */
} PD_RECEIVE_PARAMS, *PPD_RECEIVE_PARAMS;

/* Parameter of PD_SLOT_FLUSH, read by the transport. */
typedef struct _PD_FLUSH_PARAMS {
  ULONG MaxChunk;   /* largest single send to the connection; 0: no limit */
} PD_FLUSH_PARAMS, *PPD_FLUSH_PARAMS;

/* The host runtime library that drivers import. */
#ifdef __cplusplus
extern "C" {
#endif
NTSTATUS MemoryAllocate(ULONG Size, PVOID *Block);
NTSTATUS MemoryFree(PVOID Block);
#ifdef __cplusplus
}
#endif

#if defined(__i386__)
#ifdef __cplusplus
#define PD_CHECK_LAYOUT(cond) static_assert(cond, #cond)
#else
#define PD_CHECK_LAYOUT(cond) _Static_assert(cond, #cond)
#endif
PD_CHECK_LAYOUT(sizeof(PD_PROCEDURES) == 44);
PD_CHECK_LAYOUT(offsetof(PD_LOAD_RECORD, Procedures) == 4);
PD_CHECK_LAYOUT(offsetof(PD_LOAD_RECORD, Instance) == 8);
PD_CHECK_LAYOUT(offsetof(PD_LOAD_RECORD, Lower) == 24);
PD_CHECK_LAYOUT(offsetof(PD_OPEN_PARAMS, HostConfig) == 8);
PD_CHECK_LAYOUT(offsetof(PD_OPEN_PARAMS, OpenFlags) == 12);
PD_CHECK_LAYOUT(offsetof(PD_OPEN_PARAMS, MaxFrame) == 16);
PD_CHECK_LAYOUT(offsetof(PD_OPEN_PARAMS, Timeout) == 24);
PD_CHECK_LAYOUT(offsetof(PD_OPEN_PARAMS, CloseIndicate) == 28);
PD_CHECK_LAYOUT(offsetof(PD_OPEN_PARAMS, Tag) == 36);
PD_CHECK_LAYOUT(offsetof(PD_OPEN_PARAMS, Config) == 40);
PD_CHECK_LAYOUT(offsetof(PD_OPEN_PARAMS, HeaderReserve) == 44);
PD_CHECK_LAYOUT(offsetof(PD_OPEN_PARAMS, TrailerReserve) == 48);
PD_CHECK_LAYOUT(offsetof(PD_OPEN_PARAMS, OutReserved) == 52);
PD_CHECK_LAYOUT(offsetof(PD_HOST_CONFIG, Flags) == 240);
PD_CHECK_LAYOUT(offsetof(PD_HOST_CONFIG, Report) == 284);
PD_CHECK_LAYOUT(sizeof(PD_UPCALLS) == 28);
PD_CHECK_LAYOUT(offsetof(PD_UPCALLS, AllocOutput) == 4);
PD_CHECK_LAYOUT(offsetof(PD_UPCALLS, DataReceive) == 16);
PD_CHECK_LAYOUT(offsetof(PD_UPCALLS, CloseIndicate) == 20);
PD_CHECK_LAYOUT(offsetof(PD_UPCALLS, Link) == 24);
PD_CHECK_LAYOUT(offsetof(PD_INFO, Buffer) == 4);
PD_CHECK_LAYOUT(offsetof(PD_INFO, Length) == 8);
PD_CHECK_LAYOUT(sizeof(PD_CONFIG_BLOCK) == 780);
PD_CHECK_LAYOUT(sizeof(PD_REPORT) == 12);
PD_CHECK_LAYOUT(offsetof(PD_REPORT, ReportType) == 3);
PD_CHECK_LAYOUT(offsetof(PD_REPORT, DriverClass) == 8);
PD_CHECK_LAYOUT(offsetof(PD_OUTPUT, Data) == 12);
PD_CHECK_LAYOUT(offsetof(PD_OUTPUT, ByteCount) == 16);
PD_CHECK_LAYOUT(offsetof(PD_OUTPUT, MaxByteCount) == 20);
PD_CHECK_LAYOUT(offsetof(PD_OUTPUT, BufFlags) == 48);
#endif
