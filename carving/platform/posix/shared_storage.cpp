// Which block devices an input and an output folder lie on, on Linux: the
// input device's st_rdev and the folder's st_dev, seen through
// /sys/dev/block (partitions, the slaves of device-mapper and md, the
// backing file of a loop device) and, for a file system whose st_dev is no
// block device's (btrfs), through the source that /proc/self/mountinfo
// names for it.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "carving/platform/shared_storage.h"

namespace quillfen::platform {
namespace {

namespace fs = std::filesystem;

std::string IdOf(dev_t Device) { return std::to_string(major(Device)) + ":" + std::to_string(minor(Device)); }

// A file's id among the devices' ids: "file " and its device and inode.
std::string FileIdOf(const struct stat& File) {
  return "file " + IdOf(File.st_dev) + ":" + std::to_string(File.st_ino);
}

std::string FirstLine(const fs::path& Path) {
  std::ifstream file(Path);
  std::string line;
  std::getline(file, line);
  return line;
}

fs::path SystemEntry(const std::string& Id) { return fs::path("/sys/dev/block") / Id; }

// The block device whose source /proc/self/mountinfo names for the file
// system with the id Id, or "".
std::string MountSource(const std::string& Id) {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string mountId, parentId, device;
    fields >> mountId >> parentId >> device;
    const std::size_t separator = line.find(" - ");
    if (device != Id || separator == std::string::npos) continue;
    std::istringstream after(line.substr(separator + 3));
    std::string type, source;
    after >> type >> source;
    struct stat info {};
    if (stat(source.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) return IdOf(info.st_rdev);
  }
  return "";
}

// The block device that holds the file system with the id Device, or "".
std::string FileSystemDevice(dev_t Device) {
  const std::string id = IdOf(Device);
  std::error_code error;
  if (fs::exists(SystemEntry(id), error)) return id;
  return MountSource(id);
}

void Gather(const std::string& Id, TBlockDevices& Devices, int Depth);

void GatherLoopBacking(const fs::path& Entry, TBlockDevice& Device, TBlockDevices& Devices) {
  const std::string backing = FirstLine(Entry / "loop" / "backing_file");
  struct stat info {};
  if (backing.empty() || stat(backing.c_str(), &info) != 0) return;
  if (S_ISBLK(info.st_mode)) {
    Device.Backing = IdOf(info.st_rdev);
    return;
  }
  Device.Backing = FileSystemDevice(info.st_dev);
  Device.BackedByFile = !Device.Backing.empty();
  Device.BackingFile = FileIdOf(info);
  TBlockDevice& file = Devices[Device.BackingFile];
  file.Name = backing;
  file.IsFile = true;
}

// Adds the device Id and every device it lies on to Devices.
void Gather(const std::string& Id, TBlockDevices& Devices, int Depth) {
  if (Id.empty() || Depth > 16 || Devices.count(Id) > 0) return;
  std::error_code error;
  const fs::path entry = fs::canonical(SystemEntry(Id), error);
  if (error) return;
  TBlockDevice device;
  device.Name = entry.filename().string();
  if (fs::exists(entry / "partition", error)) device.WholeDevice = FirstLine(entry.parent_path() / "dev");
  for (fs::directory_iterator slave(entry / "slaves", error), end; !error && slave != end; slave.increment(error)) {
    const std::string slaveId = FirstLine(slave->path() / "dev");
    if (!slaveId.empty()) device.Slaves.push_back(slaveId);
  }
  GatherLoopBacking(entry, device, Devices);
  const TBlockDevice& added = Devices[Id] = device;
  Gather(added.WholeDevice, Devices, Depth + 1);
  for (const std::string& slave : added.Slaves) Gather(slave, Devices, Depth + 1);
  Gather(added.Backing, Devices, Depth + 1);
}

// Folder, or the nearest folder above it that exists.
std::optional<struct stat> NearestExisting(const std::string& Folder) {
  std::error_code error;
  fs::path path = fs::absolute(Folder, error);
  if (error) return std::nullopt;
  for (;;) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return info;
    if (!path.has_relative_path()) return std::nullopt;
    path = path.parent_path();
  }
}

}  // namespace

std::optional<std::string> WritingReachesInput(const std::vector<std::string>& InputPaths, const std::string& Folder) {
  const std::optional<struct stat> folder = NearestExisting(Folder);
  if (!folder) return std::nullopt;
  const std::string output = FileSystemDevice(folder->st_dev);
  if (output.empty()) return std::nullopt;
  TBlockDevices devices;
  Gather(output, devices, 0);
  for (const std::string& path : InputPaths) {
    struct stat input {};
    if (stat(path.c_str(), &input) != 0) continue;
    // A file shares storage only with a loop device that reads it.
    const std::string id = S_ISBLK(input.st_mode) ? IdOf(input.st_rdev) : FileIdOf(input);
    if (!S_ISBLK(input.st_mode) && !(S_ISREG(input.st_mode) && devices.count(id) > 0)) continue;
    TBlockDevices known = devices;
    Gather(id, known, 0);
    if (std::optional<std::string> overlap = StorageOverlap(known, id, path, output)) return overlap;
  }
  return std::nullopt;
}

}  // namespace quillfen::platform
