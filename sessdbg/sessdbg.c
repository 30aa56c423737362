/* sessdbg: the debug settings dialog. One modeless dialog on one thread; every
   change goes to the registry at once and the program always ends with exit
   code 0. */
#include <windows.h>
#include <sessapi.h>
#include <string.h>

#include "resource.h"
#include "sessdbg.h"

/* Shows the dialog and turns what is chosen in it into registry reads and writes. Messages go from
   the loop in WinMain through DebugDialogProc to OnCommand, which picks a handler by control id;
   the handlers read names from the controls and pass them to the registry functions, ResetModem or
   the boot drive search. Enabling ntsd or the cross-WinStation setting also sets shared bits in
   GlobalFlag, and disabling either leaves them set until the clear button is used. DialogWindow
   must hold the dialog before those bits are set or cleared, because both update that button. */
#define WINSTATION_ENTRY_SIZE 44
/* The name is read from bytes 4 to 35 of an entry, so the name of entry 2 starts at 2 * 44 + 4 =
   92. */
#define WINSTATION_NAME_OFFSET 4
#define WINSTATION_BATCH 10
#define KEY_PATH_SIZE 256
#define EXECUTE_DATA_SIZE 256

static const char WinStationsKey[] = "System\\CurrentControlSet\\Control\\Veltra\\WinStations\\";
static const char VeltraKey[] = "System\\CurrentControlSet\\Control\\Veltra\\";
static const char SessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
/* The REG_MULTI_SZ data: the one string and the empty string that ends the list. */
static const char NtsdCommand[] = "ntsd -d -g -G -o -p -1 winlogon.exe\0";

static HWND DialogWindow;
static HINSTANCE ModuleHandle;
/* The name handled last by OnWinStationChosen. It starts empty, and an empty name is turned away
   there, so the first real name always counts as new. */
static char LastWinStation[WINSTATION_NAME_LENGTH + 1];
/* One character more than a port name or a command text may have: a text that
   fills it is too long, and ResetModem refuses it rather than use it cut. */
static char PortName[PORT_NAME_LENGTH + 2];
static char CommandText[COMMAND_TEXT_SIZE + 1];

/* The WinStation's key path; the name is at most 32 characters, so it fits. */
static void BuildWinStationKey(char *Path, LPCSTR WinStationName)
{
    /* The prefix is 52 characters, so with a 32-character name and the terminator 85 of the 256
       bytes are used. */
    strcpy(Path, WinStationsKey);
    strncat(Path, WinStationName, WINSTATION_NAME_LENGTH);
}

/* Answers with the length of the first string in Execute, which callers test against 0: the
   command EnableNtsd stores gives 35. A missing key, a missing value or one larger than the
   256-byte buffer gives 0, the same as disabled. */
