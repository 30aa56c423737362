/* The usual include of resource scripts: the resource constants plus
   IDC_STATIC for controls without an id. */
#ifndef NT_WINRES_H
#define NT_WINRES_H
#include "winresrc.h"
#endif
