// The platform seam: whether writing into an output folder could change an
// input device's bytes still to be searched, as writing into a file system
// on the very disk being rescued would overwrite its deleted files. Each
// system tells its devices in a source file of its own
// (posix/shared_storage.cpp, win32/shared_storage.cpp); the decision from
// the devices' facts, the same everywhere, is in shared_storage.cpp.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillfen::platform {

// One block device as the system describes it (on Linux, /sys/dev/block),
// or a file that a loop device reads.
struct TBlockDevice {
  // Its name under /dev: "sdb1"; of a file, its path.
  std::string Name;
  // Of a partition, the id of the device it is a part of ("8:16"); "" for
  // any other device.
  std::string WholeDevice;
  // The ids of the devices it is built on (device-mapper, md).
  std::vector<std::string> Slaves;
  // Of a loop device, the id of the block device it reads, or where it
  // reads a file, of the device of the file system that holds the file; ""
  // for any other device.
  std::string Backing;
  // Of a loop device, that it reads a file (on the device Backing).
  bool BackedByFile = false;
  // Of a loop device that reads a file, the file's id, where it is known.
  std::string BackingFile;
  // It is a file that a loop device reads.
  bool IsFile = false;
};

// Block devices by their ids, "MAJOR:MINOR", and the files loop devices
// read, by ids of the system's choosing.
using TBlockDevices = std::map<std::string, TBlockDevice>;

// Why writing into a file system on the block device Output could change
// the bytes of the block device Input, in words for a message ("on
// /dev/sdb1, a part of the input /dev/sdb"), InputName being the input's
// path as given; nothing when they share no storage. Partitions of one disk
// share none, unless one is the disk itself; a device built on others
// shares theirs; a loop device shares the device or the file it reads and,
// as it is written, the file system of that file (but writing beside a file
// changes nothing in the file). Input may also be the id of a file, which
// only a loop device over it shares. A device that Devices does not know
// counts as a disk of its own.
std::optional<std::string> StorageOverlap(const TBlockDevices& Devices, const std::string& Input,
                                          const std::string& InputName, const std::string& Output);

// StorageOverlap for the first of the inputs at InputPaths that shares
// storage with the folder Folder (or the nearest folder above it that
// exists, where it is still to be made), as the system tells them; the
// folder is looked at once for all. Nothing when no input shares any: an
// input that is neither a device nor a file read by a loop device the
// folder lies on (a pipe, an image beside the folder) shares none, and
// neither does any where the system does not tell which device holds the
// folder. Windows compares the volume of a volume's path (\\.\X:) with the
// folder's volume.
std::optional<std::string> WritingReachesInput(const std::vector<std::string>& InputPaths, const std::string& Folder);

}  // namespace quillfen::platform
