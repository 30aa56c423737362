/* The file list of AK_FILE_LIST entries: wildcard expansion through
   directory searches (also through wildcard directory components), name
   matching and the per-argument sort.

   Paths are built in buffers of FILE_LIST_PATH_CHARS characters. A path that
   does not fit is refused, never cut: an argument that long is not searched
   (it is passed on unchanged, as one that matched nothing), and a directory
   entry whose path would not fit is skipped. */
#include <stdio.h>
#include <string.h>

#include "parse_args.h"
#include "parse_text.h"

#define PATH_CHARS FILE_LIST_PATH_CHARS

typedef struct _SEARCHREC {
  struct _SEARCHREC *next;
  WCHAR *directory; /* with its trailing separators; may be empty */
  WCHAR *pattern;   /* one path component with wildcards */
  WCHAR *rest;      /* the path after the pattern, from its separator on */
} SEARCHREC;

static LONG list_count;
static LONG list_capacity = FILE_LIST_MAX_NAMES;
static WCHAR **list_names; /* list_capacity + 1 slots */
static WCHAR *list_text;   /* FILE_LIST_TEXT_CHARS characters */
static size_t text_used;
static SEARCHREC *search_queue;

static void *heap_alloc(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
static void heap_free(void *p) {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}

static void error_text(const char *text) { fputs(text, stderr); }

static BOOL is_separator(WCHAR c) { return c == L'\\' || c == L'/' || c == L':'; }
static BOOL is_slash(WCHAR c) { return c == L'\\' || c == L'/'; }
static BOOL is_wild(WCHAR c) { return c == L'*' || c == L'?' || c == L'['; }

/* Copies a string into a path buffer; FALSE (and nothing copied) when it does not fit. */
static BOOL path_copy(WCHAR *buffer, const WCHAR *text) {
  size_t n = wide_length(text);
  if (n >= PATH_CHARS) return FALSE;
  memcpy(buffer, text, (n + 1) * sizeof(WCHAR));
  return TRUE;
}

/* buffer = a + b + c when that fits a path buffer. */
static BOOL path_join(WCHAR *buffer, const WCHAR *a, const WCHAR *b, const WCHAR *c) {
  size_t na = wide_length(a), nb = wide_length(b), nc = wide_length(c);
  if (na + nb + nc >= PATH_CHARS) return FALSE;
  memcpy(buffer, a, na * sizeof(WCHAR));
  memcpy(buffer + na, b, nb * sizeof(WCHAR));
  memcpy(buffer + na + nb, c, (nc + 1) * sizeof(WCHAR));
  return TRUE;
}

static WCHAR *lower_copy(const WCHAR *text) {
  size_t n = wide_length(text), i;
  WCHAR *copy = (WCHAR *)heap_alloc((n + 1) * sizeof(WCHAR));
  if (!copy) return NULL;
  for (i = 0; i <= n; i++) copy[i] = wide_lower(text[i]);
  return copy;
}

void reset_file_list(void) {
  list_count = 0;
  list_capacity = FILE_LIST_MAX_NAMES;
  text_used = 0;
  if (list_names) list_names[0] = NULL;
}

ARGLIST current_file_list(void) {
  ARGLIST list;
  list.count = list_count;
  list.names = list_names;
  return list;
}

static int add_arg_to_list(const WCHAR *name) {
  size_t length = wide_length(name);
  if (list_count >= list_capacity) {
    error_text("add_arg_to_list: too many arguments\n");
    return -1;
  }
  if (!list_names) {
    WCHAR **names = (WCHAR **)heap_alloc(((size_t)list_capacity + 1) * sizeof(WCHAR *));
    WCHAR *text = names ? (WCHAR *)heap_alloc(FILE_LIST_TEXT_CHARS * sizeof(WCHAR)) : NULL;
    if (!names || !text) {
      heap_free(names);
      error_text("add_arg_to_list: not enough memory\n");
      return -1;
    }
    list_names = names;
    list_text = text;
    text_used = 0;
  }
  /* The last character of the text buffer is never used. */
  if (text_used + length + 1 > FILE_LIST_TEXT_CHARS - 1) {
    error_text("add_arg_to_list: argument buffer too small\n");
    return -1;
  }
  memcpy(list_text + text_used, name, (length + 1) * sizeof(WCHAR));
  list_names[list_count++] = list_text + text_used;
  list_names[list_count] = NULL;
  text_used += length + 1;
  return 0;
}

static void free_record(SEARCHREC *record) {
  heap_free(record->directory);
  heap_free(record->pattern);
  heap_free(record->rest);
  heap_free(record);
}

static int add_search_list(const WCHAR *directory, const WCHAR *pattern, const WCHAR *rest) {
  SEARCHREC *record = (SEARCHREC *)heap_alloc(sizeof(SEARCHREC));
  SEARCHREC **tail;
  if (!record) {
    error_text("add_search_list: not enough memory (malloc)");
    return -1;
  }
  record->next = NULL;
  record->directory = record->pattern = record->rest = NULL;
  if ((record->directory = lower_copy(directory)) == NULL) {
    error_text("add_search_list: not enough memory (strdup1)");
  } else if ((record->pattern = lower_copy(pattern)) == NULL) {
    error_text("add_search_list: not enough memory (strdup2)");
  } else if ((record->rest = lower_copy(rest)) == NULL) {
    error_text("add_search_list: not enough memory (strdup3)");
  }
  if (!record->rest) {
    free_record(record);
    return -1;
  }
  for (tail = &search_queue; *tail; tail = &(*tail)->next) {
  }
  *tail = record;
  return 0;
}

BOOL split_wild_path(const WCHAR *path, WCHAR *directory, WCHAR *pattern, WCHAR *rest) {
  size_t start = 0, i = 0, end;
  if (wide_length(path) >= PATH_CHARS) return FALSE; /* refused: see the top of this file */
  while (path[i] && !is_wild(path[i])) {
    if (is_separator(path[i])) {
      i++;
      while (is_slash(path[i])) i++;
      start = i;
    } else {
      i++;
    }
  }
  if (!path[i]) return FALSE;
  for (end = i; path[end] && !is_slash(path[end]); end++) {
  }
  memcpy(directory, path, start * sizeof(WCHAR));
  directory[start] = 0;
  memcpy(pattern, path + start, (end - start) * sizeof(WCHAR));
  pattern[end - start] = 0;
  path_copy(rest, path + end);
  return TRUE;
}

BOOL path_exists(const WCHAR *path) {
  WCHAR copy[PATH_CHARS];
  size_t n;
  if (!path_copy(copy, path)) return FALSE;
  for (n = wide_length(copy); n > 0 && is_slash(copy[n - 1]); n--) copy[n - 1] = 0;
  return GetFileAttributesW(copy) != INVALID_FILE_ATTRIBUTES;
}

static int search_dir(const SEARCHREC *record) {
  WCHAR search[PATH_CHARS], candidate[PATH_CHARS];
  WCHAR directory[PATH_CHARS], pattern[PATH_CHARS], rest[PATH_CHARS];
  WIN32_FIND_DATAW entry;
  HANDLE find;
  if (!path_join(search, record->directory, L"*.*", L"")) return 0;
  find = FindFirstFileW(search, &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    /* An empty directory without "." entries (a drive root) has nothing to search either. */
    return error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND ? 0 : -1;
  }
  do {
    WCHAR *name = entry.cFileName;
    size_t i;
    if (lstrcmpW(name, L".") == 0 || lstrcmpW(name, L"..") == 0) continue;
    for (i = 0; name[i]; i++) name[i] = wide_lower(name[i]);
    if (!path_join(candidate, record->directory, name, record->rest)) continue;
    if (!match_name(record->pattern, name)) continue;
    if (split_wild_path(candidate, directory, pattern, rest)) {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && path_exists(directory))
        add_search_list(directory, pattern, rest);
    } else if (path_exists(candidate)) {
      if (add_arg_to_list(candidate) < 0) {
        FindClose(find);
        return -1;
      }
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return 0;
}

/* Code unit order over at most PATH_CHARS positions; a name that begins
   another comes first. */
static int compare_names(const WCHAR *a, const WCHAR *b) {
  size_t i = 0;
  if (!a || !b) {
    error_text("internal error 1\n");
    return 0;
  }
  while (i < PATH_CHARS && a[i] == b[i] && a[i]) i++;
  if (i >= PATH_CHARS - 2) error_text("internal error 2\n");
  if (i >= PATH_CHARS || a[i] == b[i]) return 0;
  return (USHORT)a[i] < (USHORT)b[i] ? -1 : 1;
}

static void sort_names(LONG first, LONG end) {
  LONG last = end - 1; /* the last pair compared is (last - 1, last) */
  BOOL swapped = TRUE;
  while (swapped && last > first) {
    LONG i;
    swapped = FALSE;
    for (i = first; i < last; i++) {
      if (compare_names(list_names[i], list_names[i + 1]) > 0) {
        WCHAR *t = list_names[i];
        list_names[i] = list_names[i + 1];
        list_names[i + 1] = t;
        swapped = TRUE;
      }
    }
    last--;
  }
}

int expand_wildcards(const WCHAR *argument) {
  LONG before = list_count;
  WCHAR directory[PATH_CHARS], pattern[PATH_CHARS], rest[PATH_CHARS];
  if (split_wild_path(argument, directory, pattern, rest) && add_search_list(directory, pattern, rest) == 0) {
    while (search_queue) {
      /* Depth first: the records this search queues go before the older ones. */
      SEARCHREC *record = search_queue;
      SEARCHREC *older = record->next;
      SEARCHREC **tail;
      int status;
      search_queue = NULL;
      status = search_dir(record);
      free_record(record);
      for (tail = &search_queue; *tail; tail = &(*tail)->next) {
      }
      *tail = older;
      if (status < 0) {
        while (search_queue) {
          SEARCHREC *next = search_queue->next;
          free_record(search_queue);
          search_queue = next;
        }
      }
    }
  }
  if (list_count == before) {
    add_arg_to_list(argument);
    return 0;
  }
  sort_names(before, list_count);
  return 1;
}

BOOL match_name(const WCHAR *pattern, WCHAR *name) {
  const WCHAR *p = pattern;
  const WCHAR *n;
  const WCHAR *retry_pattern = NULL;
  const WCHAR *retry_name = NULL;

  /* Normalise: every space after the first character ends the name, and
     the extension after the last dot moves up to the first space, so
     "my long file.txt" is matched as "my.txt". A last dot before the first
     space ("report.old notes") leaves the name cut at that space. */
  if (name[0]) {
    WCHAR *first_space = NULL, *last_dot = NULL, *end, *q;
    for (q = name + 1; *q; q++) {
    }
    end = q;
    for (q = name + 1; q < end; q++) {
      if (*q == L' ') {
        if (!first_space) first_space = q;
        *q = 0;
      } else if (*q == L'.') {
        last_dot = q;
      }
    }
    if (first_space && last_dot && last_dot > first_space)
      memmove(first_space, last_dot, (wide_length(last_dot) + 1) * sizeof(WCHAR));
  }

  if (p[0] == L'*' && p[1] == 0) return TRUE;

  n = name;
  while (*n) {
    if (*p == L'*') {
      while (*p == L'*') p++;
      if (!*p) return TRUE;
      retry_pattern = p;
      retry_name = n;
      continue;
    }
    if (*p == L'?') {
      p++;
      n++;
      continue;
    }
    if (*p == L'[') {
      BOOL negated = FALSE, in_class = FALSE;
      const WCHAR *q = p + 1;
      if (*q == L'!') {
        negated = TRUE;
        q++;
      }
      while (*q && *q != L']') {
        if (q[1] == L'-' && q[2] && q[2] != L']') {
          if (*n >= q[0] && *n <= q[2]) in_class = TRUE;
          q += 3;
        } else {
          if (*n == *q) in_class = TRUE;
          q++;
        }
      }
      if (*q == L']') q++;
      /* A character a negated class excludes ends the comparison without
         going back to the retry point. After a '*' this is the plain walk
         too: "*[!x]y" does not match "xaby", as the star is not tried on
         past the excluded 'x'. */
      if (negated && in_class) return FALSE;
      if (negated || in_class) {
        p = q;
        n++;
        continue;
      }
    } else if (*p && *p == *n) {
      p++;
      n++;
      continue;
    }
    /* Mismatch: the star takes one more character. */
    if (!retry_pattern) return FALSE;
    n = ++retry_name;
    p = retry_pattern;
  }
  while (*p == L'*') p++;
  return *p == 0;
}
