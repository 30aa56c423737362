/* Device I/O control codes and the disk records they return (32-bit layouts). */
#pragma once
#include "windef.h"

/* Defines the control codes for asking a disk about its geometry and partitions, and the records
   that come back. CTL_CODE packs device type, access, function and method into one number, and
   each query code pairs with a record: DISK_GEOMETRY, PARTITION_INFORMATION or
   DRIVE_LAYOUT_INFORMATION. The assertions at the end hold the layouts to fixed sizes and offsets,
   since callers read these records as raw bytes. */
#define CTL_CODE(type, function, method, access) (((type) << 16) | ((access) << 14) | ((function) << 2) | (method))
#define METHOD_BUFFERED 0
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
#define FILE_DEVICE_DISK 0x00000007
#define IOCTL_DISK_BASE FILE_DEVICE_DISK

/* Works out to 7 << 16 = 0x70000, the other fields being 0. */
#define IOCTL_DISK_GET_DRIVE_GEOMETRY CTL_CODE(IOCTL_DISK_BASE, 0x0000, METHOD_BUFFERED, FILE_ANY_ACCESS)
/* 0x70000 | (1 << 14) | (1 << 2) = 0x74004; FILE_READ_ACCESS means the handle must be open for
   reading. */
#define IOCTL_DISK_GET_PARTITION_INFO CTL_CODE(IOCTL_DISK_BASE, 0x0001, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_DISK_GET_DRIVE_LAYOUT CTL_CODE(IOCTL_DISK_BASE, 0x0003, METHOD_BUFFERED, FILE_READ_ACCESS)

typedef enum _MEDIA_TYPE {
  Unknown = 0,
  F5_1Pt2_512 = 1,
  F3_1Pt44_512 = 2,
  F3_2Pt88_512 = 3,
  F3_20Pt8_512 = 4,
  F3_720_512 = 5,
  F5_360_512 = 6,
  F5_320_512 = 7,
  F5_320_1024 = 8,
  F5_180_512 = 9,
  F5_160_512 = 10,
  RemovableMedia = 11,
  FixedMedia = 12
} MEDIA_TYPE;

typedef struct _DISK_GEOMETRY {
  /* Total capacity is the product of cylinders, tracks, sectors and bytes; compute it in 64 bits,
     as 32 bits overflow at 4 GiB. */
  LARGE_INTEGER Cylinders;
  MEDIA_TYPE MediaType;
  DWORD TracksPerCylinder;
  DWORD SectorsPerTrack;
  DWORD BytesPerSector;
} DISK_GEOMETRY, *PDISK_GEOMETRY;

typedef struct _PARTITION_INFORMATION {
  /* Both this and the length are in bytes, not sectors. */
  LARGE_INTEGER StartingOffset;
  LARGE_INTEGER PartitionLength;
  DWORD HiddenSectors;
  DWORD PartitionNumber;
  BYTE PartitionType;
  BOOLEAN BootIndicator;
  BOOLEAN RecognizedPartition;
  BOOLEAN RewritePartition;
} PARTITION_INFORMATION, *PPARTITION_INFORMATION;

typedef struct _DRIVE_LAYOUT_INFORMATION {
  DWORD PartitionCount;
  DWORD Signature;
  /* The first of PartitionCount entries. The buffer needs 8 + 32 * n bytes, so four entries take
     136, more than sizeof the record. */
  PARTITION_INFORMATION PartitionEntry[1];
} DRIVE_LAYOUT_INFORMATION, *PDRIVE_LAYOUT_INFORMATION;

/* Marks an empty table slot; PartitionCount can include such slots, so skip them when listing
   partitions. */
#define PARTITION_ENTRY_UNUSED 0x00
#define PARTITION_FAT_12 0x01
#define PARTITION_FAT_16 0x04
/* A container for logical partitions, not a volume of its own; the same holds for
   PARTITION_XINT13_EXTENDED. */
#define PARTITION_EXTENDED 0x05
#define PARTITION_HUGE 0x06
#define PARTITION_IFS 0x07
#define PARTITION_FAT32 0x0B
#define PARTITION_FAT32_XINT13 0x0C
#define PARTITION_XINT13 0x0E
#define PARTITION_XINT13_EXTENDED 0x0F

#ifdef __cplusplus
static_assert(sizeof(DISK_GEOMETRY) == 24, "DISK_GEOMETRY layout");
/* The fields end at byte 28; the 8-byte alignment of LARGE_INTEGER pads the record to 32. */
static_assert(sizeof(PARTITION_INFORMATION) == 32, "PARTITION_INFORMATION layout");
static_assert(offsetof(PARTITION_INFORMATION, PartitionType) == 24, "PARTITION_INFORMATION layout");
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) == 8, "DRIVE_LAYOUT_INFORMATION layout");
#endif
