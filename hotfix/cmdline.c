/* cmdline.c: program entry, command line, dispatch, banner, help and the
   administrator check. */
#include "hotfix.h"
#include "journal.h"

#include <stdlib.h>
#include <string.h>

/* Turns the command line into an HFCMD, runs the one command it asks for and makes the result the
   exit code. ParseCommandLine handles options at once and sorts the other arguments when the
   command is known; its errors end the process there. Dispatch then shows the banner, answers
   help, requires an administrator and calls RunCommand between BeginCommand and EndCommand, which
   deal with the machine lock and the recovery of an interrupted run. PauseAtEnd and SpaceChar are
   set while parsing and read later. */
BOOL PauseAtEnd = FALSE;
/* The character that stands for a blank in the /REPLACE: name. While it is a blank itself, no
   substitution is done. */
char SpaceChar = ' ';

/* Names for messages only. HFC_REPLACE has the same text as a code that is not listed, so a
   conflict message does not tell the two apart. */
static const struct {
  DWORD Code;
  const char *Name;
} CommandNames[] = {
    {HFC_LIST, "LIST"},       {HFC_HELP, "HELP"},     {HFC_VERIFY, "VERIFY"}, {HFC_INSTALL, "INSTALL"},
    {HFC_QFEUPD, "QFEUPD"},   {HFC_REMOVE, "REMOVE"}, {HFC_REPLACE, "UNKNOWN"},
};

const char *CommandName(DWORD code)
{
  size_t i;
  for (i = 0; i < sizeof(CommandNames) / sizeof(CommandNames[0]); i++)
    if (CommandNames[i].Code == code)
      return CommandNames[i].Name;
  return "UNKNOWN";
}

/* Accepts one command per run and keeps the first. Giving the same command twice, as in /L /LIST,
   is a conflict too. */
BOOL SetCommand(HFCMD *cmd, DWORD code)
{
  if (cmd->Command != HFC_NONE) {
    ShowMessage(MSG_CONFLICT, CommandName(cmd->Command), CommandName(code));
    return FALSE;
  }
  cmd->Command = code;
  return TRUE;
}

/* The first value wins. FALSE means either that the field was taken or that CopyField refused the
   text; a caller that must know which has to test the field first. */
BOOL SetIfEmpty(char *field, size_t size, const char *text)
{
  if (field[0] != '\0')
    return FALSE;
  return CopyField(field, size, text);
}

/* Does not return. Callers rely on that, for instance after a failed allocation, where going on
   would use a NULL pointer. */
static void ParseExit(void)
{
  fflush(stdout);
  exit(HF_EXIT_FAIL);
}

/* The option table, in lookup order: the first matching row wins. */
enum OptionAction { OPT_COMMAND, OPT_DEBUG, OPT_FULL, OPT_LEVEL, OPT_PAUSE, OPT_POPUPS, OPT_REPLACE, OPT_SPACE };

/* Texts are in upper case because they are compared with the upper-case argument. A Prefix row
   matches on its own length, so "/F:2" fails the exact row "/F" and is found at "/F:". The offsets
   3, 7 and 9 in ParseCommandLine are the lengths of "/F:", "/SPACE:" and "/REPLACE:" and must
   change with these texts. */
