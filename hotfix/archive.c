/* archive.c: the registry archive of installed hotfixes, one subkey per
   hotfix below HKLM\SOFTWARE\MICROSOFT\Windows NT\CurrentVersion\HOTFIX, on
   the local computer or on a remote one. */
#include "hotfix.h"

#include <string.h>

/* Reads, writes and deletes hotfix records in the registry through the shared Archive state.
   OpenArchive fills that state and must succeed before the walk or a write, since they work below
   Archive.ArchiveKey; closing clears it for the next open. ReadNextFix walks the subkeys by
   Archive.NextIndex and builds a full HFFIX from values, "Replaces n" values and "File n" subkeys;
   FindFix searches with the same walk. WriteFix stores a record in the same layout, removes
   leftovers of a longer earlier write and marks the hotfixes it replaces. Read problems reach the
   caller through the Archive... flags as well as the return values. */
HFARCHIVE Archive;
/* Set when a value or a hotfix name was too long for its field. Nothing here resets it, so it
   covers the whole run and not one entry. */
BOOL ArchiveRefusedValue = FALSE;
/* Describes the entry read last: ReadNextFix clears it at its start, so look at it before the next
   read. */
BOOL ArchiveEntryIncomplete = FALSE;
/* Cleared by ReadNextFix too, but MarkReplaced and ClearReplacedMark also read through ReadString
   and can set it outside a walk. */
BOOL ArchiveReadFailed = FALSE;
/* Status of the last registry read of ReadString or ReadDword. */
static LONG LastReadStatus = ERROR_SUCCESS;

/* A read that failed for another reason than a missing value: the entry may
   be whole in the registry, but this process did not see all of it. */
static void NoteReadStatus(LONG status)
{
  /* ERROR_MORE_DATA is left out because the value was seen and is merely longer than the buffer;
     that is a property of the entry, not a failed read. */
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_MORE_DATA)
    ArchiveReadFailed = TRUE;
}

/* Longest registry key name; enumerations use it so that a name longer than
   a field is seen whole and refused instead of failing the enumeration. */
#define HF_KEYNAME_SIZE 256

/* Closes no handle. Whoever calls it has to close ArchiveKey and RootKey first, or the handles are
   lost. */
void ClearArchiveState(void)
{
  memset(&Archive, 0, sizeof(Archive));
}

/* Opens the archive of the named computer, or of the local one for a NULL or empty name. A FALSE
   return can leave Computer and RootKey set, so the archive has to be closed even after a failed
   open before another open is accepted. */
BOOL OpenArchive(const char *server)
{
  DWORD disposition;
  LONG status;

  /* A field left over from an earlier use refuses the open, so a handle still held is not
     overwritten. */
  if (Archive.NextIndex != 0 || Archive.Computer[0] != '\0' || Archive.ArchiveKey != NULL ||
      Archive.RootKey != NULL)
    return FALSE;

  if (server != NULL && server[0] != '\0') {
    if (!CopyField(Archive.Computer, sizeof(Archive.Computer), server)) {
      ShowMessage(MSG_ARG_TOO_LONG, server, HF_COMPUTER_SIZE - 1);
      return FALSE;
    }
    status = RegConnectRegistryA(server, HKEY_LOCAL_MACHINE, &Archive.RootKey);
    if (status != ERROR_SUCCESS) {
      Archive.RootKey = NULL;
      ShowMessage(MSG_REG_CONNECT);
      ShowSystemError((DWORD)status);
      return FALSE;
    }
  } else {
    char name[32];
    DWORD size = sizeof(name);
    /* Without a name Computer still becomes two backslashes and so is not empty; the check above
       and CloseArchiveIfOpen both take a non-empty Computer as a sign of an open archive. */
    if (!GetComputerNameA(name, &size))
      name[0] = '\0';
    snprintf(Archive.Computer, sizeof(Archive.Computer), "\\\\%s", name);
    Archive.RootKey = HKEY_LOCAL_MACHINE;
  }

  ProbeSystemVersion(Archive.RootKey);
  PrintVersionLine(Archive.Computer);

  /* Opens the key or creates it, so on a computer without hotfixes the walk finds an empty archive
     instead of failing here. */
  status = RegCreateKeyExA(Archive.RootKey, HF_ARCHIVE_KEY, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                           &Archive.ArchiveKey, &disposition);
  if (status != ERROR_SUCCESS) {
    Archive.ArchiveKey = NULL;
    return FALSE;
  }
  return TRUE;
}

