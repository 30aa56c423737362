/* General command-line token parser.

   The caller describes every option and every positional argument in a table
   of ARGTOKEN entries ended by an entry whose name is NULL; parse_arguments
   walks the arguments, converts each value to the type its entry names,
   stores it at the entry's target, marks the entries that occurred and
   returns a set of PR_ problem bits (0 when all is well). All strings are
   16-bit. Nothing is printed except the messages of the file-list code. */
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _ARGTOKEN {
  const WCHAR *name; /* "/opt" or "-opt"; any other first character: positional */
  USHORT flags;      /* AT_ bits */
  USHORT kind;       /* AK_ value kind */
  USHORT length;     /* string kinds: characters; other kinds: bytes of the target */
  void *target;
} ARGTOKEN, *PARGTOKEN;

/* Entry flags. */
#define AT_REQUIRED 0x0001 /* set by the caller: the entry must occur */
#define AT_PRESENT 0x0002  /* set by the parser: the entry occurred */

/* Value kinds. */
#define AK_MARKER 0        /* nothing stored; exact name only */
#define AK_SWITCH 1        /* 32-bit 1; a ":value" is ignored */
#define AK_CHAR_NUMBER 2   /* signed decimal, 8 bits */
#define AK_CHARACTER 3     /* first character of the value, 16 bits */
#define AK_STRING 4        /* text; an empty value stores "" */
#define AK_SHORT 5         /* signed decimal, 16 bits */
#define AK_USHORT 6        /* decimal, 16 bits, no leading '-' */
#define AK_LONG 7          /* signed decimal, 32 bits */
#define AK_ULONG 8         /* decimal, 32 bits, no leading '-' */
#define AK_HEX_USHORT 9    /* hexadecimal, 16 bits, no leading '-' */
#define AK_HEX_ULONG 10    /* hexadecimal, 32 bits, no leading '-' */
#define AK_NUMBER 11       /* as AK_ULONG */
#define AK_TEXT 12         /* text; an empty value is an error */
#define AK_NAME 13         /* as AK_TEXT */
#define AK_REST_OF_LINE 14 /* as AK_TEXT; positional: also takes every later argument */
#define AK_FILE_LIST 15    /* ARGLIST of names, wildcards expanded; positional only */
#define AK_PATH 16         /* as AK_STRING, one leading '\' dropped */

/* Options of parse_arguments. */
#define PA_CONTINUE 1         /* go on with the next argument after an error */
#define PA_STOP_AFTER_VALUE 2 /* return once one value has been stored */
#define PA_SKIP_UNMATCHED 4   /* skip options that match no entry */
#define PA_NO_CLEAR 8         /* leave the targets as they are before parsing */

/* Result bits. */
#define PR_MISSING_REQUIRED 0x01 /* an AT_REQUIRED entry did not occur */
#define PR_INVALID 0x02          /* unknown option, missing or bad value */
#define PR_DUPLICATE 0x04        /* an option occurred more than once */
#define PR_NO_ARGUMENTS 0x08     /* no arguments at all (returned alone) */
#define PR_TOO_MANY 0x10         /* no positional entry left, or rest of line too long */

/* Target of an AK_FILE_LIST entry. The names belong to the parser's file
   list and stay valid until the program ends. */
typedef struct _ARGLIST {
  LONG count;
  WCHAR **names; /* count names, then NULL */
} ARGLIST, *PARGLIST;

/* Sizes of the file list and of its path buffers. */
#define FILE_LIST_MAX_NAMES 10220
#define FILE_LIST_TEXT_CHARS 10220
#define FILE_LIST_PATH_CHARS 128

USHORT parse_arguments(LONG count, WCHAR **arguments, ARGTOKEN *table, USHORT options);

/* Pieces of the parser, declared for its tests and fuzzers. */
BOOL convert_value(ARGTOKEN *entry, const WCHAR *text);
int expand_wildcards(const WCHAR *argument);
void reset_file_list(void);
ARGLIST current_file_list(void);
BOOL split_wild_path(const WCHAR *path, WCHAR *directory, WCHAR *pattern, WCHAR *rest);
BOOL path_exists(const WCHAR *path);
BOOL match_name(const WCHAR *pattern, WCHAR *name);

#ifdef __cplusplus
}
#endif
