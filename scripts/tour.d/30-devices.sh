# Disks and ports: a disk image partitioned by sfdisk as PhysicalDrive0, drive
# D: on its second partition, and the machine as ntsys shows it.
tour_disk=$(mktemp -d)
truncate -s 64M "$tour_disk/disk0.img"
printf 'label: dos\nlabel-id: 0x0000B007\nunit: sectors\nstart=2048, size=20480, type=7\nstart=22528, size=20480, type=6, bootable\n' |
  /sbin/sfdisk -q "$tour_disk/disk0.img"
mkdir -p "$tour_disk/d"
step "$bin/ntsys" disk 0 --path "$tour_disk/disk0.img"
step "$bin/ntsys" drive D: --path "$tour_disk/d" --disk 0 --partition 2
step "$bin/ntsys" info
"$bin/ntsys" drive D: --remove >/dev/null
"$bin/ntsys" disk 0 --remove >/dev/null
rm -rf "$tour_disk"