static const struct {
  const char *Text;
  BOOL Prefix;
  enum OptionAction Action;
  DWORD Command;
} Options[] = {
    {"/?", FALSE, OPT_COMMAND, HFC_HELP},         {"/H", FALSE, OPT_COMMAND, HFC_HELP},
    {"/HELP", FALSE, OPT_COMMAND, HFC_HELP},      {"/I", FALSE, OPT_COMMAND, HFC_INSTALL},
    {"/INSTALL", FALSE, OPT_COMMAND, HFC_INSTALL}, {"/R", FALSE, OPT_COMMAND, HFC_REMOVE},
    {"/REMOVE", FALSE, OPT_COMMAND, HFC_REMOVE},  {"/L", FALSE, OPT_COMMAND, HFC_LIST},
    {"/LIST", FALSE, OPT_COMMAND, HFC_LIST},      {"/V", FALSE, OPT_COMMAND, HFC_VERIFY},
    {"/VERIFY", FALSE, OPT_COMMAND, HFC_VERIFY},  {"/QFEUPD", FALSE, OPT_COMMAND, HFC_QFEUPD},
    {"/D", FALSE, OPT_DEBUG, 0},                  {"/DEBUG", FALSE, OPT_DEBUG, 0},
    {"/F", FALSE, OPT_FULL, 0},                   {"/FULL", FALSE, OPT_FULL, 0},
    {"/F:", TRUE, OPT_LEVEL, 0},                  {"/PAUSE", FALSE, OPT_PAUSE, 0},
    {"/POPUPS", FALSE, OPT_POPUPS, 0},            {"/REPLACE:", TRUE, OPT_REPLACE, HFC_REPLACE},
    {"/SPACE:", TRUE, OPT_SPACE, 0},
};

static int FindOption(const char *upper)
{
  size_t i;
  for (i = 0; i < sizeof(Options) / sizeof(Options[0]); i++) {
    size_t length = strlen(Options[i].Text);
    if (Options[i].Prefix ? strncmp(upper, Options[i].Text, length) == 0 : strcmp(upper, Options[i].Text) == 0)
      return (int)i;
  }
  return -1;
}

/* Stores an argument in a field of `size` bytes; an argument that does not
   fit is refused (a cut name could name another hotfix). */
static BOOL StoreArgument(char *field, size_t size, const char *text)
{
  if (CopyField(field, size, text))
    return TRUE;
  ShowMessage(MSG_ARG_TOO_LONG, text, (int)size - 1);
  return FALSE;
}

/* The value of a positional argument that names a hotfix or server. */
static BOOL SetName(char *field, const char *text, UINT duplicateMessage, BOOL *failed)
{
  /* A second value is an error and does not overwrite the first. */
  if (field[0] != '\0') {
    ShowMessage(duplicateMessage);
    *failed = TRUE;
    return FALSE;
  }
  /* The limit is HF_NAME_SIZE whatever the field is, so pass only fields of at least that size. */
  if (!StoreArgument(field, HF_NAME_SIZE, text)) {
    *failed = TRUE;
    return FALSE;
  }
  return TRUE;
}

static BOOL IsServerName(const char *text)
{
  return text[0] == '\\' && text[1] == '\\';
}

