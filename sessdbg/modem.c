/*
 * The debug port: the serial ports the system knows, and resetting a modem on
 * one of them so that it answers on the first ring and ignores DTR, followed
 * by any commands the administrator typed ('^' separates them).
 */
#include "modem.h"

#include <string.h>

#define SEND_BUFFER_SIZE 512
#define MAX_COMMAND_CHARS (SEND_BUFFER_SIZE - 2) /* room for "\r" and the terminator */
#define PAUSE_AFTER_COMMAND_MS 1500
#define DCB_LENGTH 28

static const char *const BuiltInCommands[] = {"ATS0=1", "AT&D0", ""};

BOOL FillSerialPortList(HWND Dialog) {
  HKEY key;
  DWORD index;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Hardware\\DeviceMap\\SerialComm", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return FALSE;
  for (index = 0;; index++) {
    char name[256];
    BYTE data[256];
    DWORD nameLength = sizeof name, dataLength = sizeof data, type = 0;
    if (RegEnumValueA(key, index, name, &nameLength, NULL, &type, data, &dataLength) != ERROR_SUCCESS) break;
    if (dataLength >= sizeof data) dataLength = sizeof data - 1;
    data[dataLength] = 0;
    /* An entry that begins with this name hides it: COM10 listed first keeps COM1 out. */
    if (SendDlgItemMessageA(Dialog, IDC_SERIAL_PORT_LIST, CB_FINDSTRING, (WPARAM)-1, (LPARAM)data) == CB_ERR)
      SendDlgItemMessageA(Dialog, IDC_SERIAL_PORT_LIST, CB_ADDSTRING, 0, (LPARAM)data);
  }
  RegCloseKey(key);
  return TRUE;
}

/* Writes one command with its carriage return; FALSE abandons the list. */
static BOOL SendCommand(HANDLE Port, HWND Owner, LPCSTR PortName, LPCSTR Command) {
  char buffer[SEND_BUFFER_SIZE];
  OVERLAPPED overlapped;
  DWORD length = (DWORD)strlen(Command), written = 0;

  if (length > MAX_COMMAND_CHARS) {
    /* Never send a cut command: a shortened dial string could call a wrong number. */
    MessageBoxA(Owner, "Command longer than 510 characters was not sent", PortName, MB_OK);
    return TRUE;
  }
  memcpy(buffer, Command, length);
  buffer[length++] = '\r';
  buffer[length] = 0;
  memset(&overlapped, 0, sizeof overlapped);
  if (!WriteFile(Port, buffer, length, &written, &overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) {
      MessageBoxA(Owner, "Error Writing Device", PortName, MB_OK);
      return FALSE;
    }
    WaitForSingleObject(Port, INFINITE);
  }
  if (!GetOverlappedResult(Port, &overlapped, &written, TRUE)) return FALSE;
  Sleep(PAUSE_AFTER_COMMAND_MS);
  return TRUE;
}

static void SendList(HANDLE Port, HWND Owner, LPCSTR PortName, const char *const *Commands) {
  int i;
  for (i = 0; Commands[i][0]; i++)
    if (!SendCommand(Port, Owner, PortName, Commands[i])) return;
}

/* The command text, cut at every '^' in place; the list ends at the first
   empty piece or at the end of the text. */
static void SendUserCommands(HANDLE Port, HWND Owner, LPCSTR PortName, LPSTR Text) {
  size_t length = strlen(Text), start = 0, i;
  for (i = 0; i < length; i++)
    if (Text[i] == '^') Text[i] = 0;
  while (start < length && Text[start]) {
    if (!SendCommand(Port, Owner, PortName, Text + start)) return;
    start += strlen(Text + start) + 1;
  }
}

BOOL ResetModem(HWND Owner, LPCSTR PortName, LPSTR CommandText) {
  char path[PORT_NAME_LENGTH + 8] = "\\\\.\\";
  HANDLE port;
  COMMTIMEOUTS timeouts;
  DCB dcb;

  /* Refused before anything is opened or sent: a cut port name could open
     another port, a cut command text would send a shortened command. */
  if (strlen(PortName) > PORT_NAME_LENGTH) {
    MessageBoxA(Owner, "Port name longer than 128 characters was not opened", "Error", MB_OK);
    return FALSE;
  }
  if (strlen(CommandText) > COMMAND_TEXT_SIZE - 1) {
    MessageBoxA(Owner, "Command text longer than 4095 characters was not sent", PortName, MB_OK);
    return FALSE;
  }
  strcat(path, PortName);
  port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
  if (port == INVALID_HANDLE_VALUE) {
    MessageBoxA(Owner, "Error Opening Device", PortName, MB_OK);
    return FALSE;
  }
  memset(&timeouts, 0, sizeof timeouts);
  timeouts.ReadIntervalTimeout = 1;
  if (!SetCommTimeouts(port, &timeouts)) {
    CloseHandle(port);
    MessageBoxA(Owner, "Error Setting Up Device", PortName, MB_OK);
    return FALSE;
  }
  memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = DCB_LENGTH;
  if (!GetCommState(port, &dcb)) {
    CloseHandle(port);
    MessageBoxA(Owner, "Error Setting Up Device", PortName, MB_OK);
    return FALSE;
  }
  dcb.BaudRate = CBR_19200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fOutxCtsFlow = TRUE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(port, &dcb)) {
    CloseHandle(port);
    MessageBoxA(Owner, "Error Setting Up Device", PortName, MB_OK);
    return FALSE;
  }
  SendList(port, Owner, PortName, BuiltInCommands);
  if (CommandText[0]) SendUserCommands(port, Owner, PortName, CommandText);
  PurgeComm(port, PURGE_RXCLEAR);
  PurgeComm(port, PURGE_TXCLEAR);
  CloseHandle(port);
  return TRUE;
}
