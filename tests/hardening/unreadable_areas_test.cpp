// quillfen-carve on a failing disk: reads that fail with an I/O error in
// chosen ranges, on a file of the tests' FUSE file system and on a loop
// device over such a file (the kernel here has no device-mapper to make a
// device with bad sectors). The search reads around each area, reports it
// sector-exact, and finds every stream clear of them exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/carve_runs.h"
#include "tests/cli/child_process.h"
#include "tests/hardening/fault_fs_mount.h"
#include "tests/hardening/loop_device.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

constexpr std::int64_t Sector = 512;
constexpr std::int64_t PageSize = 301;  // of OggStream's pages

std::int64_t Down(std::int64_t Offset) { return Offset / Sector * Sector; }
std::int64_t Up(std::int64_t Offset) { return (Offset + Sector - 1) / Sector * Sector; }

// Runs quillfen-carve under a watchdog, so that a run that hangs on the
// failing reads fails the test (status 128 + SIGKILL) instead of hanging it.
ChildResult CarveWithin20Seconds(std::vector<std::string> Args) {
  Args.insert(Args.begin(), {"/usr/bin/timeout", "-s", "KILL", "20", QUILLFEN_CARVE});
  return RunChild(Args);
}

// A 64 KiB disk image with three streams and three bad ranges: one in junk,
// one inside the second stream (neither on sector bounds), one at the end.
class UnreadableAreas : public ::testing::Test {
 protected:
  void SetUp() override {
    Image = Join({Junk(4096), First, Junk(S2 - 4096 - First.size()), Second, Junk(S3 - S2 - Second.size()), Third});
    Image.resize(65536, 0x20);
  }

  // Carves Input, which reads Image with the bad ranges, and checks all it tells.
  void ExpectCarvedAroundTheAreas(const std::string& Input) {
    const std::string out = Work / "out";
    std::filesystem::create_directory(out);
    const ChildResult result = CarveWithin20Seconds({Input, out});

    // The second stream is written up to the last page before its area; its
    // pages after it come out as a piece without its head.
    const std::int64_t firstPart = (Down(Bad[1].first) - S2) / PageSize * PageSize;
    const std::int64_t rest = S2 + (Up(Bad[1].first + Bad[1].second) - S2 + PageSize - 1) / PageSize * PageSize;
    const struct {
      std::int64_t Start;
      std::int64_t Size;
      const char* State;
    } streams[] = {
        {4096, static_cast<std::int64_t>(First.size()), "complete"},
        {S2, firstPart, "cut-end"},
        {rest, S2 + static_cast<std::int64_t>(Second.size()) - rest, "no-head"},
        {S3, static_cast<std::int64_t>(Third.size()), "complete"},
    };
    EXPECT_EQ(result.ExitCode, 7) << result.Err;
    std::string listing;
    for (int i = 0; i < 4; ++i) {
      const auto& stream = streams[i];
      const std::string file = out + "/" + std::to_string(i + 1) + ".ogg";
      listing += std::to_string(i + 1) + "\t" + std::to_string(stream.Start) + "\t" + std::to_string(stream.Size) +
                 "\t" + file + "\t" + stream.State + "\n";
    }
    EXPECT_EQ(result.Out, listing);
    for (int i = 0; i < 4; ++i) {
      const std::string file = out + "/" + std::to_string(i + 1) + ".ogg";
      ASSERT_TRUE(std::filesystem::exists(file)) << file;
      EXPECT_EQ(ReadFile(file), Bytes(Image.begin() + streams[i].Start, Image.begin() + streams[i].Start + streams[i].Size)) << file;
    }
    EXPECT_EQ(result.Err, "quillfen-carve: " + Input + ": 3 unreadable areas, 2.5 KiB in all, passed over\n");
    const std::vector<nlohmann::json> records = ReportRecords(out + "/report.jsonl");
    ASSERT_EQ(records.size(), 7u);
    nlohmann::json areas = nlohmann::json::array();
    for (const auto& [start, length] : Bad) {
      areas.push_back({{"start", Down(start)}, {"length", Up(start + length) - Down(start)}, {"error", "Input/output error"}});
    }
    EXPECT_EQ(records[5]["unreadable_areas"], areas);
    EXPECT_EQ(records[5]["outcome"], "done");
    EXPECT_EQ(records[5]["exit_status"], 7);
    EXPECT_EQ(records[6]["unreadable_areas"], 3);
    EXPECT_EQ(records[6]["unreadable_bytes"], 2560);
  }

