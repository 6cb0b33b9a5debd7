// Whether two block devices share storage, from the facts the system tells
// of them, the same on every system.
#include "carving/platform/shared_storage.h"

namespace quillfen::platform {
namespace {

// A stretch of storage: a disk, or one of its partitions.
struct TRegion {
  std::string Disk;
  std::string Part;  // "" for the whole of Disk
};

bool SameRegion(const TRegion& A, const TRegion& B) { return A.Disk == B.Disk && A.Part == B.Part; }

bool Overlap(const TRegion& A, const TRegion& B) {
  return A.Disk == B.Disk && (A.Part.empty() || B.Part.empty() || A.Part == B.Part);
}

// No chain of devices built on devices is longer in practice; a longer one
// is a loop of facts, not of devices.
constexpr int LongestChain = 16;

// The storage the device Id lies on. Written says which side it is: a loop
// device over a file, as it is written, changes the file system holding the
// file, but what it reads stays whatever else is written there.
void AddRegions(const TBlockDevices& Devices, const std::string& Id, bool Written, int Depth,
                std::vector<TRegion>& Regions) {
  const auto found = Devices.find(Id);
  if (Depth > LongestChain || found == Devices.end()) {
    Regions.push_back({Id, ""});
    return;
  }
  const TBlockDevice& device = found->second;
  if (!device.Backing.empty()) {
    // The device itself first, then what it lies on, so that the nearest
    // storage shared is the one told.
    if (device.BackedByFile) Regions.push_back({Id, ""});
    if (!device.BackingFile.empty()) Regions.push_back({device.BackingFile, ""});
    if (!device.BackedByFile || Written) AddRegions(Devices, device.Backing, Written, Depth + 1, Regions);
    return;
  }
  if (!device.Slaves.empty()) {
    for (const std::string& slave : device.Slaves) AddRegions(Devices, slave, Written, Depth + 1, Regions);
    return;
  }
  if (device.WholeDevice.empty()) {
    Regions.push_back({Id, ""});
    return;
  }
  // A part of a device built on others may lie anywhere in them.
  const auto whole = Devices.find(device.WholeDevice);
  if (whole != Devices.end() && (!whole->second.Slaves.empty() || !whole->second.Backing.empty())) {
    AddRegions(Devices, device.WholeDevice, Written, Depth + 1, Regions);
    return;
  }
  Regions.push_back({device.WholeDevice, Id});
}

std::string DeviceName(const TBlockDevices& Devices, const std::string& Id) {
  const auto found = Devices.find(Id);
  if (found == Devices.end() || found->second.Name.empty()) return "the device " + Id;
  return found->second.IsFile ? found->second.Name : "/dev/" + found->second.Name;
}

std::string RegionName(const TBlockDevices& Devices, const TRegion& Region) {
  return DeviceName(Devices, Region.Part.empty() ? Region.Disk : Region.Part);
}

// The words for an output on Output whose region Written overlaps the
// input's region Read.
std::string OverlapText(const TBlockDevices& Devices, const std::string& Input, const std::string& InputName,
                        const std::string& Output, const TRegion& Written, const TRegion& Read) {
  const std::string output = DeviceName(Devices, Output);
  const std::string written = RegionName(Devices, Written);
  const std::string read = RegionName(Devices, Read);
  const bool readIsInput = read == DeviceName(Devices, Input);
  std::string text = "on " + output;
  if (written != output) text += ", which lies on " + written;
  if (SameRegion(Written, Read)) {
    return text + (readIsInput ? ", the input itself" : ", which the input " + InputName + " lies on");
  }
  const std::string input =
      readIsInput ? "the input " + InputName : read + ", which the input " + InputName + " lies on";
  return text + (Written.Part.empty() ? ", which holds " : ", a part of ") + input;
}

}  // namespace

std::optional<std::string> StorageOverlap(const TBlockDevices& Devices, const std::string& Input,
                                          const std::string& InputName, const std::string& Output) {
  std::vector<TRegion> read;
  std::vector<TRegion> written;
  AddRegions(Devices, Input, false, 0, read);
  AddRegions(Devices, Output, true, 0, written);
  for (const TRegion& out : written) {
    for (const TRegion& in : read) {
      if (Overlap(out, in)) return OverlapText(Devices, Input, InputName, Output, out, in);
    }
  }
  return std::nullopt;
}

}  // namespace quillfen::platform