BOOL CloseArchive(void)
{
  if (Archive.ArchiveKey != NULL)
    RegCloseKey(Archive.ArchiveKey);
  if (Archive.RootKey != NULL)
    RegCloseKey(Archive.RootKey);
  ClearArchiveState();
  return TRUE;
}

/* Can be called in any state, also after a failed open: each handle is tested first, and RootKey
   is closed only when Computer shows that OpenArchive got past the name. */
BOOL CloseArchiveIfOpen(void)
{
  if (Archive.ArchiveKey != NULL)
    RegCloseKey(Archive.ArchiveKey);
  if (Archive.Computer[0] != '\0' && Archive.RootKey != NULL)
    RegCloseKey(Archive.RootKey);
  ClearArchiveState();
  return TRUE;
}

/* There is one walk position for the whole program. FindFix calls this, so a FindFix inside a
   ReadNextFix loop moves the outer walk as well. */
void RestartWalk(void)
{
  Archive.NextIndex = 0;
}

/* ---- Reading -------------------------------------------------------------- */

/* Reads a string value through the 254-byte buffer of the archive into a field
   of `size` bytes. A value that does not fit the buffer is unreadable (FALSE,
   *tooLong unset); one that fits the buffer but not the field is refused
   (FALSE, *tooLong set) rather than cut. */
static BOOL ReadString(HKEY key, const char *name, char *field, size_t size, BOOL *tooLong)
{
  char data[HF_REGSTR_SIZE];
  DWORD length = sizeof(data);
  DWORD type = 0;
  size_t textLength;

  *tooLong = FALSE;
  /* The status goes to LastReadStatus so that NoteUnreadable can later tell a missing value from
     one that failed to load. */
  LastReadStatus = RegQueryValueExA(key, name, NULL, &type, (LPBYTE)data, &length);
  NoteReadStatus(LastReadStatus);
  if (LastReadStatus != ERROR_SUCCESS)
    return FALSE;
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    return FALSE;
  {
    /* The stored text need not end in a NUL: SetString writes strlen bytes, so "abc" comes back
       with length 3 and no terminator. The search therefore stays within length and falls back to
       length itself. */
    const char *end = (const char *)memchr(data, '\0', length);
    textLength = end != NULL ? (size_t)(end - data) : length;
  }
  /* Equality is refused too, since the NUL needs a byte: a field of 8 takes at most 7 characters.
     On any failure the field keeps its former content. */
  if (textLength >= size) {
    *tooLong = TRUE;
    return FALSE;
  }
  memcpy(field, data, textLength);
  field[textLength] = '\0';
  return TRUE;
}

/* Sets *value only on success; callers that need a default must assign it themselves, as
   ReadNextFix does for "Valid". */
static BOOL ReadDword(HKEY key, const char *name, DWORD *value)
{
  DWORD data = 0;
  DWORD length = sizeof(data);
  DWORD type = 0;
  LastReadStatus = RegQueryValueExA(key, name, NULL, &type, (LPBYTE)&data, &length);
  NoteReadStatus(LastReadStatus);
  if (LastReadStatus != ERROR_SUCCESS)
    return FALSE;
  if (type != REG_DWORD || length != sizeof(DWORD))
    return FALSE;
  *value = data;
  return TRUE;
}

static void RefuseValue(const char *value, const char *key, size_t size)
{
  /* The limit shown is size - 1, the longest text that fits beside the NUL. */
  ShowMessage(MSG_VALUE_TOO_LONG, value, key, (int)size - 1);
  ArchiveRefusedValue = TRUE;
  ArchiveEntryIncomplete = TRUE;
}

/* A value that exists but could not be read leaves the record incomplete. */
static void NoteUnreadable(void)
{
  if (LastReadStatus != ERROR_SUCCESS && LastReadStatus != ERROR_FILE_NOT_FOUND)
    ArchiveEntryIncomplete = TRUE;
}

/* A value of the hotfix subkey that the listing reports when missing. */
static void ReadReportedString(HKEY key, HFFIX *fix, const char *name, char *field, size_t size)
{
  BOOL tooLong;
  if (!ReadString(key, name, field, size, &tooLong)) {
    if (tooLong)
      RefuseValue(name, fix->Name, size);
    else
      ShowMessage(MSG_RETRIEVING, name);
  }
}

/* Like ReadReportedString, but for optional values: a missing one is normal and gives no message,
   while one that exists and fails to load marks the entry incomplete. */