  static constexpr std::int64_t S2 = 12288;
  static constexpr std::int64_t S3 = 32768;
  const Bytes First = OggStream(3, 0x11);
  const Bytes Second = OggStream(20, 0x22);
  const Bytes Third = OggStream(2, 0x33);
  // {start, length}: in junk on sector bounds, across two sectors inside a
  // page of the second stream, and the last sector.
  const std::vector<std::pair<std::int64_t, std::int64_t>> Bad = {
      {9216, 512}, {S2 + 5 * PageSize + 10, 600}, {65536 - 512, 512}};
  Bytes Image;
  TempFolder Work;
};

TEST_F(UnreadableAreas, AFileIsSearchedAroundThemAndTheyAreReported) {
  FaultFsMount disk;
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  WriteFile(disk.Backing() + "/image.bin", Image);
  disk.FailRanges(Bad);

  ExpectCarvedAroundTheAreas(disk.Path() + "/image.bin");
}

TEST_F(UnreadableAreas, ABlockDeviceIsSearchedAroundThemAndTheyAreReported) {
  FaultFsMount disk;
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  WriteFile(disk.Backing() + "/image.bin", Image);
  const LoopDevice device(disk.Path() + "/image.bin");
  if (device.Path().empty()) GTEST_SKIP() << "no loop device can be attached here (needs root, losetup and /dev/loop*)";
  disk.FailRanges(Bad);

  ExpectCarvedAroundTheAreas(device.Path());
}

TEST_F(UnreadableAreas, AnInputThatCannotBeReadAtAllIsOneArea) {
  FaultFsMount disk;
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  WriteFile(disk.Backing() + "/image.bin", Image);
  disk.Fail("fail-reads");
  std::filesystem::create_directory(Work / "out");

  const ChildResult result = CarveWithin20Seconds({disk.Path() + "/image.bin", Work / "out"});

  EXPECT_EQ(result.ExitCode, 7);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(result.Err, "quillfen-carve: " + disk.Path() + "/image.bin: 1 unreadable area, 64.0 KiB in all, passed over\n");
}

// Areas of different sizes and places, on a file of the FUSE file system,
// which counts the reads it fails, and on a loop device over it. A read that
// fails is read again up to the first sector that fails three times; from
// there the search skips 512 bytes, then twice as much after each failing
// sector after the span skipped, and reports the span. Where a piece
// without its head starts right after a span, the span is read again
// backwards from its end; where one stream lies on both sides, every sector
// of it is read again. The bounds on the failing reads come from that (a
// device's cache fails a few more of its own, reading pages; on a file of
// small read-ahead, the thread that reads ahead of the search fails one
// read of its own, and reads ahead no more); reading every sector of a
// span, as a search without skips does, costs one a sector.
TEST_F(UnreadableAreas, AreSkippedAndReadAgainWhereStreamsNeedItInFewFailingReads) {
  struct Placed {
    std::int64_t Start;
    Bytes Stream;
  };
  struct Carved {
    std::int64_t Start;
    std::int64_t Size;
    const char* State;
  };
  const std::int64_t MiB = std::int64_t{1} << 20;
  const struct {
    const char* Where;
    std::int64_t Size;
    std::vector<Placed> Streams;
    std::pair<std::int64_t, std::int64_t> Bad;
    std::pair<std::int64_t, std::int64_t> Reported;  // the area, {start, length}
    std::vector<Carved> Written;
    long MostOnAFile;
    long MostOnADevice;
  } cases[] = {
      // Skipped: 512 B, 1 KiB, ... 1 MiB, up to the sector after it that reads.
      {"1 MiB between files", 4 * MiB, {{4096, OggStream(3, 0x11)}, {3670016, OggStream(3, 0x33)}},
       {MiB, MiB}, {MiB, 2096640}, {{4096, 903, "complete"}, {3670016, 903, "complete"}}, 64, 64},
      {"one sector between files", 65536, {{4096, OggStream(3, 0x11)}, {32768, OggStream(2, 0x33)}},
       {9216, 512}, {9216, 512}, {{4096, 903, "complete"}, {32768, 602, "complete"}}, 9, 24},
      // Skipped up to 12800; read again sector by sector, as the stream's
      // pages lie on both sides: its pieces end and start at the area's
      // exact sectors.
      {"4 KiB inside a stream", 65536, {{4096, OggStream(60, 0x22)}}, {5611, 4096}, {5120, 4608},
       {{4096, 903, "cut-end"}, {9815, 12341, "no-head"}}, 36, 56},
      {"at the input's end", 65536, {{4096, OggStream(3, 0x11)}, {61440, OggStream(10, 0x44)}},
       {63900, 1636}, {63488, 2048}, {{4096, 903, "complete"}, {61440, 1806, "cut-end"}}, 16, 32},
      // Skipped up to 15872, over the stream's first pages; read again from
      // there backwards, as a piece without its head starts right after it,
      // down to the last sector that fails: the stream comes out whole.
      {"at the input's start", 65536, {{10000, OggStream(40, 0x55)}, {32768, OggStream(2, 0x33)}},
       {0, 8192}, {0, 8192}, {{10000, 12040, "complete"}, {32768, 602, "complete"}}, 28, 40},
  };
  for (const auto& c : cases) {
    for (const bool onADevice : {false, true}) {
      SCOPED_TRACE(std::string(c.Where) + (onADevice ? ", on a loop device" : ", on a file"));
      FaultFsMount disk;
      if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
      Bytes image = Junk(static_cast<std::size_t>(c.Size));
      for (const Placed& placed : c.Streams) {
        std::copy(placed.Stream.begin(), placed.Stream.end(), image.begin() + placed.Start);
      }
      WriteFile(disk.Backing() + "/image.bin", image);
      std::optional<LoopDevice> device;
      if (onADevice) {
        device.emplace(disk.Path() + "/image.bin");
        if (device->Path().empty()) continue;  // no loop device here: the file alone
      }
      disk.FailRanges({c.Bad});
      const std::string out = Work / (std::string(c.Where) + (onADevice ? " device" : " file"));
      std::filesystem::create_directory(out);

      const ChildResult result = CarveWithin20Seconds({onADevice ? device->Path() : disk.Path() + "/image.bin", out});

      EXPECT_EQ(result.ExitCode, 7) << result.Err;
      EXPECT_LE(disk.FailedReads(), onADevice ? c.MostOnADevice : c.MostOnAFile);
      std::string listing;
      for (std::size_t i = 0; i < c.Written.size(); ++i) {
        const Carved& stream = c.Written[i];
        const std::string file = out + "/" + std::to_string(i + 1) + ".ogg";
        listing += std::to_string(i + 1) + "\t" + std::to_string(stream.Start) + "\t" + std::to_string(stream.Size) +
                   "\t" + file + "\t" + stream.State + "\n";
        EXPECT_EQ(ReadFile(file), Bytes(image.begin() + stream.Start, image.begin() + stream.Start + stream.Size))
            << file;
      }
      EXPECT_EQ(result.Out, listing);
      const std::vector<nlohmann::json> records = ReportRecords(out + "/report.jsonl");
      ASSERT_GE(records.size(), 2u);
      const nlohmann::json area = {
          {"start", c.Reported.first}, {"length", c.Reported.second}, {"error", "Input/output error"}};
      EXPECT_EQ(records[records.size() - 2]["unreadable_areas"], nlohmann::json::array({area}));
    }
  }
}

