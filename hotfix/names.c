/* names.c: file and hotfix names compared the way Windows resolves them,
   and the character steps every scan of a name takes.

   Two FILE lines may name one file in disguise ("c.txt." and "c.txt",
   "x/../c.txt", other letter case); a backup directory path may climb out of
   the backup store with "..". Every such decision is taken on the folded form
   of a name: "/" read as "\", "." and ".." components resolved, trailing dots
   and blanks of every component dropped, letters in upper case.

   Names are text of the ANSI code page. In a double-byte code page the second
   byte of a character can be the byte of "\" or of a letter, so names are
   scanned character by character (CharNextA), never byte by byte; in a
   single-byte code page every byte is a character and nothing changes. */
#include "hotfix.h"

#include <ctype.h>
#include <string.h>

#define BACKUP_STORE_PREFIX "HOTFIX"

/* ---- characters of the ANSI code page ------------------------------------- */

/* A single-byte character: the byte at p is a character of its own. */
static BOOL IsSingleByte(const char *p)
{
  return *p != '\0' && CharNextA(p) == p + 1;
}

char *LastSeparator(const char *path)
{
  const char *last = NULL;
  for (; *path; path = CharNextA(path))
    if (*path == '\\')
      last = path;
  return (char *)last;
}

BOOL EndsWithSeparator(const char *path)
{
  const char *last = NULL;
  for (; *path; path = CharNextA(path))
    last = path;
  return last != NULL && *last == '\\';
}

char *FindCharacter(const char *text, char c)
{
  for (; *text; text = CharNextA(text))
    if (*text == c)
      return (char *)text;
  return NULL;
}

char *FindPart(const char *text, const char *part)
{
  size_t length = strlen(part);
  for (; *text; text = CharNextA(text))
    if (strncmp(text, part, length) == 0)
      return (char *)text;
  return length == 0 ? (char *)text : NULL;
}

void UpperCaseLetters(char *text)
{
  while (*text) {
    char *next = CharNextA(text);
    if (next == text + 1 && *text >= 'a' && *text <= 'z')
      *text = (char)(*text - 'a' + 'A');
    text = next;
  }
}

/* ---- folded names ---------------------------------------------------------- */

/* Appends one component to the folded path, resolving "." and "..". The
   first `fixed` characters (drive and root) are never climbed over. */
static BOOL AppendComponent(char *out, size_t size, size_t fixed, const char *start, size_t length)
{
  size_t used = strlen(out);
  BOOL dot = length == 1 && start[0] == '.';
  BOOL dotDot = length == 2 && start[0] == '.' && start[1] == '.';
  /* A component's trailing dots and blanks are not part of its name. */
  if (!dot && !dotDot) {
    const char *end = start + length, *p, *kept = start;
    for (p = start; p < end; p = CharNextA(p))
      if (!(IsSingleByte(p) && (*p == '.' || *p == ' ')))
        kept = CharNextA(p);
    length = (size_t)((kept < end ? kept : end) - start);
  }
  if (length == 0 || dot)
    return TRUE;
  if (dotDot) {
    /* The last component goes with the separator before it. */
    char *separator = LastSeparator(out + fixed);
    used = separator != NULL ? (size_t)(separator - out) : fixed;
    out[used] = '\0';
    return TRUE;
  }
  if (used + (used > fixed ? 1 : 0) + length >= size)
    return FALSE;
  if (used > fixed)
    out[used++] = '\\';
  memcpy(out + used, start, length);
  out[used + length] = '\0';
  UpperCaseLetters(out + used);
  return TRUE;
}

BOOL FoldName(const char *path, char *out, size_t size)
{
  size_t fixed = 0;
  const char *p = path;

  if (size < 4)
    return FALSE;
  out[0] = '\0';
  /* A drive prefix "X:" and a root separator stay; ".." never climbs above them. */
  if (isalpha((unsigned char)p[0]) && p[1] == ':') {
    out[0] = (char)toupper((unsigned char)p[0]);
    out[1] = ':';
    out[2] = '\0';
    fixed = 2;
    p += 2;
  }
  if (*p == '\\' || *p == '/') {
    out[fixed++] = '\\';
    out[fixed] = '\0';
    while (*p == '\\' || *p == '/')
      p++;
  }
  while (*p) {
    const char *start = p;
    while (*p && *p != '\\' && *p != '/')
      p = CharNextA(p);
    if (!AppendComponent(out, size, fixed, start, (size_t)(p - start)))
      return FALSE;
    while (*p == '\\' || *p == '/')
      p++;
  }
  return TRUE;
}

