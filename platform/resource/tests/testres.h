// Resource ids of the test program's resource script.
#define IDS_HELLO 100
#define IDS_SECOND 101
#define IDS_ACCENTS 103
#define IDS_BLOCK_END 111
#define IDS_NEXT_BLOCK 112
#define IDS_ZERO 0
#define IDD_TEST 101
#define IDR_ICON_BYTES 200
