/* Finding the drive letter of the boot partition (16-bit strings). */
#ifndef SESSDBG_BOOTFIND_H
#define SESSDBG_BOOTFIND_H

#include <windows.h>
#include <winioctl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the search that answers with the boot partition's drive letter as one wide character,
   and the ARC name, partition, drive type and memory block calls that go with it. */
WCHAR FindBootDriveLetter(void);
PWSTR QueryArcNameTarget(PCWSTR ArcName);
BOOL GetDrivePartitionInfo(WCHAR Letter, PARTITION_INFORMATION *Info);
UINT GetEffectiveDriveType(WCHAR Letter);
BOOL IsBootPartition(PDRIVE_LAYOUT_INFORMATION Layout, WCHAR Letter);
PVOID AllocZeroed(SIZE_T Bytes);
PVOID ResizeBlock(PVOID Block, SIZE_T Bytes);
void FreeAndClear(PVOID *Block);

#ifdef __cplusplus
}
#endif

#endif
