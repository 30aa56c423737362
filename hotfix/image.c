/* image.c: executable image inspection. The link time stamp of an image and
   the test for the multiprocessor kernel; both only read the file, never use
   a byte that was not read, and close the file before they return. */
#include "hotfix.h"

#include <ctype.h>
#include <string.h>

#define IMAGE_BLOCK 512
#define KERNEL_SCAN (64 * 1024)

static DWORD ReadLe32(const BYTE *p)
{
  return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

static HANDLE OpenForReading(const char *path)
{
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, NULL);
}

DWORD ReadLinkDate(const char *path, DWORD *error)
{
  BYTE block[IMAGE_BLOCK];
  DWORD got = 0;
  DWORD result = 0;
  HANDLE file = OpenForReading(path);

  *error = NO_ERROR;
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return (DWORD)-1;
  }

  /* A file too short to hold the header offset is not an image. */
  if (!ReadFile(file, block, sizeof(block), &got, NULL)) {
    *error = GetLastError();
  } else if (got >= 0x40) {
    DWORD offset = ReadLe32(block + 0x3C);
    LONG high = 0;
    if (offset != 0) {
      SetLastError(NO_ERROR);
      if (SetFilePointer(file, (LONG)offset, &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
          GetLastError() != NO_ERROR) {
        *error = GetLastError();
      } else {
        got = 0;
        /* Signature (4 bytes), machine and section count (4), then the time stamp. */
        if (!ReadFile(file, block, sizeof(block), &got, NULL))
          *error = GetLastError();
        else if (got >= 12 && ReadLe32(block) == 0x00004550)
          result = ReadLe32(block + 8);
      }
    }
  }
  CloseHandle(file);
  return result;
}

DWORD GetLinkDate(const char *path)
{
  DWORD error;
  return ReadLinkDate(path, &error);
}

BOOL IsMultiprocessorKernel(const char *path)
{
  static const char pattern[] = "exe\\nt";
  static const char marker[] = "krnlmp.DBG";
  const size_t patternLength = sizeof(pattern) - 1;
  const size_t markerLength = sizeof(marker) - 1;
  BYTE *buffer;
  HANDLE file;
  DWORD got = 0;
  DWORD i;
  size_t matched = 0;
  BOOL found = FALSE;
  BOOL result = FALSE;

  buffer = (BYTE *)LocalAlloc(LMEM_FIXED, KERNEL_SCAN);
  if (buffer == NULL)
    return FALSE;
  file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) {
    LocalFree(buffer);
    return FALSE;
  }
  if (!ReadFile(file, buffer, KERNEL_SCAN, &got, NULL))
    got = 0;
  CloseHandle(file);

  for (i = 0; i < got; i++) {
    int want = (unsigned char)pattern[matched];
    if (buffer[i] == tolower(want) || buffer[i] == toupper(want)) {
      if (++matched == patternLength) {
        found = TRUE;
        i++;
        break;
      }
    } else {
      /* The byte that broke the match is not tried again as a first character. */
      matched = 0;
    }
  }

  if (found) {
    /* The text after the pattern runs up to a NUL inside the bytes read; a
       text cut off by the end of the block is not the marker. */
    DWORD end = i;
    while (end < got && buffer[end] != 0)
      end++;
    if (end < got && end - i == markerLength) {
      size_t k;
      result = TRUE;
      for (k = 0; k < markerLength; k++) {
        if (toupper(buffer[i + k]) != toupper((unsigned char)marker[k])) {
          result = FALSE;
          break;
        }
      }
    }
  }
  LocalFree(buffer);
  return result;
}