void ParseCommandLine(int argc, char **argv, HFCMD *cmd)
{
  char slots[HF_SLOTS][HF_FILE_SIZE];
  int used = 0;
  int i;
  BOOL failed = FALSE;
  BOOL refused = FALSE;

  memset(cmd, 0, sizeof(*cmd));

  for (i = 1; i < argc; i++) {
    const char *typed = argv[i];
    size_t length = strlen(typed);
    char *upper = (char *)HfAlloc(length + 1);
    if (upper == NULL) {
      ShowMessage(MSG_NO_MEMORY);
      ParseExit();
    }
    memcpy(upper, typed, length + 1);
    UpperCaseLetters(upper);

    if (upper[0] == '/' || upper[0] == '-') {
      int row;
      upper[0] = '/';
      row = FindOption(upper);
      if (row < 0) {
        ShowMessage(MSG_BAD_QUALIFIER, upper);
        failed = TRUE;
      } else {
        switch (Options[row].Action) {
        case OPT_COMMAND:
          if (!SetCommand(cmd, Options[row].Command))
            failed = TRUE;
          break;
        case OPT_DEBUG:
          cmd->DebugFlag = HF_DEBUG_FLAG;
          break;
        case OPT_FULL:
          cmd->ListLevel = 1;
          break;
        case OPT_LEVEL:
          cmd->ListLevel = (DWORD)atoi(upper + 3);
          break;
        case OPT_PAUSE:
          PauseAtEnd = TRUE;
          break;
        case OPT_POPUPS:
          UsePopups = TRUE;
          break;
        case OPT_REPLACE:
          if (!SetCommand(cmd, HFC_REPLACE))
            failed = TRUE;
          else if (!StoreArgument(cmd->ReplacedByName, sizeof(cmd->ReplacedByName), typed + 9))
            failed = refused = TRUE;
          break;
        case OPT_SPACE:
          SpaceChar = typed[7];
          break;
        }
      }
    } else if (used == HF_SLOTS) {
      ShowMessage(MSG_TOO_MANY_PARAMS);
      ParseExit();
    } else if (!CopyField(slots[used], sizeof(slots[used]), upper)) {
      ShowMessage(MSG_ARG_TOO_LONG, upper, HF_FILE_SIZE - 1);
      failed = refused = TRUE;
    } else {
      used++;
    }
    HfFree(upper);
  }

  /* An argument refused for its length leaves the positional rules nothing
     sound to work on: stop before they report follow-on errors. */
  if (refused)
    ParseExit();

  if (cmd->Command == HFC_NONE)
    cmd->Command = HFC_LIST;

  switch (cmd->Command) {
  case HFC_LIST:
    if (used > 2) {
      ShowMessage(MSG_TOO_MANY_PARAMS);
      break;
    }
    for (i = 0; i < used; i++) {
      if (IsServerName(slots[i])) {
        SetName(cmd->ServerName, slots[i], MSG_TWO_SERVERS, &failed);
      } else if (slots[i][0] == '\\') {
        ShowMessage(MSG_BAD_SERVER, slots[i]);
        failed = TRUE;
      } else if (cmd->HotfixName[0] != '\0') {
        ShowMessage(MSG_TWO_LIST_NAMES, slots[i], cmd->HotfixName);
        failed = TRUE;
      } else {
        SetName(cmd->HotfixName, slots[i], MSG_TWO_LIST_NAMES, &failed);
      }
    }
    break;

  case HFC_VERIFY:
  case HFC_REMOVE:
    if (used > 2) {
      ShowMessage(MSG_TOO_MANY_CMD_PARAMS, CommandName(cmd->Command));
      ParseExit();
    }
    for (i = 0; i < used; i++) {
      if (IsServerName(slots[i]))
        SetName(cmd->ServerName, slots[i], MSG_TWO_SERVERS, &failed);
      else
        SetName(cmd->HotfixName, slots[i], MSG_TWO_HOTFIX_NAMES, &failed);
    }
    if (cmd->Command == HFC_REMOVE && cmd->HotfixName[0] == '\0') {
      ShowMessage(MSG_NO_HOTFIX_NAME);
      ParseExit();
    }
    break;

  case HFC_INSTALL:
    if (used > 2) {
      ShowMessage(MSG_TOO_MANY_INSTALL);
      ParseExit();
    }
    for (i = 0; i < used; i++) {
      if (IsServerName(slots[i]) && FindCharacter(slots[i] + 2, '\\') == NULL) {
        SetName(cmd->ServerName, slots[i], MSG_TWO_SERVERS, &failed);
      } else if (cmd->SourceDir[0] != '\0') {
        ShowMessage(MSG_TWO_SOURCE_DIRS);
        failed = TRUE;
      } else if (!StoreArgument(cmd->SourceDir, sizeof(cmd->SourceDir), slots[i])) {
        failed = TRUE;
      }
    }
    break;

  case HFC_REPLACE:
    for (i = 0; i < used; i++) {
      if (IsServerName(slots[i]))
        SetName(cmd->ServerName, slots[i], MSG_TWO_SERVERS, &failed);
      else
        SetName(cmd->HotfixName, slots[i], MSG_TWO_HOTFIX_NAMES, &failed);
    }
    if (cmd->HotfixName[0] == '\0') {
      ShowMessage(MSG_NO_HOTFIX_NAME);
      ParseExit();
    }
    if (SpaceChar != ' ' && cmd->ReplacedByName[0] != '\0') {
      char *p;
      /* Only a character of its own stands for a blank, never the second
         byte of a double-byte character. */
      for (p = cmd->ReplacedByName; *p != '\0'; p = CharNextA(p))
        if (*p == SpaceChar && CharNextA(p) == p + 1)
          *p = ' ';
    }
    break;

  default: /* HELP and QFEUPD take no positional arguments */
    break;
  }

  if (failed)
    ParseExit();
}