static void ReadQuietString(HKEY key, HFFIX *fix, const char *name, char *field, size_t size)
{
  BOOL tooLong;
  if (!ReadString(key, name, field, size, &tooLong)) {
    if (tooLong)
      RefuseValue(name, fix->Name, size);
    else
      NoteUnreadable();
  }
}

/* The "File %d" subkeys run from 1 without a gap: an entry with more
   subkeys than the walk found lost one in the middle (or it could not be
   opened), and the files after it would be forgotten. TRUE also when the
   count cannot be had. */
static BOOL MoreFilesThan(HKEY fixKey, DWORD found)
{
  DWORD subkeys = 0;
  LONG status = RegQueryInfoKeyA(fixKey, NULL, NULL, NULL, &subkeys, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  return status != ERROR_SUCCESS || subkeys > found;
}

static void ReadFileEntries(HKEY fixKey, HFFIX *fix)
{
  BOOL good = TRUE;
  DWORD n;

  ListFreeAll(&fix->Files);
  for (n = 1;; n++) {
    char subkey[16];
    char where[HF_NAME_SIZE + 16];
    HKEY fileKey;
    HFFILE *file;
    LONG status;
    BOOL tooLong;

    snprintf(subkey, sizeof(subkey), "File %u", (unsigned)n);
    status = RegOpenKeyExA(fixKey, subkey, 0, KEY_READ, &fileKey);
    if (status == ERROR_FILE_NOT_FOUND && n >= 2 && !MoreFilesThan(fixKey, n - 1))
      break;
    if (status != ERROR_SUCCESS) {
      ShowMessage(MSG_OPEN_FILE_KEY, subkey);
      ShowSystemError((DWORD)status);
      ArchiveEntryIncomplete = TRUE;
      NoteReadStatus(status);
      break;
    }
    file = (HFFILE *)HfAlloc(sizeof(HFFILE));
    if (file == NULL) {
      ShowMessage(MSG_ALLOC_HFFILE);
      RegCloseKey(fileKey);
      ArchiveEntryIncomplete = TRUE;
      ArchiveReadFailed = TRUE;
      break;
    }
    InitFile(file);

    if (!ReadString(fileKey, "New File", file->Name, sizeof(file->Name), &tooLong)) {
      snprintf(where, sizeof(where), "%s\\%s", fix->Name, subkey);
      if (tooLong)
        RefuseValue("New File", where, sizeof(file->Name));
      else
        ShowMessage(MSG_READ_FILE_VALUE, "New File", subkey);
      good = FALSE;
    }
    if (!ReadDword(fileKey, "New Link Date", &file->NewLinkDate)) {
      ShowMessage(MSG_READ_FILE_VALUE, "New Link Date", subkey);
      good = FALSE;
    }
    if (!ReadDword(fileKey, "Old Link Date", &file->OldLinkDate)) {
      ShowMessage(MSG_READ_FILE_VALUE, "Old Link Date", subkey);
      good = FALSE;
    }
    if (!ReadDword(fileKey, "Flags", &file->Flags))
      NoteUnreadable();
    RegCloseKey(fileKey);

    if (good && !AddFile(fix, file)) {
      good = FALSE;
      ArchiveReadFailed = TRUE;
    }
    if (!good) {
      HfFree(file);
      ArchiveEntryIncomplete = TRUE;
    }
  }
}

/* Reads the entry at the walk position into fix. FALSE means the end of the walk, but also a
   failed enumeration or a subkey that would not open. Pass a blank record: values that are missing
   leave their fields as they came in. */
BOOL ReadNextFix(HFFIX *fix)
{
  HKEY key;
  DWORD n;

  ArchiveEntryIncomplete = FALSE;
  ArchiveReadFailed = FALSE;
  for (;;) {
    char name[HF_KEYNAME_SIZE];
    DWORD size = sizeof(name);
    /* Moves on before the read, so a refused entry is not met again. The index counts subkeys, so
       adding or deleting hotfix keys during a walk shifts what the next index finds. */
    DWORD index = Archive.NextIndex++;
    LONG status = RegEnumKeyExA(Archive.ArchiveKey, index, name, &size, NULL, NULL, NULL, NULL);
    if (status == ERROR_NO_MORE_ITEMS)
      return FALSE;
    if (status != ERROR_SUCCESS) {
      ShowSystemError((DWORD)status);
      return FALSE;
    }
    if (CopyField(fix->Name, sizeof(fix->Name), name))
      break;
    /* A hotfix name longer than the field: skip the entry instead of
       treating a cut name as a hotfix. */
    ShowMessage(MSG_ENTRY_TOO_LONG, name, HF_NAME_SIZE - 1);
    ArchiveRefusedValue = TRUE;
  }

  if (RegOpenKeyExA(Archive.ArchiveKey, fix->Name, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return FALSE;

  ReadReportedString(key, fix, "Installed By", fix->InstalledBy, sizeof(fix->InstalledBy));
  if (!ReadDword(key, "Installed On", &fix->InstalledOn))
    ShowMessage(MSG_RETRIEVING, "Installed On");
  ReadReportedString(key, fix, "Fix Description", fix->Description, sizeof(fix->Description));
  if (!ReadDword(key, "Valid", &fix->Valid)) {
    NoteUnreadable();
    /* An entry without a readable "Valid" value counts as valid. */
    fix->Valid = 1;
  }
  ReadQuietString(key, fix, "Backup Dir", fix->BackupDir, sizeof(fix->BackupDir));
  ReadQuietString(key, fix, "Replaced By", fix->ReplacedBy, sizeof(fix->ReplacedBy));

  ListFreeAll(&fix->Replaces);
  for (n = 1;; n++) {
    char valueName[16];
    /* One byte more than the buffer of ReadString, so whatever fits there also fits here with its
       NUL. */
    char data[HF_REGSTR_SIZE + 1];
    BOOL tooLong;
    char *copy;
    snprintf(valueName, sizeof(valueName), "Replaces %u", (unsigned)n);
    if (!ReadString(key, valueName, data, sizeof(data), &tooLong)) {
      if (tooLong)
        ArchiveEntryIncomplete = TRUE;
      else
        NoteUnreadable();
      /* The first number that gives no string ends the list; later numbers are not tried. */
      break;
    }
    /* The list needs a string of its own because data is gone after this round. AddReplaces takes
       the copy over only on success. */
    copy = HfStrDup(data);
    if (copy == NULL || !AddReplaces(fix, copy)) {
      HfFree(copy);
      ShowMessage(MSG_NO_MEMORY);
      ArchiveEntryIncomplete = TRUE;
      ArchiveReadFailed = TRUE;
      break;
    }
  }

  ReadFileEntries(key, fix);

  /* Works only if BackupDir came in empty, since a failed read does not clear it. For a hotfix
     named Q100 the default is %SystemRoot%\HOTFIX\Q100, with the variable left unexpanded in the
     text. */
  if (fix->BackupDir[0] == '\0')
    snprintf(fix->BackupDir, sizeof(fix->BackupDir), "%%SystemRoot%%\\HOTFIX\\%s", fix->Name);

  RegCloseKey(key);
  return TRUE;
}

/* Searches from the start for the name in fix->Name and fills fix on a match. The comparison is
   case-sensitive, although registry key names are not. */
BOOL FindFix(HFFIX *fix)
{
  char wanted[HF_NAME_SIZE];
  /* ReadNextFix overwrites fix->Name with each entry, so the wanted name has to be copied out
     first. */
  memcpy(wanted, fix->Name, sizeof(wanted));
  wanted[sizeof(wanted) - 1] = '\0';
  RestartWalk();
  for (;;) {
    if (!ReadNextFix(fix))
      return FALSE;
    if (strcmp(fix->Name, wanted) == 0)
      return TRUE;
    /* Clears what the rejected entry loaded, so that its values do not show through where the next
       entry lacks them. */
    ResetFix(fix);
  }
}

/* ---- Writing -------------------------------------------------------------- */

static LONG SetString(HKEY key, const char *name, const char *text)
{
  return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text));
}

static LONG SetDword(HKEY key, const char *name, DWORD value)
{
  return RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&value, sizeof(value));
}