DWORD IsNtsdEnabled(LPCSTR WinStationName)
{
    char path[KEY_PATH_SIZE];
    BYTE data[EXECUTE_DATA_SIZE];
    DWORD size = sizeof(data);
    DWORD type = 0;
    DWORD length = 0;
    HKEY key;
    LONG rc;

    BuildWinStationKey(path, WinStationName);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    memset(data, 0, sizeof(data));
    rc = RegQueryValueExA(key, "Execute", NULL, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return 0;
    /* The first string, never past what the value holds. */
    while (length < size && data[length] != 0)
        length++;
    return length;
}

/* Replaces whatever Execute held. The 35 characters and two zero bytes make 37 bytes of data. */
BOOL EnableNtsd(LPCSTR WinStationName)
{
    char path[KEY_PATH_SIZE];
    HKEY key;

    BuildWinStationKey(path, WinStationName);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return FALSE;
    /* One string and the empty string that ends the list. */
    RegSetValueExA(key, "Execute", 0, REG_MULTI_SZ, (const BYTE *)NtsdCommand, (DWORD)strlen(NtsdCommand) + 2);
    RegCloseKey(key);
    SetDebugGlobalFlags();
    return TRUE;
}

/* Deletes the value rather than emptying it, after which IsNtsdEnabled gives 0. GlobalFlag stays
   as it is, since other WinStations and the cross-WinStation setting rely on the same bits. */
BOOL DisableNtsd(LPCSTR WinStationName)
{
    char path[KEY_PATH_SIZE];
    HKEY key;

    BuildWinStationKey(path, WinStationName);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return FALSE;
    RegDeleteValueA(key, "Execute");
    RegCloseKey(key);
    return TRUE;
}

/* Adds the debug bits and keeps the others: 0x00000400 becomes 0x000B0400. FALSE means only that
   the key could not be opened. */
BOOL SetDebugGlobalFlags(void)
{
    HKEY key;
    DWORD value = 0;
    DWORD size = sizeof(value);
    LONG rc;

    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return FALSE;
    rc = RegQueryValueExA(key, "GlobalFlag", NULL, NULL, (LPBYTE)&value, &size);
    if (rc == ERROR_SUCCESS) {
        value |= DEBUG_GLOBAL_FLAGS;
    } else if (rc == ERROR_FILE_NOT_FOUND) {
        /* No value exists yet, so one is created that holds just the debug bits. */
        value = DEBUG_GLOBAL_FLAGS;
    } else {
        /* A value that is there but cannot be read as 4 bytes is left alone
           rather than overwritten. */
        RegCloseKey(key);
        return TRUE;
    }
    if (RegSetValueExA(key, "GlobalFlag", 0, REG_DWORD, (const BYTE *)&value, sizeof(value)) == ERROR_SUCCESS)
        EnableClearFlagsButton(TRUE);
    RegCloseKey(key);
    return TRUE;
}

/* The reverse of SetDebugGlobalFlags: 0x000B0400 goes back to 0x00000400. An absent value is not
   created, and the button is greyed only once the new value is stored. */
BOOL ClearDebugGlobalFlags(void)
{
    HKEY key;
    DWORD value = 0;
    DWORD size = sizeof(value);

    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return FALSE;
    if (RegQueryValueExA(key, "GlobalFlag", NULL, NULL, (LPBYTE)&value, &size) == ERROR_SUCCESS) {
        value &= ~(DWORD)DEBUG_GLOBAL_FLAGS;
        if (RegSetValueExA(key, "GlobalFlag", 0, REG_DWORD, (const BYTE *)&value, sizeof(value)) == ERROR_SUCCESS)
            EnableClearFlagsButton(FALSE);
    }
    RegCloseKey(key);
    return TRUE;
}

/* One of the bits is enough: 0x00010000 alone gives TRUE. The key is opened with the full access
   that clearing asks for, so an account refused that access gets FALSE and a grey clear button at
   start. */
BOOL HasDebugGlobalFlags(void)
{
    HKEY key;
    DWORD value = 0;
    DWORD size = sizeof(value);

    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return FALSE;
    /* The buffer's content is not dependable after a failed query, so it is reset before the test
       below. */
    if (RegQueryValueExA(key, "GlobalFlag", NULL, NULL, (LPBYTE)&value, &size) != ERROR_SUCCESS)
        value = 0;
    RegCloseKey(key);
    return (value & DEBUG_GLOBAL_FLAGS) != 0;
}

/* A missing key, a missing value and an unreadable one all read as 0, which the dialog shows as
   unchecked. */
DWORD ReadCrossWinStationDebug(void)
{
    HKEY key;
    DWORD value = 0;
    DWORD size = sizeof(value);
    LONG rc;

    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, VeltraKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    rc = RegQueryValueExA(key, "CrossWinStationDebug", NULL, NULL, (LPBYTE)&value, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? value : 0;
}

/* Returns the value now stored, or 0 on failure; after writing 0 the two cannot be told apart. */
DWORD WriteCrossWinStationDebug(DWORD Value)
{
    HKEY key;
    LONG rc;

    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, VeltraKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return 0;
    rc = RegSetValueExA(key, "CrossWinStationDebug", 0, REG_DWORD, (const BYTE *)&Value, sizeof(Value));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? Value : 0;
}

void EnableClearFlagsButton(BOOL Enable)
{
    EnableWindow(GetDlgItem(DialogWindow, IDC_CLEAR_FLAGS), Enable);
}

/* Reports a failure to the user itself, so callers just return on NULL. The caller owns the block
   and releases it with LocalFree. */
static LPBYTE AllocateEntries(HWND hDlg, ULONG Bytes)
{
    LPBYTE buffer = (LPBYTE)LocalAlloc(LMEM_FIXED, Bytes);
    if (buffer == NULL)
        MessageBoxA(hDlg, "Out of memory", "Error", MB_OK);
    return buffer;
}

/* Asks for entries batch by batch until the call fails, and the error code then decides: grow the
   buffer and retry, finish, or give up. Every way out has released the buffer. */
BOOL FillWinStationList(HWND hDlg)
{
    ULONG count = WINSTATION_BATCH;
    ULONG bytes;
    ULONG index = 0;
    ULONG i;
    DWORD error;
    LPBYTE buffer = AllocateEntries(hDlg, WINSTATION_BATCH * WINSTATION_ENTRY_SIZE);

    if (buffer == NULL)
        return FALSE;
    bytes = count * WINSTATION_ENTRY_SIZE;
    for (;;) {
        if (WinStationEnumerateA(&count, buffer, &bytes, &index)) {
            for (i = 0; i < count; i++) {
                char name[WINSTATION_NAME_LENGTH + 1];
                /* The name as the entry holds it, never more than a WinStation name. */
                memcpy(name, buffer + i * WINSTATION_ENTRY_SIZE + WINSTATION_NAME_OFFSET, WINSTATION_NAME_LENGTH);
                /* A name that fills all 32 bytes brings no terminator, so the copy gets its own. */
                name[WINSTATION_NAME_LENGTH] = '\0';
                SendDlgItemMessageA(hDlg, IDC_WINSTATION, CB_ADDSTRING, 0, (LPARAM)name);
            }
            continue;
        }
        error = GetLastError();
        if (error == ERROR_MORE_DATA) {
            /* Nothing in the old block is needed after a failed call, so it is freed before the
               larger one is requested. */
            LocalFree(buffer);
            /* Rounds down to whole entries: if bytes came back as 900, count becomes 20 and bytes
               880. */
            count = bytes / WINSTATION_ENTRY_SIZE;
            bytes = count * WINSTATION_ENTRY_SIZE;
            buffer = AllocateEntries(hDlg, bytes);
            if (buffer == NULL)
                return FALSE;
            continue;
        }
        LocalFree(buffer);
        /* The serial ports are listed only after a complete enumeration; any other error leaves
           that list unfilled. */
        if (error == ERROR_NO_MORE_ITEMS) {
            FillSerialPortList(hDlg);
            return TRUE;
        }
        return FALSE;
    }
}

static void CenterDialog(HWND hDlg)
{
    RECT rect;
    int width, height, x, y;

    GetWindowRect(hDlg, &rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    /* Half of the space left over on the primary screen: a dialog 400 wide on a 1024 screen starts
       at 312. */
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(hDlg, HWND_NOTOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

static void OnInitDialog(HWND hDlg)
{
    CenterDialog(hDlg);
    FillWinStationList(hDlg);
    if (ReadCrossWinStationDebug() != 0)
        CheckDlgButton(hDlg, IDC_CROSS_WINSTATION, BST_CHECKED);
    EnableClearFlagsButton(HasDebugGlobalFlags());
    /* Stays grey until the port control holds text; OnCommand then enables it. */
    EnableWindow(GetDlgItem(hDlg, IDC_RESET_MODEM), FALSE);
}

static void OnWinStationChosen(HWND hDlg)
{
    char name[WINSTATION_NAME_LENGTH + 1];

    GetDlgItemTextA(hDlg, IDC_WINSTATION, name, sizeof(name));
    /* Notifications of every kind arrive here, so a name already handled, in whatever letter case,
       is dropped before the registry is read again and the buttons are reset. */
    if (name[0] == '\0' || lstrcmpiA(name, LastWinStation) == 0)
        return;
    /* Both buffers are 33 bytes, so the copy fits. */
    strcpy(LastWinStation, name);
    if (IsNtsdEnabled(name) != 0) {
        CheckDlgButton(hDlg, IDC_NTSD_ENABLED, BST_CHECKED);
        CheckDlgButton(hDlg, IDC_NTSD_DISABLED, BST_UNCHECKED);
        /* The command may be in the registry while the global bits have since been cleared, so
           choosing such a WinStation sets them again. */
        SetDebugGlobalFlags();
    } else {
        CheckDlgButton(hDlg, IDC_NTSD_ENABLED, BST_UNCHECKED);
        CheckDlgButton(hDlg, IDC_NTSD_DISABLED, BST_CHECKED);
    }
}

static void OnNtsdChoice(HWND hDlg, BOOL Enable)
{
    char name[WINSTATION_NAME_LENGTH + 1];

    GetDlgItemTextA(hDlg, IDC_WINSTATION, name, sizeof(name));
    if (name[0] == '\0')
        return;
    if (Enable)
        EnableNtsd(name);
    else
        DisableNtsd(name);
}

static void OnResetModem(HWND hDlg)
{
    HCURSOR previous;

    GetDlgItemTextA(hDlg, IDC_PORT, PortName, sizeof(PortName));
    /* ResetModem writes zero bytes over the '^' separators in this buffer, so the text is taken
       afresh from the control for each reset. */
    memset(CommandText, 0, sizeof(CommandText));
    GetDlgItemTextA(hDlg, IDC_COMMAND, CommandText, sizeof(CommandText));
    if (PortName[0] == '\0')
        return;
    /* The reset runs on the dialog's own thread and pauses 1.5 seconds after each command sent, so
       the two built-in ones alone take about 3 seconds. */
    previous = SetCursor(LoadCursorA(NULL, IDC_WAIT));
    ResetModem(hDlg, PortName, CommandText);
    SetCursor(previous);
}

static void OnEditBootIni(void)
{
    char path[16];
    char command[32];

    /* A drive letter is plain ASCII, so the low byte of the wide character is the whole letter. */
    path[0] = (char)(FindBootDriveLetter() & 0xFF);
    strcpy(path + 1, ":\\boot.ini");
    /* This call replaces the attributes instead of adding to them: read-only is dropped, which
       would keep Notepad from saving, and the file remains hidden. */
    SetFileAttributesA(path, FILE_ATTRIBUTE_HIDDEN);
    strcpy(command, "notepad ");
    /* For drive D the path is 11 characters and the command 19, within the 16 and 32 byte buffers. */
    strcat(command, path);
    WinExec(command, SW_SHOWNORMAL);
}

static void OnCrossWinStation(HWND hDlg)
{
    /* The handler flips the check mark itself, so it needs a check box that does not toggle on its
       own; an automatic one would have changed before this read and be flipped back. */
    UINT state = IsDlgButtonChecked(hDlg, IDC_CROSS_WINSTATION);

    if (state == BST_UNCHECKED) {
        CheckDlgButton(hDlg, IDC_CROSS_WINSTATION, BST_CHECKED);
        WriteCrossWinStationDebug(1);
        SetDebugGlobalFlags();
    } else if (state == BST_CHECKED) {
        CheckDlgButton(hDlg, IDC_CROSS_WINSTATION, BST_UNCHECKED);
        WriteCrossWinStationDebug(0);
    }
}

/* Every notification of a control runs its action: only the id is looked at. */
static void OnCommand(HWND hDlg, int Id)
{
    char port[PORT_NAME_LENGTH + 1];

    switch (Id) {
    case IDOK:
        ExitProcess(0);
        break;
    case IDC_WINSTATION:
        OnWinStationChosen(hDlg);
        break;
    case IDC_NTSD_ENABLED:
        OnNtsdChoice(hDlg, TRUE);
        break;
    case IDC_NTSD_DISABLED:
        OnNtsdChoice(hDlg, FALSE);
        break;
    case IDC_PORT:
        /* Only emptiness matters here, so a longer name being cut does no harm; OnResetModem reads
           the text again in full. */
        GetDlgItemTextA(hDlg, IDC_PORT, port, sizeof(port));
        EnableWindow(GetDlgItem(hDlg, IDC_RESET_MODEM), port[0] != '\0');
        break;
    case IDC_RESET_MODEM:
        OnResetModem(hDlg);
        break;
    case IDC_EDIT_BOOTINI:
        OnEditBootIni();
        break;
    case IDC_CROSS_WINSTATION:
        OnCrossWinStation(hDlg);
        break;
    case IDC_CLEAR_FLAGS:
        ClearDebugGlobalFlags();
        break;
    default:
        break;
    }
}

static INT_PTR CALLBACK DebugDialogProc(HWND hDlg, UINT Message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (Message) {
    case WM_INITDIALOG:
        DialogWindow = hDlg;
        OnInitDialog(hDlg);
        return FALSE;
    case WM_DISPLAYCHANGE:
        /* The screen changed its size: the dialog goes to its middle again. */
        CenterDialog(hDlg);
        return TRUE;
    case WM_CLOSE:
        ExitProcess(0);
        return TRUE;
    case WM_COMMAND:
        OnCommand(hDlg, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd)
{
    MSG message;

    (void)hPrevInstance;
    (void)lpCmdLine;
    (void)nShowCmd;
    ModuleHandle = hInstance;
    DialogWindow = CreateDialogParamA(ModuleHandle, MAKEINTRESOURCEA(IDD_DEBUG), NULL, DebugDialogProc, 0);
    if (DialogWindow == NULL)
        ExitProcess(0);
    ShowWindow(DialogWindow, SW_SHOWNORMAL);
    /* GetMessage gives -1 on an error: that ends the loop too. */
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        /* Handles Tab, Enter and the other dialog keys for a modeless dialog; a message it has
           processed must not be dispatched a second time. Escape arrives as IDCANCEL, which
           OnCommand ignores. */
        if (!IsDialogMessageA(DialogWindow, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    DestroyWindow(DialogWindow);
    ExitProcess(0);
    return 0;
}