BOOL FoldedFileName(const char *path, char *out, size_t size)
{
  char folded[MAX_PATH];
  const char *slash;
  if (!FoldName(path, folded, sizeof(folded)))
    return FALSE;
  slash = LastSeparator(folded);
  return CopyField(out, size, slash ? slash + 1 : (folded[1] == ':' ? folded + 2 : folded));
}

BOOL SameTarget(const char *a, const char *b)
{
  char foldedA[MAX_PATH], foldedB[MAX_PATH];
  if (!FoldName(a, foldedA, sizeof(foldedA)) || !FoldName(b, foldedB, sizeof(foldedB)))
    return strcmp(a, b) == 0;
  return strcmp(foldedA, foldedB) == 0;
}

/* ---- names in a description ----------------------------------------------- */

/* The hotfix name becomes an archive key name: an empty one would be the
   archive key itself, one with a backslash a key inside another entry. */
static BOOL CheckHotfixName(const HFFIX *fix)
{
  if (fix->Name[0] == '\0' || FindCharacter(fix->Name, '\\') != NULL) {
    ShowMessage(MSG_BAD_HOTFIX_NAME, fix->Name);
    return FALSE;
  }
  return TRUE;
}

/* A hotfix that replaces itself marks its own entry as replaced, and a
   replaced hotfix can never be removed. Archive key names ignore case. */
static BOOL CheckReplacesOthers(HFFIX *fix)
{
  char *name;
  BOOL ok = TRUE;
  for (name = FirstReplaces(fix); name != NULL; name = NextReplaces(fix))
    if (lstrcmpiA(name, fix->Name) == 0) {
      ShowMessage(MSG_REPLACES_ITSELF, fix->Name, name);
      ok = FALSE;
    }
  return ok;
}

/* Two FILE lines naming one file would share one backup copy and the second
   would overwrite the original saved by the first. */
static BOOL CheckOneLinePerTarget(HFFIX *fix)
{
  HFLIST *files = &fix->Files;
  HFNODE *outer, *inner;
  BOOL ok = TRUE;
  for (outer = files->First; outer != NULL; outer = outer->Next)
    for (inner = outer->Next; inner != NULL; inner = inner->Next) {
      const HFFILE *a = (const HFFILE *)outer->Item;
      const HFFILE *b = (const HFFILE *)inner->Item;
      if (SameTarget(a->Name, b->Name)) {
        ShowMessage(MSG_SAME_TARGET, a->Name, b->Name);
        ok = FALSE;
      }
    }
  return ok;
}

BOOL CheckDescriptionNames(HFFIX *fix)
{
  BOOL ok = CheckHotfixName(fix);
  if (!CheckReplacesOthers(fix))
    ok = FALSE;
  if (!CheckOneLinePerTarget(fix))
    ok = FALSE;
  return ok;
}

/* ---- the backup store ----------------------------------------------------- */

BOOL InsideBackupStore(const char *path, BOOL rootAllowed, char *folded /* HF_PATH_SIZE */)
{
  char root[HF_PATH_SIZE], foldedRoot[MAX_PATH], translated[HF_PATH_SIZE];
  size_t rootLength;
  const char *store, *rest;

  folded[0] = '\0';
  if (!TranslatePath("%SystemRoot%", root) || !FoldName(root, foldedRoot, sizeof(foldedRoot)))
    return FALSE;
  if (!CopyField(translated, sizeof(translated), path))
    return FALSE;
  TranslatePath(path, translated);
  if (!FoldName(translated, folded, HF_PATH_SIZE))
    return FALSE;
  rootLength = strlen(foldedRoot);
  if (EndsWithSeparator(foldedRoot))
    rootLength--; /* "C:\" as system root */
  if (strncmp(folded, foldedRoot, rootLength) != 0 || folded[rootLength] != '\\')
    return FALSE;
  /* The store is a directory of the system root whose name begins with HOTFIX. */
  store = folded + rootLength + 1;
  if (strncmp(store, BACKUP_STORE_PREFIX, strlen(BACKUP_STORE_PREFIX)) != 0)
    return FALSE;
  rest = FindCharacter(store, '\\');
  if (rest == NULL)
    return rootAllowed;
  return rest[1] != '\0';
}