/* Stores one file under number n, which counts from 1 as ReadFileEntries expects. The chain stops
   at the first value that fails, so status still holds that error when it is shown after the key
   is closed. */
static BOOL WriteFileEntry(HKEY fixKey, HFFILE *file, DWORD n)
{
  char subkey[16];
  HKEY key;
  DWORD disposition;
  LONG status;
  const char *failed = NULL;

  snprintf(subkey, sizeof(subkey), "File %u", (unsigned)n);
  status = RegCreateKeyExA(fixKey, subkey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key,
                           &disposition);
  if (status != ERROR_SUCCESS) {
    ShowMessage(MSG_CREATE_FILE_KEY, subkey);
    ShowSystemError((DWORD)status);
    return FALSE;
  }
  if ((status = SetString(key, "New File", file->Name)) != ERROR_SUCCESS)
    failed = "New File";
  else if ((status = SetDword(key, "New Link Date", file->NewLinkDate)) != ERROR_SUCCESS)
    failed = "New Link Date";
  else if ((status = SetDword(key, "Old Link Date", file->OldLinkDate)) != ERROR_SUCCESS)
    failed = "Old Link Date";
  else if ((status = SetDword(key, "Flags", file->Flags)) != ERROR_SUCCESS)
    failed = "Flags";
  RegCloseKey(key);
  if (failed != NULL) {
    ShowMessage(MSG_ADD_FILE_VALUE, failed, subkey);
    ShowSystemError((DWORD)status);
    return FALSE;
  }
  return TRUE;
}

