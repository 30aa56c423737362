/*
 * The boot partition search: follow the firmware name of the first BIOS disk
 * to its NT disk, read that disk's partition table, and take the first fixed
 * drive letter whose volume is one of the disk's primary partitions and holds
 * BOOT.INI, NTLDR and NTDETECT.COM. Every failure on the way answers 'C'.
 */
#include "bootfind.h"

#include "ntlink.h"

#define LAYOUT_STEP 1024
#define TARGET_BUFFER_BYTES 1024
/* Counted in characters, as QueryDosDeviceW expects, unlike the byte count above. */
#define DEVICE_PATH_CHARS 512

static const WCHAR ArcNamePrefix[] = L"\\ArcName\\";
static const WCHAR FirstBiosDisk[] = L"multi(0)disk(0)rdisk(0)";
static const WCHAR HardDiskPrefix[] = L"\\device\\harddisk";
/* Must stay in lower case: WideFind compares exactly, and the target is lowered before the search. */
static const WCHAR PartitionPart[] = L"\\partition";
static const WCHAR *const BootFiles[] = {L"BOOT.INI", L"NTLDR", L"NTDETECT.COM"};

static SIZE_T WideLength(PCWSTR s) {
  SIZE_T n = 0;
  while (s[n]) n++;
  return n;
}

static WCHAR WideLower(WCHAR c) { return (c >= L'A' && c <= L'Z') ? (WCHAR)(c + (L'a' - L'A')) : c; }

/* Position of the first occurrence of `part` in `s`, or -1. */
static long WideFind(PCWSTR s, PCWSTR part) {
  SIZE_T i, k;
  for (i = 0; s[i]; i++) {
    /* The terminator of s differs from any character left in part, so the loop stops there and
       reads nothing beyond it. */
    for (k = 0; part[k] && s[i + k] == part[k]; k++) {
    }
    if (!part[k]) return (long)i;
  }
  return -1;
}

static BOOL WideEqualNoCase(PCWSTR a, PCWSTR b, SIZE_T n) {
  SIZE_T i;
  for (i = 0; i < n; i++) {
    if (WideLower(a[i]) != WideLower(b[i])) return FALSE;
    /* Both strings ended together before n characters, which counts as equal. */
    if (!a[i]) return TRUE;
  }
  return TRUE;
}

/* Callers must check for NULL, which is returned after the box has been shown, and release the
   block with FreeAndClear. */
PVOID AllocZeroed(SIZE_T Bytes) {
  PVOID block = LocalAlloc(LPTR, Bytes);
  if (!block) MessageBoxW(NULL, L"Malloc Failed", L"Error", MB_OK);
  return block;
}

/* The block may move, so after success just the returned pointer is valid. On NULL the old block
   is untouched and still has to be freed. */
PVOID ResizeBlock(PVOID Block, SIZE_T Bytes) {
  PVOID block = LocalReAlloc(Block, Bytes, LMEM_MOVEABLE | LMEM_ZEROINIT);
  if (!block) MessageBoxW(NULL, L"ReAlloc Failed", L"Error", MB_OK);
  return block;
}

void FreeAndClear(PVOID *Block) {
  if (*Block) LocalFree(*Block);
  *Block = NULL;
}

/* The result is a terminated copy that the caller releases with FreeAndClear, or NULL if an
   allocation, the open or the query fails. */
