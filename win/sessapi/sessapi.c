/* SESSAPI.dll for Windows: WinStationEnumerateA over the WinStations key,
   one entry per subkey (in the registry's own order of subkeys), the
   Console WinStation active and every other one listening. Names longer
   than a WinStation name can be are not WinStations. */
#include <windows.h>

#include "sessapi.h"

typedef char EntryIsFortyFourBytes[sizeof(WINSTATIONENTRYA) == 44 ? 1 : -1];

static const char WinStationsKey[] = "System\\CurrentControlSet\\Control\\Veltra\\WinStations";

/* The index-th WinStation name (counting only valid names) into name;
   FALSE when there are fewer. *total receives the number of valid names. */
static BOOL NthWinStation(HKEY key, ULONG index, CHAR *name, ULONG *total) {
  CHAR subkey[256];
  DWORD at, length;
  ULONG found = 0;
  BOOL have = FALSE;
  for (at = 0;; ++at) {
    length = sizeof(subkey);
    if (RegEnumKeyExA(key, at, subkey, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    if (length == 0 || length > WINSTATIONNAME_LENGTH) continue;
    if (found == index) {
      lstrcpyA(name, subkey);
      have = TRUE;
    }
    ++found;
  }
  *total = found;
  return have;
}

BOOLEAN WINAPI WinStationEnumerateA(PULONG pEntries, PVOID pBuffer, PULONG pByteCount, PULONG pIndex) {
  HKEY key;
  ULONG total = 0, remaining, wanted, fit, count, i;
  CHAR name[WINSTATIONNAME_LENGTH + 1];
  BYTE *out = (BYTE *)pBuffer;

  if (pEntries == NULL || pByteCount == NULL || pIndex == NULL || (pBuffer == NULL && *pByteCount != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, WinStationsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  NthWinStation(key, 0, name, &total);
  if (*pIndex >= total) {
    RegCloseKey(key);
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  remaining = total - *pIndex;
  wanted = *pEntries == 0xFFFFFFFFu ? remaining : (*pEntries < remaining ? *pEntries : remaining);
  if (wanted == 0) {
    RegCloseKey(key);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  fit = *pByteCount / sizeof(WINSTATIONENTRYA);
  if (fit == 0) {
    RegCloseKey(key);
    *pByteCount = wanted * sizeof(WINSTATIONENTRYA);
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  count = wanted < fit ? wanted : fit;
  for (i = 0; i < count; ++i) {
    WINSTATIONENTRYA entry;
    ZeroMemory(&entry, sizeof(entry));
    entry.LogonId = *pIndex + i;
    if (!NthWinStation(key, *pIndex + i, entry.WinStationName, &total)) break;
    entry.State = lstrcmpiA(entry.WinStationName, "Console") == 0 ? WINSTATION_ACTIVE : WINSTATION_LISTEN;
    CopyMemory(out + i * sizeof(WINSTATIONENTRYA), &entry, sizeof(entry));
  }
  RegCloseKey(key);
  if (i == 0) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  *pEntries = i;
  *pByteCount = i * sizeof(WINSTATIONENTRYA);
  *pIndex += i;
  return TRUE;
}
