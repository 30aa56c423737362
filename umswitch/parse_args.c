/* parse_arguments: the table walk, option matching and value conversion.
   The file-list kind hands over to file_list.c. */
#include "parse_args.h"

#include <stdint.h>
#include <string.h>

#include "parse_text.h"

/* ---- numbers, read as the C library's wide conversions read them, with
   the 32-bit long of the Win32 runtime ---- */

static BOOL is_space(WCHAR c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

/* Base 10, optional white space and sign; saturates at the 32-bit limits. */
static LONG read_decimal(const WCHAR *s) {
  unsigned long long value = 0;
  BOOL negative = FALSE;
  while (is_space(*s)) s++;
  if (*s == L'+' || *s == L'-') negative = *s++ == L'-';
  for (; *s >= L'0' && *s <= L'9'; s++) {
    /* Once the value is past the limit, further digits are read but not added, so the 64-bit value
       cannot overflow: "99999999999" stays at 9999999999 and gives 2147483647. */
    if (value <= 0x80000000ULL) value = value * 10 + (unsigned)(*s - L'0');
  }
  /* The lowest value is returned directly, since 0x80000000 does not fit a positive LONG that
     could then be negated. */
  if (negative) return value >= 0x80000000ULL ? (LONG)INT32_MIN : -(LONG)value;
  return value > 0x7FFFFFFFULL ? (LONG)INT32_MAX : (LONG)value;
}

static int hex_digit(WCHAR c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

/* Base 16, optional white space, sign and 0x prefix; saturates at 0xFFFFFFFF. */
static DWORD read_hex(const WCHAR *s) {
  unsigned long long value = 0;
  BOOL negative = FALSE;
  int d;
  while (is_space(*s)) s++;
  if (*s == L'+' || *s == L'-') negative = *s++ == L'-';
  /* The prefix is skipped only when a hex digit follows it. "0x1F" gives 31, while "0x" alone is
     read as the digit 0 and ends at the x. */
  if (s[0] == L'0' && (s[1] == L'x' || s[1] == L'X') && hex_digit(s[2]) >= 0) s += 2;
  for (; (d = hex_digit(*s)) >= 0; s++) {
    if (value <= 0xFFFFFFFFULL) value = value * 16 + (unsigned)d;
  }
  if (value > 0xFFFFFFFFULL) return 0xFFFFFFFFu;
  /* A minus sign wraps around modulo 2^32, so -1 becomes 0xFFFFFFFF. */
  return negative ? (DWORD)(0u - (DWORD)value) : (DWORD)value;
}

/* Writes the low bytes first, so 0x1234 with width 2 is stored as 34 12. The width must not exceed
   4. Copying bytes also means that the target needs no alignment. */
static void store_bytes(void *target, DWORD value, size_t width) {
  BYTE bytes[4];
  size_t i;
  for (i = 0; i < 4; i++) bytes[i] = (BYTE)(value >> (8 * i));
  memcpy(target, bytes, width);
}

/* Stores the low bytes of a number; never more than the target holds. */
static void store_number(ARGTOKEN *entry, DWORD value, size_t width) {
  /* Higher bytes are dropped without an error: "300" for an AK_CHAR_NUMBER stores 44. */
  store_bytes(entry->target, value, width < entry->length ? width : entry->length);
}

/* A switch is a 32-bit integer; a length from 1 to 3 limits what is written. */
static void store_switch(ARGTOKEN *entry) {
  store_bytes(entry->target, 1, entry->length != 0 && entry->length < 4 ? entry->length : 4);
}

/* For these kinds the entry's length counts characters; for the others it counts bytes. */
static BOOL is_string_kind(USHORT kind) {
  return kind == AK_STRING || kind == AK_TEXT || kind == AK_NAME || kind == AK_REST_OF_LINE || kind == AK_PATH;
}

/* Copies at most length characters and fills the rest of them with zeros;
   the caller's terminator after them stays. */
static void store_text(ARGTOKEN *entry, const WCHAR *text) {
  WCHAR *target = (WCHAR *)entry->target;
  size_t i = 0;
  /* Empty text gets here before convert_value has checked the target, and parse_arguments calls
     this directly for a missing value, so a null target must be accepted. */
  if (!target) return;
  /* Longer text is cut without a report: length 5 keeps "abcde" of "abcdefg". The target needs
     room for length + 1 characters. */
  for (; i < entry->length && text[i]; i++) target[i] = text[i];
  for (; i < entry->length; i++) target[i] = 0;
}

/* FALSE means that nothing was stored; parse_arguments turns it into PR_INVALID. */
BOOL convert_value(ARGTOKEN *entry, const WCHAR *text) {
  USHORT kind = entry->kind;
  /* "/str:" is a valid empty string, while an empty number such as "/n:" is refused. */
  if (text[0] == 0) {
    if (kind != AK_STRING && kind != AK_PATH) return FALSE;
    store_text(entry, text);
    return TRUE;
  }
  if (entry->length == 0 || entry->target == NULL) return FALSE;
  switch (kind) {
    case AK_CHAR_NUMBER:
      store_number(entry, (DWORD)read_decimal(text), 1);
      return TRUE;
    case AK_CHARACTER:
      store_number(entry, text[0], 2);
      return TRUE;
    case AK_SHORT:
      store_number(entry, (DWORD)read_decimal(text), 2);
      return TRUE;
    case AK_USHORT:
      if (text[0] == L'-') return FALSE;
      store_number(entry, (DWORD)read_decimal(text), 2);
      return TRUE;
    case AK_LONG:
      store_number(entry, (DWORD)read_decimal(text), 4);
      return TRUE;
    case AK_ULONG:
    case AK_NUMBER:
      if (text[0] == L'-') return FALSE;
      store_number(entry, (DWORD)read_decimal(text), 4);
      return TRUE;
    case AK_HEX_USHORT:
      if (text[0] == L'-') return FALSE;
      store_number(entry, read_hex(text), 2);
      return TRUE;
    case AK_HEX_ULONG:
      if (text[0] == L'-') return FALSE;
      store_number(entry, read_hex(text), 4);
      return TRUE;
    case AK_STRING:
    case AK_TEXT:
    case AK_NAME:
    case AK_REST_OF_LINE:
      store_text(entry, text);
      return TRUE;
    case AK_PATH:
      /* Drops one leading backslash only: "\dir" is stored as "dir". */
      store_text(entry, text[0] == L'\\' ? text + 1 : text);
      return TRUE;
    default: /* markers, switches, file lists and unknown kinds take no value */
      return FALSE;
  }
}

/* ---- the table walk ---- */

static BOOL is_option(const WCHAR *text) { return text[0] == L'/' || text[0] == L'-'; }

/* Positional entries are those whose name starts with neither '/' nor '-'. The search includes the
   entry passed in, so the caller moves on with positional + 1. */
static ARGTOKEN *next_positional(ARGTOKEN *entry) {
  for (; entry->name; entry++) {
    if (!is_option(entry->name)) return entry;
  }
  return NULL;
}

/* The first entry whose name matches the option. The first characters are
   not compared, so '/' and '-' are interchangeable; *name_length receives the
   length of the matched name. */
static ARGTOKEN *find_option(ARGTOKEN *table, const WCHAR *option, size_t *name_length) {
  size_t option_length = wide_length(option);
  ARGTOKEN *entry;
  for (entry = table; entry->name; entry++) {
    size_t length = wide_length(entry->name);
    /* An empty name is skipped also because length - 1 would wrap around below. */
    if (length == 0 || option_length < length) continue;
    if (!wide_iequal_n(option + 1, entry->name + 1, length - 1)) continue;
    /* The name must be the whole option or be followed by ':'. Thus "/u16" is not taken for "/u",
       as a '1' follows there. A marker accepts no ':' part. The first fitting entry in table order
       wins. */
    if (option_length == length || (entry->kind != AK_MARKER && option[length] == L':')) {
      *name_length = length;
      return entry;
    }
  }
  return NULL;
}

static void clear_targets(ARGTOKEN *table) {
  ARGTOKEN *entry;
  for (entry = table; entry->name; entry++) {
    if (entry->length == 0 || entry->target == NULL) continue;
    /* String lengths are in two-byte characters, hence the doubling. The character after them is
       not cleared, and neither are the entry's flags. */
    memset(entry->target, 0, is_string_kind(entry->kind) ? (size_t)entry->length * 2 : entry->length);
  }
}

/* Appends " argument" to the stored rest-of-line text; FALSE when the text
   would pass the entry's length. */
static BOOL append_rest(ARGTOKEN *entry, const WCHAR *argument) {
  WCHAR *text = (WCHAR *)entry->target;
  size_t used = wide_length(text);
  size_t add = wide_length(argument);
  /* The terminator may land at text[length], the extra character of the target. With length 11,
     "hello" and "world" just fit: 5 + 1 + 5 = 11. */
  if (used + 1 + add > entry->length) return FALSE;
  text[used] = L' ';
  memcpy(text + used + 1, argument, add * sizeof(WCHAR));
  text[used + 1 + add] = 0;
  return TRUE;
}

/* Walks the arguments once: plain ones fill the positional entries in table order, options are
   looked up by name. PA_CONTINUE lets the walk go on after most errors, collecting their bits in
   the result. Each early return skips the check for required entries at the end. */
USHORT parse_arguments(LONG count, WCHAR **arguments, ARGTOKEN *table, USHORT options) {
  USHORT result = 0;
  ARGTOKEN *positional;
  ARGTOKEN *rest_of_line = NULL;
  LONG i;

  if (count <= 0) return PR_NO_ARGUMENTS;
  /* A vector that ends (NULL) before count ends there. */
  for (i = 0; i < count; i++) {
    if (arguments[i] == NULL) break;
  }
  count = i;
  if (count == 0) return PR_NO_ARGUMENTS;

  if (!(options & PA_NO_CLEAR)) clear_targets(table);
  positional = next_positional(table);

  for (i = 0; i < count; i++) {
    const WCHAR *argument = arguments[i];

    /* Once a rest-of-line value has begun, all later arguments belong to it, even those that look
       like options. Text that does not fit ends the parse, with PA_CONTINUE too. */
    if (rest_of_line) {
      if (!append_rest(rest_of_line, argument)) return (USHORT)(result | PR_TOO_MANY);
      continue;
    }

    if (!is_option(argument)) {
      if (!positional) {
        result |= PR_TOO_MANY;
        if (!(options & PA_CONTINUE)) return result;
        continue;
      }
      /* A file list takes every remaining argument, options included. The list must be reset
         first, or names from an earlier call would stay in it. The caller receives a pointer to
         the shared name table, which the next reset empties. */
      if (positional->kind == AK_FILE_LIST) {
        ARGLIST *list = (ARGLIST *)positional->target;
        ARGLIST found;
        positional->flags |= AT_PRESENT;
        reset_file_list();
        for (; i < count; i++) expand_wildcards(arguments[i]);
        found = current_file_list();
        if (list) *list = found;
        return result;
      }
      /* After a failed conversion the entry stays current, so with PA_CONTINUE the next plain
         argument is tried on it again. */
      if (!convert_value(positional, argument)) {
        result |= PR_INVALID;
        if (!(options & PA_CONTINUE)) return result;
        continue;
      }
      positional->flags |= AT_PRESENT;
      if (options & PA_STOP_AFTER_VALUE) return result;
      if (positional->kind == AK_REST_OF_LINE) {
        rest_of_line = positional;
      } else {
        positional = next_positional(positional + 1);
      }
      continue;
    }

    {
      size_t name_length = 0;
      ARGTOKEN *entry = find_option(table, argument, &name_length);
      const WCHAR *value = NULL;
      if (!entry) {
        if (options & PA_SKIP_UNMATCHED) continue;
        result |= PR_INVALID;
        if (!(options & PA_CONTINUE)) return result;
        continue;
      }
      /* The flags live in the table and are not cleared here, so an entry already marked before
         the call counts as a duplicate as well. The new value still replaces the old one. */
      if (entry->flags & AT_PRESENT) result |= PR_DUPLICATE;
      if (entry->kind == AK_MARKER) {
        entry->flags |= AT_PRESENT;
        continue;
      }
      if (entry->kind == AK_SWITCH) {
        entry->flags |= AT_PRESENT;
        if (entry->target) store_switch(entry);
        continue;
      }
      /* A value follows the colon or is the next argument, unless that one looks like an option.
         So "/l:-5" stores -5, but in "/l -5" the "-5" is looked up as an option and "/l" has no
         value. */
      if (argument[name_length] == L':') {
        value = argument + name_length + 1;
      } else if (i + 1 < count && !is_option(arguments[i + 1])) {
        value = arguments[++i];
      }
      if (!value) {
        /* These two kinds may go without a value: the target becomes empty and the entry still
           counts as present. */
        if (entry->kind == AK_STRING || entry->kind == AK_PATH) {
          entry->flags |= AT_PRESENT;
          store_text(entry, L"");
          continue;
        }
        result |= PR_INVALID;
        if (!(options & PA_CONTINUE)) return result;
        continue;
      }
      if (!convert_value(entry, value)) {
        result |= PR_INVALID;
        if (!(options & PA_CONTINUE)) return result;
        continue;
      }
      entry->flags |= AT_PRESENT;
      if (options & PA_STOP_AFTER_VALUE) return result;
    }
  }

  {
    ARGTOKEN *entry;
    for (entry = table; entry->name; entry++) {
      /* One missing entry is enough, as the result has a single bit for all of them. */
      if ((entry->flags & AT_REQUIRED) && !(entry->flags & AT_PRESENT)) {
        result |= PR_MISSING_REQUIRED;
        break;
      }
    }
  }
  return result;
}
