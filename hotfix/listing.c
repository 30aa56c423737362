/* listing.c: /LIST, the installed hotfixes of the local or a remote archive
   at the chosen level of detail. */
#include "hotfix.h"

#include <string.h>
#include <time.h>

#define WRAP_WIDTH 55

/* Both buffers must hold at least 16 bytes. They get the question-mark placeholders first, so
   every early return leaves printable text; the real values are copied only once both are known to
   fit. */
void FormatInstallTime(DWORD seconds, char *date, char *clock)
{
  time_t when = (time_t)seconds;
  struct tm *local = localtime(&when);
  char text[64];
  char words[5][16];
  int count = 0;
  char *p;

  strcpy(date, "????????");
  strcpy(clock, "??:??:??");
  if (local == NULL || strftime(text, sizeof(text), "%a %b %d %H:%M:%S %Y\n", local) == 0)
    return;
  /* The text splits at blanks and the newline: "Wed Jun 05 14:03:09 2024" gives five words, from
     which the date becomes "Jun 05, 2024" and the clock "14:03:09". The weekday is dropped. */
  for (p = strtok(text, " \n"); p != NULL && count < 5; p = strtok(NULL, " \n")) {
    if (strlen(p) >= sizeof(words[0]))
      return;
    strcpy(words[count++], p);
  }
  if (count != 5)
    return;
  snprintf(text, sizeof(text), "%s %s, %s", words[1], words[2], words[4]);
  if (strlen(text) >= 16 || strlen(words[3]) >= 16)
    return;
  strcpy(date, text);
  strcpy(clock, words[3]);
}

/* Prints the description in pieces of at most 55 characters, broken at the
   rightmost blank of each stretch; continuation lines align under the text. */
static void PrintDescription(const char *text)
{
  BOOL first = TRUE;
  size_t rest = strlen(text);

  while (rest > WRAP_WIDTH) {
    size_t cut = 0;
    size_t next;
    size_t i;
    for (i = WRAP_WIDTH; i >= 1; i--) {
      if (text[i] == ' ') {
        cut = i;
        break;
      }
    }
    if (cut != 0) {
      next = cut + 1; /* the blank is dropped */
    } else {
      /* No blank to break at: a hard break, before a double-byte character
         that would not fit whole. */
      const char *p = text;
      while (*p && (size_t)(CharNextA(p) - text) <= WRAP_WIDTH)
        p = CharNextA(p);
      cut = p > text ? (size_t)(p - text) : WRAP_WIDTH;
      next = cut;
    }
    printf(first ? "%.*s" : "\n                   %.*s", (int)cut, text);
    first = FALSE;
    text += next;
    rest -= next;
  }
  printf(first ? "%s" : "\n                   %s", text);
}

/* Level 0 stops after the headline, any replacement note and a failed verify. Level 1 adds the
   description, files and replaced fixes, level 3 the backup directory and a passed verify, level 5
   the flags and link dates. */
void PrintHotfix(HFFIX *fix, DWORD level)
{
  char date[16], clock[16];
  char path[HF_PATH_SIZE];
  HFFILE *file;
  char *name;

  /* Zero counts as no recorded time; formatting it would show a date around the start of 1970. */
  if (fix->InstalledOn == 0) {
    strcpy(date, "????????");
    strcpy(clock, "??:??:??");
  } else {
    FormatInstallTime(fix->InstalledOn, date, clock);
  }
  printf("\n   %s was installed on %s at %s by %s.", fix->Name, date, clock, fix->InstalledBy);
  if (fix->ReplacedBy[0] != '\0')
    printf("\n   - Fix was replaced by %s.", fix->ReplacedBy);
  if (fix->Valid == 0 || level > 2) {
    if (fix->Valid == 0)
      printf("\n   %c Fix %s last verify%c", '*', "failed", '!');
    else
      printf("\n   %c Fix %s last verify%c", '-', "passed", '.');
  }
  if (level == 0)
    return;

  printf("\n   - Description = ");
  PrintDescription(fix->Description);

  if (level > 2) {
    if (!TranslatePath(fix->BackupDir, path))
      snprintf(path, sizeof(path), "%s", fix->BackupDir);
    printf("\n   - Backup Directory = %s", path);
  }
  for (file = FirstFile(fix); file != NULL; file = NextFile(fix)) {
    if (!TranslatePath(file->Name, path))
      snprintf(path, sizeof(path), "%s", file->Name);
    printf("\n   - Corrected file = %s", path);
    if (level > 4) {
      printf("\n                      Flags = 0x%08x", (unsigned)file->Flags);
      printf("\n                      Old Link Date = 0x%08x", (unsigned)file->OldLinkDate);
      printf("\n                      New Link Date = 0x%08x", (unsigned)file->NewLinkDate);
    }
  }
  for (name = FirstReplaces(fix); name != NULL; name = NextReplaces(fix)) {
    /* Compares addresses, not text, so just the first list item gets the label. */
    if (name == (char *)fix->Replaces.First->Item)
      printf("\n   - Replaces = %s", name);
    else
      printf("\n                %s", name);
  }
  printf("\n");
}

/* One record is reused for all entries and reset after each. A name that matches nothing prints a
   message but does not by itself make the result FALSE. */
BOOL ListHotfixes(HFCMD *cmd)
{
  HFFIX *fix = (HFFIX *)HfAlloc(sizeof(HFFIX));
  DWORD count = 0;
  BOOL found = FALSE;
  BOOL opened;

  if (fix == NULL) {
    ShowMessage(MSG_NO_MEMORY);
    return FALSE;
  }
  InitFix(fix);
  ClearArchiveState();
  opened = OpenArchive(cmd->ServerName);
  if (!opened) {
    printf("\nHotfix: No fixes found.");
  } else {
    while (ReadNextFix(fix)) {
      /* Counts entries before the name filter, so an empty archive and an unmatched name get
         different messages. */
      count++;
      if (cmd->HotfixName[0] == '\0' || strcmp(cmd->HotfixName, fix->Name) == 0) {
        PrintHotfix(fix, cmd->ListLevel);
        found = TRUE;
      }
      ResetFix(fix);
    }
    printf("\n");
    if (!found)
      printf("\n   Hotfix: %s", count == 0 ? "No hotfixes installed on system." : "The specified fix was not found.");
    CloseArchive();
  }
  ResetFix(fix);
  CloseArchiveIfOpen();
  HfFree(fix);
  /* An archive that could not be opened, or a stored value that was refused,
     is a failure of the command. */
  return opened && !ArchiveRefusedValue;
}
