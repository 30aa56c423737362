/* The session API library (SESSAPI.dll) of the multi-user host: the
   enumeration of the configured WinStations. One declaration for both
   builds: <windows.h> is the platform's on Linux and the Windows SDK's in the
   Windows build (win/CMakeLists.txt). */
#pragma once

#include <windows.h>

/* One entry of WinStationEnumerateA: 44 bytes, the name at byte 4. */
#define WINSTATIONNAME_LENGTH 32
typedef struct _WINSTATIONENTRYA {
  ULONG LogonId;                                  /* the WinStation's number, in enumeration order */
  CHAR WinStationName[WINSTATIONNAME_LENGTH + 1]; /* zero-terminated */
  ULONG State;                                    /* WINSTATION_LISTEN or WINSTATION_DISCONNECTED */
} WINSTATIONENTRYA, *PWINSTATIONENTRYA;

#define WINSTATION_ACTIVE 0
#define WINSTATION_CONNECTED 1
#define WINSTATION_DISCONNECTED 4
#define WINSTATION_LISTEN 6

#ifdef __cplusplus
extern "C" {
#endif
/* pEntries: in, entries wanted (0xFFFFFFFF: as many as fit); out, entries
   returned. pByteCount: in, the buffer's size; out, bytes returned or, with
   ERROR_MORE_DATA, bytes needed. pIndex: where the enumeration stands
   (start with 0). FALSE with ERROR_NO_MORE_ITEMS when it is complete. */
BOOLEAN WINAPI WinStationEnumerateA(PULONG pEntries, PVOID pBuffer, PULONG pByteCount, PULONG pIndex);
#ifdef __cplusplus
}
#endif