/* A rewritten hotfix keeps no file entries or "Replaces" values of an earlier
   write beyond the ones it has now (they would name files that are no longer
   part of it). */
static BOOL RemoveStaleEntries(HKEY fixKey, DWORD files, DWORD replaces)
{
  BOOL ok = TRUE;
  DWORD n;
  /* Starts just past the entries in use. After a rewrite from 5 files to 3 it deletes "File 4" and
     "File 5" and stops at the missing "File 6". */
  for (n = files + 1;; n++) {
    char subkey[16];
    LONG status;
    snprintf(subkey, sizeof(subkey), "File %u", (unsigned)n);
    status = RegDeleteKeyA(fixKey, subkey);
    if (status == ERROR_FILE_NOT_FOUND)
      break;
    if (status != ERROR_SUCCESS) {
      ShowMessage(MSG_OPEN_KEY, subkey);
      ShowSystemError((DWORD)status);
      ok = FALSE;
      break;
    }
  }
  for (n = replaces + 1;; n++) {
    char valueName[16];
    LONG status;
    snprintf(valueName, sizeof(valueName), "Replaces %u", (unsigned)n);
    status = RegDeleteValueA(fixKey, valueName);
    if (status == ERROR_FILE_NOT_FOUND)
      break;
    if (status != ERROR_SUCCESS) {
      ShowMessage(MSG_ADD_REPLACES, valueName);
      ShowSystemError((DWORD)status);
      ok = FALSE;
      break;
    }
  }
  return ok;
}

/* Creates the hotfix key or overwrites an existing one. There is no rollback: on FALSE, the values
   written up to then stay in the registry. */
BOOL WriteFix(HFFIX *fix)
{
  HKEY key;
  DWORD disposition;
  LONG status;
  UINT failedMessage = 0;
  BOOL ok = TRUE;
  HFFILE *file;
  char *replaced;
  DWORD n;

  status = RegCreateKeyExA(Archive.ArchiveKey, fix->Name, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                           &key, &disposition);
  if (status != ERROR_SUCCESS) {
    ShowMessage(MSG_ADD_HOTFIX);
    ShowSystemError((DWORD)status);
    return FALSE;
  }

  if ((status = SetString(key, "Installed By", fix->InstalledBy)) != ERROR_SUCCESS)
    failedMessage = MSG_ADD_INSTALLED_BY;
  else if ((status = SetDword(key, "Installed On", fix->InstalledOn)) != ERROR_SUCCESS)
    failedMessage = MSG_ADD_INSTALLED_ON;
  else if ((status = SetString(key, "Fix Description", fix->Description)) != ERROR_SUCCESS)
    failedMessage = MSG_ADD_DESCRIPTION;
  else if ((status = SetString(key, "Backup Dir", fix->BackupDir)) != ERROR_SUCCESS)
    failedMessage = MSG_ADD_BACKUPDIR;
  else if ((status = SetDword(key, "Valid", fix->Valid)) != ERROR_SUCCESS)
    failedMessage = MSG_ADD_VALID;
  else if ((status = SetString(key, "Replaced By", fix->ReplacedBy)) != ERROR_SUCCESS)
    failedMessage = MSG_ADD_REPLACED_BY;
  /* A failed basic value ends the write before files, "Replaces" values or marks on other hotfixes
     are touched. */
  if (failedMessage != 0) {
    ShowMessage(failedMessage);
    ShowSystemError((DWORD)status);
    RegCloseKey(key);
    return FALSE;
  }

  /* Every entry is tried once; a failed one fails the write. */
  n = 0;
  for (file = FirstFile(fix); file != NULL; file = NextFile(fix))
    if (!WriteFileEntry(key, file, ++n))
      ok = FALSE;

  if (fix->Replaces.Count > HF_MAX_REPLACES) {
    ShowMessage(MSG_REPLACES_LIMIT, fix->Name, HF_MAX_REPLACES);
    ok = FALSE;
  }
  n = 0;
  for (replaced = FirstReplaces(fix); replaced != NULL && n < HF_MAX_REPLACES; replaced = NextReplaces(fix)) {
    char valueName[16];
    snprintf(valueName, sizeof(valueName), "Replaces %u", (unsigned)++n);
    status = SetString(key, valueName, replaced);
    if (status != ERROR_SUCCESS) {
      ShowMessage(MSG_ADD_REPLACES, valueName);
      ShowSystemError((DWORD)status);
      ok = FALSE;
    } else {
      /* The other hotfix is marked only once this one records that it replaces it, so a mark does
         not point to a hotfix without the matching value. */
      MarkReplaced(replaced, fix);
    }
  }

  /* Runs after the new entries are written. n is the last "Replaces" number used, so at the limit
     the values above HF_MAX_REPLACES go as well. */
  if (!RemoveStaleEntries(key, fix->Files.Count, n))
    ok = FALSE;
  RegCloseKey(key);
  return ok;
}

