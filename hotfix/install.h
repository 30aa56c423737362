/* install.h: what the checks of an install (install_check.c) hand to the
   steps that install its files (install.c): the sets of files the checks
   found, and the small helpers both use. */
#pragma once

#include "hotfix.h"

/* HOTFIX.INI holds at most 2048 bytes of section text, so a hotfix has far
   fewer files than this. */
#define MAX_TRACKED 1024

/* Set by CheckInstall for the one install of this process run. */
extern HFFILE *Kept[MAX_TRACKED]; /* reinstall: the system already holds the hotfix's version */
extern DWORD KeptCount;
extern HFFILE *Present[MAX_TRACKED]; /* files whose target exists on the system */
extern DWORD PresentCount;
extern HFFILE *Carried[MAX_TRACKED]; /* reinstall: earlier files the new description no longer lists */
extern DWORD CarriedCount;
extern BOOL WasArchived; /* the hotfix was in the archive before this run */

BOOL Track(HFFILE **set, DWORD *count, HFFILE *file); /* FALSE when the set is full */
BOOL IsTracked(HFFILE *const *set, DWORD count, const HFFILE *file);
int CompareNoCase(const char *a, const char *b);
/* On a multiprocessor system the hotfix's NTKRNLMP.EXE becomes NTOSKRNL.EXE. */
void SubstituteKernel(char *newFile, const char *target);