void ShowBanner(void)
{
  printf("\nHotfix   Version %s", HOTFIX_VERSION);
  printf("   (C) Veltra Corporation. All rights reserved.");
}

/* The first string starts with two line breaks because ShowBanner leaves its line unfinished. */
static const char *const HelpLines[] = {
    "\n\nHOTFIX is a utility that makes the installation, tracking, and maintenance",
    "of hotfixes easier.\n",
    "Command syntax:\n",
    "Hotfix [ /H /R /V ] [<hotfix name>]",
    "Hotfix /I  [source dir]",
    "Hotfix [\\\\computername] [ /L /F ] [<hotfix name>]\n",
    "   /Full    or /F  Specifies a full listing.  Default is brief.",
    "   /Help /H or /?  Displays this message.",
    "   /Install or /I  Installs the hotfix identified by the HOTFIX.INI file",
    "                   in the <source dir>, or the current directory in the",
    "                   <source dir> was not specified.  The fix is installed",
    "                   on the local machine.",
    "   /List    or /L  Displays a list of all installed Hotfixes.  If a",
    "                   hotfix name is specified, a detailed listing of the",
    "                   specific hotfix is displayed.",
    "   /Remove  or /R  Removes the specified Hotfix from the local machine.",
    "   /Verify  or /V  Verifies that the specified hotfix is correctly installed",
    "                   on the local machine.  If no hotfix name is specified, all",
    "                   installed hotfixes will be checked.",
    "   \\\\computername  The name of a remote Windows NT computer that will be the",
    "                   target of the command.  This can only be used with the /LIST",
    "                   command option.",
    "   <hotfix name>   The name of the hotfix.",
    "   <source dir>    Source directory containing the corrected files",
    "                   and the HOTFIX.INI file for the hotfix.",
};

/* Returns FALSE, which main turns into HF_EXIT_FAIL. */
BOOL ShowHelp(void)
{
  size_t i;
  for (i = 0; i < sizeof(HelpLines) / sizeof(HelpLines[0]); i++)
    printf("%s\n", HelpLines[i]);
  return FALSE;
}

/* Looks for the SID of the local Administrators group among the groups of the caller's token. Any
   failure on the way counts as not being an administrator. */
BOOL IsAdministrator(void)
{
  HANDLE token = NULL;
  DWORD size = 0;
  TOKEN_GROUPS *groups;
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID admins = NULL;
  BOOL member = FALSE;
  DWORD i;

  /* An impersonating thread is judged by its own token. ERROR_NO_TOKEN just means that the thread
     does not impersonate, and then the process token is used. */
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    if (GetLastError() != ERROR_NO_TOKEN)
      return FALSE;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
      return FALSE;
  }
  /* This call only asks for the size, so the expected outcome is a failure with
     ERROR_INSUFFICIENT_BUFFER; anything else leaves no usable size. */
  if (GetTokenInformation(token, TokenGroups, NULL, 0, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    CloseHandle(token);
    return FALSE;
  }
  /* Rounds up to a multiple of 4: 45 becomes 48, and 44 stays 44. */
  size = (size + 3) & ~(DWORD)3;
  groups = (TOKEN_GROUPS *)HfAlloc(size);
  if (groups == NULL) {
    CloseHandle(token);
    return FALSE;
  }
  if (GetTokenInformation(token, TokenGroups, groups, size, &size) &&
      AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                               0, 0, &admins)) {
    for (i = 0; i < groups->GroupCount && !member; i++)
      if (EqualSid(admins, groups->Groups[i].Sid))
        member = TRUE;
    FreeSid(admins);
  }
  HfFree(groups);
  CloseHandle(token);
  return member;
}

static BOOL BeginCommand(DWORD command);
static void EndCommand(void);
static BOOL RunCommand(HFCMD *cmd);

