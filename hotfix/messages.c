/* messages.c: the message catalogue (the program's string table), system
   error texts, and the two path helpers every file-handling module uses. */
#include "hotfix.h"

#include <stdarg.h>
#include <string.h>

/* Looks up message ids in the executable's string table, fills in their arguments and sends the
   text to the console, a message box or a given stream; system error codes take a similar path
   through FormatMessage. ShowMessage and WriteMessage share FormatCatalogue, and ShowMessage alone
   obeys the UsePopups switch below. The path helpers expand a leading %NAME% and cut a path at its
   last backslash, writing into buffers the caller sizes at HF_PATH_SIZE. */
BOOL UsePopups = FALSE;

/* Loads catalogue entry `id` and formats it; the LoadString failure text
   takes its place when the entry is missing. */
static void FormatCatalogue(char *text, UINT id, va_list args)
{
  char format[HF_TEMPLATE_SIZE];
  if (LoadStringA(GetModuleHandleA(NULL), id, format, (int)sizeof(format)) > 0) {
    /* The catalogue text is itself the format, so the arguments a caller passes must match its
       conversions in number and type. Longer results are cut to HF_MESSAGE_SIZE. */
    vsnprintf(text, HF_MESSAGE_SIZE, format, args);
  } else {
    DWORD error = GetLastError();
    snprintf(text, HF_MESSAGE_SIZE, "{ErrorMessage(): LoadString(%d) failed, Error %ld, (0x%08X)}\n", (int)id,
             (long)error, (unsigned)error);
  }
}

void ShowMessage(UINT id, ...)
{
  char text[HF_MESSAGE_SIZE];
  va_list args;
  va_start(args, id);
  FormatCatalogue(text, id, args);
  va_end(args);
  if (UsePopups) {
    MessageBoxA(NULL, text, "Hotfix", MB_OK);
  } else {
    /* The text is already formatted; printing it through "%s" keeps a percent sign in a file name
       from being read as a conversion. */
    printf("%s", text);
    fflush(stdout);
  }
}

void WriteMessage(FILE *stream, UINT id, ...)
{
  char text[HF_MESSAGE_SIZE];
  va_list args;
  va_start(args, id);
  FormatCatalogue(text, id, args);
  va_end(args);
  fprintf(stream, "%s", text);
}

void GetSystemErrorText(DWORD code, char *buffer)
{
  LPSTR system = NULL;
  /* No insert arguments are passed, so IGNORE_INSERTS is needed for system texts that contain %1.
     ALLOCATE_BUFFER makes the call return a block that must go back through LocalFree. */
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                NULL, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&system, 0, NULL);
  if (length != 0 && system != NULL) {
    snprintf(buffer, HF_SYSERR_SIZE, "%s", system);
    LocalFree(system);
  } else {
    snprintf(buffer, HF_SYSERR_SIZE, "\nHotfix: Unknow error code: %d (0x%08X)\n", (int)code, (unsigned)code);
  }
}

void ShowSystemError(DWORD code)
{
  char text[HF_SYSERR_SIZE];
  GetSystemErrorText(code, text);
  printf("\n%s", text);
  fflush(stdout);
}

static void TranslateError(const char *path, const char *reason)
{
  fflush(stdout);
  fprintf(stderr, "\nHotfix: Error translating path \"%s\"", path);
  fprintf(stderr, "\n        %s", reason);
  fflush(stderr);
}

BOOL TranslatePath(const char *path, char *output)
{
  char work[HF_PATH_SIZE];
  char value[HF_PATH_SIZE];
  const char *close;
  size_t nameLength, restLength;
  DWORD valueLength;

  if (!CopyField(work, sizeof(work), path)) {
    TranslateError(path, "the path is too long.");
    return FALSE;
  }
  if (work[0] != '%') {
    memcpy(output, work, strlen(work) + 1);
    return TRUE;
  }
  close = FindCharacter(work + 1, '%');
  if (close == NULL)
    return FALSE;

  nameLength = (size_t)(close - (work + 1));
  {
    char name[HF_PATH_SIZE];
    memcpy(name, work + 1, nameLength);
    name[nameLength] = '\0';
    valueLength = GetEnvironmentVariableA(name, value, (DWORD)sizeof(value));
  }
  if (valueLength == 0) {
    TranslateError(path, "missing trailing %.");
    return FALSE;
  }
  restLength = strlen(close + 1);
  if (valueLength >= sizeof(value) || valueLength + restLength >= HF_PATH_SIZE) {
    TranslateError(path, "the translated path is too long.");
    return FALSE;
  }
  memcpy(output, value, valueLength);
  memcpy(output + valueLength, close + 1, restLength + 1);
  return TRUE;
}

void SplitPath(const char *path, char *dir, char *file)
{
  char work[HF_PATH_SIZE];
  char *slash;
  snprintf(work, sizeof(work), "%s", path);
  slash = LastSeparator(work);
  if (slash != NULL) {
    *slash = '\0';
    snprintf(dir, HF_PATH_SIZE, "%s", work);
    snprintf(file, HF_PATH_SIZE, "%s", slash + 1);
  } else {
    snprintf(dir, HF_PATH_SIZE, "%s", ".");
    snprintf(file, HF_PATH_SIZE, "%s", work);
  }
}