// Reads that fail once and then read, as flaky sectors do, in junk and in a
// stream's page: each is tried again, and the run is one without faults.
TEST_F(UnreadableAreas, AReadThatFailsOnceChangesNothing) {
  for (const bool onADevice : {false, true}) {
    SCOPED_TRACE(onADevice ? "on a loop device" : "on a file");
    FaultFsMount disk;
    if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
    WriteFile(disk.Backing() + "/image.bin", Image);
    std::optional<LoopDevice> device;
    if (onADevice) {
      device.emplace(disk.Path() + "/image.bin");
      if (device->Path().empty()) continue;  // no loop device here: the file alone
    }
    disk.FailRangesOnce(Bad);
    const std::string out = Work / (onADevice ? "device" : "file");
    std::filesystem::create_directory(out);

    const ChildResult result = CarveWithin20Seconds({onADevice ? device->Path() : disk.Path() + "/image.bin", out});

    EXPECT_GE(disk.FailedReads(), 1);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    const std::int64_t starts[] = {4096, S2, S3};
    const Bytes* streams[] = {&First, &Second, &Third};
    std::string listing;
    for (int i = 0; i < 3; ++i) {
      const std::string file = out + "/" + std::to_string(i + 1) + ".ogg";
      listing += std::to_string(i + 1) + "\t" + std::to_string(starts[i]) + "\t" +
                 std::to_string(streams[i]->size()) + "\t" + file + "\tcomplete\n";
      EXPECT_EQ(ReadFile(file), *streams[i]) << file;
    }
    EXPECT_EQ(result.Out, listing);
    const std::vector<nlohmann::json> records = ReportRecords(out + "/report.jsonl");
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[4]["unreadable_areas"], nlohmann::json::array());
    EXPECT_EQ(records[4]["exit_status"], 0);
    EXPECT_EQ(records[5]["unreadable_areas"], 0);
  }
}

}  // namespace
}  // namespace quillfen::test
