/* hfbmsg.h: catalogue ids of the entries added for the description file,
   install and rename log modules (texts at the end of hotfix.rc). */
#pragma once

#define MSG_INI_TOO_LONG 190     /* (key name, HOTFIX.INI path, limit) */
#define MSG_PATH_TOO_LONG 191    /* (path, limit) */
#define MSG_SHARED_BACKUP 192    /* (first target path, second target path) */
#define MSG_NO_BACKUP_NUMBER 193 /* (backup root) */
#define MSG_DISK_SPACE_64 194    /* 129 with 64-bit counts: (needed, root, free, root) */

/* Hostile names and packages. */
#define MSG_BAD_HOTFIX_NAME 195  /* (hotfix name) */
#define MSG_REPLACES_ITSELF 196  /* (hotfix name, REPLACES value) */
#define MSG_SAME_TARGET 197      /* (first FILE name, second FILE name) */
#define MSG_OUTSIDE_STORE 198    /* (backup directory, backup store) */
#define MSG_NO_BACKUP_LEFT 199   /* (file name) */
#define MSG_UNREADABLE_FILE 210  /* (file path); followed by the system error text */