PWSTR QueryArcNameTarget(PCWSTR ArcName) {
  SIZE_T nameChars = WideLength(ArcName) + 10;
  PWSTR name = (PWSTR)AllocZeroed(nameChars * sizeof(WCHAR));
  PWSTR copy = NULL;
  PWSTR target;
  UNICODE_STRING linkName, linkTarget;
  OBJECT_ATTRIBUTES attributes;
  HANDLE link = NULL;
  ULONG returned = 0;

  if (!name) return NULL;
  lstrcpyW(name, ArcNamePrefix);
  lstrcatW(name, ArcName);
  RtlInitUnicodeString(&linkName, name);
  InitializeObjectAttributes(&attributes, &linkName, OBJ_CASE_INSENSITIVE, NULL, NULL);
  if (NT_SUCCESS(NtOpenSymbolicLinkObject(&link, SYMBOLIC_LINK_QUERY | READ_CONTROL, &attributes))) {
    target = (PWSTR)AllocZeroed(TARGET_BUFFER_BYTES);
    if (target) {
      linkTarget.Buffer = target;
      linkTarget.Length = 0;
      linkTarget.MaximumLength = TARGET_BUFFER_BYTES;
      if (NT_SUCCESS(NtQuerySymbolicLinkObject(link, &linkTarget, &returned))) {
        /* Length counts bytes without a terminator, and the returned name need not end in a zero,
           so the copy gets 2 more bytes for one. */
        copy = (PWSTR)AllocZeroed(linkTarget.Length + 2);
        if (copy) {
          SIZE_T i;
          for (i = 0; i < linkTarget.Length / sizeof(WCHAR); i++) copy[i] = target[i];
          copy[i] = 0;
        }
      }
      FreeAndClear((PVOID *)&target);
    }
    NtClose(link);
  }
  FreeAndClear((PVOID *)&name);
  return copy;
}

/* Without a trailing backslash the path names the volume itself, not its root directory, which is
   what DeviceIoControl works on. The sharing flags let the open succeed while others are using the
   volume. The caller closes the handle. */
static HANDLE OpenVolume(WCHAR Letter) {
  WCHAR path[] = L"\\\\.\\?:";
  path[4] = Letter;
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
}

BOOL GetDrivePartitionInfo(WCHAR Letter, PARTITION_INFORMATION *Info) {
  DWORD returned = 0;
  BOOL ok;
  HANDLE volume = OpenVolume(Letter);
  if (volume == INVALID_HANDLE_VALUE) return FALSE;
  ok = DeviceIoControl(volume, IOCTL_DISK_GET_PARTITION_INFO, NULL, 0, Info, sizeof(PARTITION_INFORMATION),
                       &returned, NULL);
  CloseHandle(volume);
  return ok;
}

UINT GetEffectiveDriveType(WCHAR Letter) {
  WCHAR root[] = L"?:\\";
  UINT type;
  HANDLE volume;
  root[0] = Letter;
  type = GetDriveTypeW(root);
  if (type != DRIVE_REMOVABLE) return type;
  volume = OpenVolume(Letter);
  /* If the open or the geometry query fails, the type stays DRIVE_REMOVABLE and
     FindBootDriveLetter passes over the letter. */
  if (volume != INVALID_HANDLE_VALUE) {
    DISK_GEOMETRY geometry;
    DWORD returned = 0;
    if (DeviceIoControl(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY, NULL, 0, &geometry, sizeof geometry, &returned,
                        NULL) &&
        geometry.MediaType == RemovableMedia)
      type = DRIVE_FIXED; /* a removable hard disk, not a floppy */
    CloseHandle(volume);
  }
  return type;
}

BOOL IsBootPartition(PDRIVE_LAYOUT_INFORMATION Layout, WCHAR Letter) {
  PARTITION_INFORMATION volume;
  DWORD count, i;
  BOOL found = FALSE;
  if (!GetDrivePartitionInfo(Letter, &volume)) return FALSE;
  /* Only the master boot record's four entries: logical drives never qualify. */
  count = Layout->PartitionCount < 4 ? Layout->PartitionCount : 4;
  /* The layout carries no drive letters, so a volume is recognised by having the same start and
     the same length as a used entry. */
  for (i = 0; i < count && !found; i++) {
    const PARTITION_INFORMATION *entry = &Layout->PartitionEntry[i];
    found = entry->PartitionType != PARTITION_ENTRY_UNUSED &&
            entry->StartingOffset.QuadPart == volume.StartingOffset.QuadPart &&
            entry->PartitionLength.QuadPart == volume.PartitionLength.QuadPart;
  }
  if (!found) return FALSE;
  /* The first missing file rejects the volume. FindFirstFileW looks the name up in the directory
     without opening the file itself. */
  for (i = 0; i < sizeof BootFiles / sizeof BootFiles[0]; i++) {
    WCHAR path[64];
    WIN32_FIND_DATAW data;
    HANDLE search;
    wsprintfW(path, L"%wc:\\%s", Letter, BootFiles[i]);
    search = FindFirstFileW(path, &data);
    if (search == INVALID_HANDLE_VALUE) return FALSE;
    FindClose(search);
  }
  return TRUE;
}

