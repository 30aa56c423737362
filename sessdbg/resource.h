/* Resource ids of sessdbg: the dialog, its controls and the program icon. */
#ifndef SESSDBG_RESOURCE_H
#define SESSDBG_RESOURCE_H

#define IDI_SESSDBG 1
#define IDD_DEBUG 101

#define IDC_NTSD_GROUP 102
#define IDC_WINSTATION_LABEL 103
#define IDC_WINSTATION 104
#define IDC_NTSD_ENABLED 105
#define IDC_NTSD_DISABLED 106
#define IDC_PORT_GROUP 107
#define IDC_PORT_LABEL 108
#define IDC_PORT 109
#define IDC_COMMAND_LABEL 110
#define IDC_COMMAND 111
#define IDC_RESET_MODEM 112
#define IDC_EDIT_BOOTINI 113
#define IDC_CROSS_WINSTATION 114
#define IDC_CLEAR_FLAGS 115

#endif