/* /INSTALL, /REMOVE and /VERIFY put, take back or check files of this
   computer, so a server other than this computer is refused before anything
   is opened; a server that names this computer (in any case) is this
   computer. /LIST and /REPLACE: change no file and keep their server. */
static BOOL SettleServer(HFCMD *cmd)
{
  char name[64];
  DWORD size = sizeof(name);
  if (cmd->ServerName[0] == '\0' ||
      (cmd->Command != HFC_INSTALL && cmd->Command != HFC_REMOVE && cmd->Command != HFC_VERIFY))
    return TRUE;
  if (GetComputerNameA(name, &size) && name[0] != '\0' && lstrcmpiA(cmd->ServerName + 2, name) == 0) {
    cmd->ServerName[0] = '\0';
    return TRUE;
  }
  ShowMessage(MSG_OTHER_COMPUTER, cmd->ServerName, CommandName(cmd->Command));
  return FALSE;
}

BOOL Dispatch(HFCMD *cmd)
{
  BOOL result;
  if (cmd->Command != HFC_QFEUPD)
    ShowBanner();
  if (cmd->Command == HFC_HELP)
    return ShowHelp();
  if (!SettleServer(cmd))
    return FALSE;
  if (!IsAdministrator()) {
    ShowMessage(MSG_NOT_ADMIN);
    return FALSE;
  }
  if (!BeginCommand(cmd->Command))
    return FALSE;
  result = RunCommand(cmd);
  EndCommand();
  return result;
}

/* Commands that change the archive or files run under the machine lock and
   finish an interrupted run first. A listing takes no lock: it finishes an
   interrupted run only when no other command is running. */
static BOOL BeginCommand(DWORD command)
{
  if (command == HFC_LIST) {
    /* A listing only tries for the lock and goes on without it. The result of the recovery is not
       checked either, so a listing runs even if the recovery fails. */
    if (JournalExists() && TryMachineLock()) {
      JournalRecover();
      ReleaseMachineLock();
    }
    return TRUE;
  }
  if (!TakeMachineLock())
    return FALSE;
  /* A command that changes things must not start on top of a half-finished run, so a failed
     recovery stops it and gives the lock back. */
  if (!JournalRecover()) {
    ReleaseMachineLock();
    return FALSE;
  }
  return TRUE;
}

static void EndCommand(void)
{
  /* Also runs after a listing, which holds no lock at this point, so ReleaseMachineLock has to
     accept a call without one. */
  ReleaseMachineLock();
}

static BOOL RunCommand(HFCMD *cmd)
{
  switch (cmd->Command) {
  case HFC_LIST:
    return ListHotfixes(cmd);
  case HFC_VERIFY:
    return VerifyHotfixes(cmd);
  case HFC_INSTALL:
    return InstallHotfix(cmd);
  case HFC_QFEUPD:
    return ResetArchive(cmd);
  case HFC_REMOVE:
    return RemoveHotfix(cmd);
  case HFC_REPLACE:
    return ReplaceFixes(cmd);
  default:
    /* Reached only by a code without a case above, such as a new command that was added to the
       option table but not here. */
    ShowMessage(MSG_INTERNAL_1);
    fflush(stdout);
    exit(HF_EXIT_FAIL);
  }
}

int main(int argc, char **argv)
{
  HFCMD cmd;
  BOOL result;
  int exitCode;

  /* Does not return on a bad command line, so neither the final line break nor /PAUSE applies to
     parse errors. */
  ParseCommandLine(argc, argv, &cmd);
  result = Dispatch(&cmd);
  printf("\n");
  exitCode = result ? HF_EXIT_OK : HF_EXIT_FAIL;
  if (PauseAtEnd) {
    if (UsePopups) {
      MessageBoxA(NULL, "Press Enter or click OK to continue . . .", "Complete", MB_OK);
    } else {
      printf("\nPress Enter to continue . . . ");
      /* The prompt has no line break at its end, so without the flush it could stay in the buffer
         while getchar waits. */
      fflush(stdout);
      (void)getchar();
    }
  }
  fflush(stdout);
  return exitCode;
}
