/* names.c: file and hotfix names compared the way Windows resolves them.

   Two FILE lines may name one file in disguise ("c.txt." and "c.txt",
   "x/../c.txt", other letter case); a backup directory path may climb out of
   the backup store with "..". Every such decision is taken on the folded form
   of a name: "/" read as "\", "." and ".." components resolved, trailing dots
   and blanks of every component dropped, letters in upper case. */
#include "hotfix.h"

#include <ctype.h>
#include <string.h>

#define BACKUP_STORE_PREFIX "HOTFIX"

/* Appends one component to the folded path, resolving "." and "..". The
   first `fixed` characters (drive and root) are never climbed over. */
static BOOL AppendComponent(char *out, size_t size, size_t fixed, const char *start, size_t length)
{
  size_t used = strlen(out);
  /* A component's trailing dots and blanks are not part of its name. */
  if (!(length == 1 && start[0] == '.') && !(length == 2 && start[0] == '.' && start[1] == '.'))
    while (length > 0 && (start[length - 1] == '.' || start[length - 1] == ' '))
      length--;
  if (length == 0 || (length == 1 && start[0] == '.'))
    return TRUE;
  if (length == 2 && start[0] == '.' && start[1] == '.') {
    while (used > fixed && out[used - 1] != '\\')
      used--;
    if (used > fixed)
      used--; /* the separator before the dropped component */
    out[used] = '\0';
    return TRUE;
  }
  if (used + (used > fixed ? 1 : 0) + length >= size)
    return FALSE;
  if (used > fixed)
    out[used++] = '\\';
  while (length-- > 0)
    out[used++] = (char)toupper((unsigned char)*start++);
  out[used] = '\0';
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
      p++;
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
  slash = strrchr(folded, '\\');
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
  if (fix->Name[0] == '\0' || strchr(fix->Name, '\\') != NULL) {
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
  if (rootLength > 0 && foldedRoot[rootLength - 1] == '\\')
    rootLength--; /* "C:\" as system root */
  if (strncmp(folded, foldedRoot, rootLength) != 0 || folded[rootLength] != '\\')
    return FALSE;
  /* The store is a directory of the system root whose name begins with HOTFIX. */
  store = folded + rootLength + 1;
  if (strncmp(store, BACKUP_STORE_PREFIX, strlen(BACKUP_STORE_PREFIX)) != 0)
    return FALSE;
  rest = strchr(store, '\\');
  if (rest == NULL)
    return rootAllowed;
  return rest[1] != '\0';
}
