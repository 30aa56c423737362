/* The debug port: listing serial ports and resetting a modem on one. */
#ifndef SESSDBG_MODEM_H
#define SESSDBG_MODEM_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IDC_SERIAL_PORT_LIST 109

BOOL FillSerialPortList(HWND Dialog);
BOOL ResetModem(HWND Owner, LPCSTR PortName, LPSTR CommandText);

#ifdef __cplusplus
}
#endif

#endif
