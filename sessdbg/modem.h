/* The debug port: listing serial ports and resetting a modem on one. */
#ifndef SESSDBG_MODEM_H
#define SESSDBG_MODEM_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IDC_SERIAL_PORT_LIST 109

/* Longest port name, without the terminator. */
#define PORT_NAME_LENGTH 128
/* The modem command text: at most 4095 characters and a terminator. */
#define COMMAND_TEXT_SIZE 4096

BOOL FillSerialPortList(HWND Dialog);
/* Refuses a longer port name or command text with a message, before opening
   the port: nothing is ever cut. */
BOOL ResetModem(HWND Owner, LPCSTR PortName, LPSTR CommandText);

#ifdef __cplusplus
}
#endif

#endif
