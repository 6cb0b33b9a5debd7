// Whether writing into a file system on one block device could change the
// bytes of another, from made-up facts of the devices: partitions,
// device-mapper and md built on others, loop devices over devices and over
// files.
#include "carving/platform/shared_storage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillfen::platform {
namespace {

TBlockDevice Disk(const std::string& Name) {
  TBlockDevice device;
  device.Name = Name;
  return device;
}

TBlockDevice Part(const std::string& Name, const std::string& Whole) {
  TBlockDevice device = Disk(Name);
  device.WholeDevice = Whole;
  return device;
}

TBlockDevice BuiltOn(const std::string& Name, std::vector<std::string> Slaves) {
  TBlockDevice device = Disk(Name);
  device.Slaves = std::move(Slaves);
  return device;
}

// A loop device that reads the device Backing, or with File, the file of
// that id on the file system of Backing.
TBlockDevice Loop(const std::string& Name, const std::string& Backing, const std::string& File = "") {
  TBlockDevice device = Disk(Name);
  device.Backing = Backing;
  device.BackedByFile = !File.empty();
  device.BackingFile = File;
  return device;
}

TBlockDevice File(const std::string& Path) {
  TBlockDevice file = Disk(Path);
  file.IsFile = true;
  return file;
}

// A machine with two disks: sdb with two partitions, sdc whole; dm-0 on
// sdb2, md0 on sdb1 and sdc; loop0 reads sdb, loop1 reads the file
// /images/disk.img on sdb1, loop2 a file on sdc; sdd is a disk with no
// partitions.
TBlockDevices Machine() {
  return {
      {"8:16", Disk("sdb")},
      {"8:17", Part("sdb1", "8:16")},
      {"8:18", Part("sdb2", "8:16")},
      {"8:32", Disk("sdc")},
      {"8:48", Disk("sdd")},
      {"253:0", BuiltOn("dm-0", {"8:18"})},
      {"9:0", BuiltOn("md0", {"8:17", "8:32"})},
      {"9:1", Part("md0p1", "9:0")},
      {"7:0", Loop("loop0", "8:16")},
      {"7:1", Loop("loop1", "8:17", "file 1")},
      {"file 1", File("/images/disk.img")},
      {"7:2", Loop("loop2", "8:32", "file 2")},
      {"file 2", File("/other.img")},
  };
}

TEST(SharedStorage, AnOutputSharingStorageWithTheInputIsToldHowAndAnyOtherIsNot) {
  const struct {
    const char* Input;
    const char* Output;
    std::optional<std::string> Told;  // after the output folder's name
  } cases[] = {
      {"8:16", "8:17", "on /dev/sdb1, a part of the input /dev/sdb"},
      {"8:17", "8:16", "on /dev/sdb, which holds the input /dev/sdb1"},
      {"8:17", "8:17", "on /dev/sdb1, the input itself"},
      {"8:17", "8:18", std::nullopt},  // two partitions of one disk
      {"8:16", "8:32", std::nullopt},  // another disk
      {"8:16", "253:0", "on /dev/dm-0, which lies on /dev/sdb2, a part of the input /dev/sdb"},
      {"8:18", "253:0", "on /dev/dm-0, which lies on /dev/sdb2, the input itself"},
      {"253:0", "8:18", "on /dev/sdb2, which the input /dev/dm-0 lies on"},
      {"253:0", "8:17", std::nullopt},
      {"8:32", "9:1", "on /dev/md0p1, which lies on /dev/sdc, the input itself"},  // a part of md0 may be anywhere
      {"7:0", "8:18", "on /dev/sdb2, a part of /dev/sdb, which the input /dev/loop0 lies on"},
      // A loop device over a file reads only the file, which writing beside it leaves alone ...
      {"7:1", "8:17", std::nullopt},
      // ... but writing through it changes the file system that holds the file.
      {"8:16", "7:1", "on /dev/loop1, which lies on /dev/sdb1, a part of the input /dev/sdb"},
      {"7:1", "7:1", "on /dev/loop1, the input itself"},
      // An image searched as a file: only writing through a loop device over it changes it.
      {"file 1", "7:1", "on /dev/loop1, which lies on /images/disk.img, the input itself"},
      {"file 1", "8:17", std::nullopt},
      {"8:32", "7:2", "on /dev/loop2, which lies on /dev/sdc, the input itself"},
      {"8:48", "8:48", "on /dev/sdd, the input itself"},
      {"8:48", "8:17", std::nullopt},
      {"7:9", "7:9", "on the device 7:9, the input itself"},  // one the facts do not know
  };
  const TBlockDevices devices = Machine();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Input) + " searched, " + c.Output + " written");
    const TBlockDevice* input = devices.count(c.Input) > 0 ? &devices.at(c.Input) : nullptr;
    const std::string name = input == nullptr ? "/dev/x" : input->IsFile ? input->Name : "/dev/" + input->Name;
    EXPECT_EQ(StorageOverlap(devices, c.Input, name, c.Output), c.Told);
  }
}

// The input is named as the user gave it, wherever it appears.
TEST(SharedStorage, TheInputIsNamedAsGiven) {
  EXPECT_EQ(StorageOverlap(Machine(), "8:16", "/dev/disk/by-id/usb-stick", "8:17"),
            "on /dev/sdb1, a part of the input /dev/disk/by-id/usb-stick");
  EXPECT_EQ(StorageOverlap(Machine(), "253:0", "/dev/mapper/rescue", "8:18"),
            "on /dev/sdb2, which the input /dev/mapper/rescue lies on");
}

// Facts that loop back on themselves end the walk, not the program.
TEST(SharedStorage, FactsThatLoopBackEndTheWalk) {
  const TBlockDevices devices = {{"7:0", Loop("loop0", "7:1")}, {"7:1", Loop("loop1", "7:0")}};
  EXPECT_EQ(StorageOverlap(devices, "7:0", "/dev/loop0", "8:0"), std::nullopt);
}

}  // namespace
}  // namespace quillfen::platform