/* Updates the one value of an existing hotfix. It opens the key instead of creating it, so an
   absent hotfix does not come into being as an empty entry. */
BOOL WriteValid(HFFIX *fix)
{
  HKEY key;
  LONG status;
  if (RegOpenKeyExA(Archive.ArchiveKey, fix->Name, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return FALSE;
  status = SetDword(key, "Valid", fix->Valid);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

BOOL SetReplacedBy(const char *name, const char *replacedBy)
{
  HKEY key;
  LONG status;
  if (RegOpenKeyExA(Archive.ArchiveKey, name, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return FALSE;
  status = SetString(key, "Replaced By", replacedBy);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

/* Does nothing for a hotfix that is not in the archive, because a package may name replaced
   hotfixes that were never installed here. */
void MarkReplaced(const char *name, HFFIX *replacing)
{
  HKEY key;
  char current[HF_REGSTR_SIZE + 1];
  BOOL tooLong;
  if (RegOpenKeyExA(Archive.ArchiveKey, name, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return;
  /* The first mark stays: a hotfix already replaced by another keeps that name. Empty text counts
     as unmarked, since WriteFix stores "Replaced By" even when it is empty. */
  if (!ReadString(key, "Replaced By", current, sizeof(current), &tooLong) || current[0] == '\0') {
    if (!SetReplacedBy(name, replacing->Name))
      ShowMessage(MSG_MARK_REPLACED, replacing->Name, name);
  }
  RegCloseKey(key);
}

void ClearReplacedMark(const char *name, HFFIX *removed)
{
  HKEY key;
  char current[HF_REGSTR_SIZE + 1];
  BOOL tooLong;
  if (RegOpenKeyExA(Archive.ArchiveKey, name, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return;
  /* Removes the mark only if it names the hotfix being removed; a mark set by another hotfix still
     holds. */
  if (ReadString(key, "Replaced By", current, sizeof(current), &tooLong) && strcmp(current, removed->Name) == 0) {
    if (RegDeleteValueA(key, "Replaced By") != ERROR_SUCCESS)
      ShowMessage(MSG_CLEAR_REPLACED, name);
  }
  RegCloseKey(key);
}

/* Deletes the subkeys depth first, because RegDeleteKeyA refuses a key that still has some. The
   result is that of the last delete, so a child left behind makes the whole call FALSE. */
BOOL DeleteKeyTree(HKEY parent, const char *name)
{
  HKEY key;
  if (RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    ShowMessage(MSG_OPEN_KEY, name);
  } else {
    for (;;) {
      char child[HF_KEYNAME_SIZE];
      DWORD size = sizeof(child);
      /* Index 0 each time: deleting a child moves the next one to the front, and a rising index
         would skip every other child. */
      if (RegEnumKeyExA(key, 0, child, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
        break;
      /* Without this stop, a child that cannot be deleted would stay at index 0 and the loop would
         not end. */
      if (!DeleteKeyTree(key, child))
        break;
    }
    RegCloseKey(key);
  }
  return RegDeleteKeyA(parent, name) == ERROR_SUCCESS;
}