/* Reads the disk's layout into a buffer that grows until it fits. */
static PDRIVE_LAYOUT_INFORMATION ReadDriveLayout(HANDLE Disk) {
  DWORD size = LAYOUT_STEP, returned = 0;
  PVOID layout = AllocZeroed(size);
  while (layout) {
    PVOID bigger;
    if (DeviceIoControl(Disk, IOCTL_DISK_GET_DRIVE_LAYOUT, NULL, 0, layout, size, &returned, NULL))
      return (PDRIVE_LAYOUT_INFORMATION)layout;
    /* Only a short buffer is worth another try, with 1024, then 2048, then 3072 bytes; any other
       error ends the loop and the block is freed. */
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    size += LAYOUT_STEP;
    bigger = ResizeBlock(layout, size);
    if (!bigger) break; /* the old block is still ours to free */
    layout = bigger;
  }
  FreeAndClear(&layout);
  return NULL;
}

/* For a target of \Device\Harddisk1\Partition0, lowering and cutting leave \device\harddisk1. The
   prefix takes 16 characters, the digits after it give disk 1, and the layout is read from
   \\.\PhysicalDrive1. A drive letter is then accepted if its device path starts with the cut
   target and IsBootPartition agrees. */
WCHAR FindBootDriveLetter(void) {
  WCHAR answer = L'C';
  PWSTR target = QueryArcNameTarget(FirstBiosDisk);
  PDRIVE_LAYOUT_INFORMATION layout;
  SIZE_T n, prefixLength = WideLength(HardDiskPrefix);
  unsigned disk = 0;
  long cut;
  WCHAR path[64], letter;
  HANDLE device;

  if (!target) return answer;
  /* Lowered in place before the search, because WideFind would miss "\Partition" with a capital
     letter. */
  CharLowerW(target);
  cut = WideFind(target, PartitionPart);
  if (cut >= 0) target[cut] = 0;
  n = WideLength(target);
  if (n < prefixLength || !WideEqualNoCase(target, HardDiskPrefix, prefixLength)) {
    FreeAndClear((PVOID *)&target);
    return answer;
  }
  for (n = prefixLength; target[n] >= L'0' && target[n] <= L'9'; n++) disk = disk * 10 + (unsigned)(target[n] - L'0');
  /* From here on n is the length of the cut target, 17 for \device\harddisk1, and limits the
     comparison with each letter's device path. */
  n = WideLength(target);

  wsprintfW(path, L"\\\\.\\PhysicalDrive%u", disk);
  device = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  if (device == INVALID_HANDLE_VALUE) {
    FreeAndClear((PVOID *)&target);
    return answer;
  }
  layout = ReadDriveLayout(device);
  CloseHandle(device);
  if (layout) {
    /* Letters are tried in order and the first match wins, so of two qualifying volumes the lower
       letter is the answer. */
    for (letter = L'C'; letter <= L'Z'; letter++) {
      WCHAR dosName[3], devicePath[DEVICE_PATH_CHARS];
      if (GetEffectiveDriveType(letter) != DRIVE_FIXED) continue;
      dosName[0] = letter;
      dosName[1] = L':';
      dosName[2] = 0;
      if (!QueryDosDeviceW(dosName, devicePath, DEVICE_PATH_CHARS)) continue;
      /* Only the disk's part of the path is compared; the partition is
         decided by the layout below. */
      if (WideEqualNoCase(devicePath, target, n) && IsBootPartition(layout, letter)) {
        answer = letter;
        break;
      }
    }
    FreeAndClear((PVOID *)&layout);
  }
  FreeAndClear((PVOID *)&target);
  return answer;
}
