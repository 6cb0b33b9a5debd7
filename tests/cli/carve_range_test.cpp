// quillfen-carve over a part of its input: --offset and --length choose
// where streams may start; a stream is still followed to its end, and
// every position stays one in the whole input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/carve_runs.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

// Three streams of 301-byte pages: A at 100, B at 2048 (2 KiB), C after it.
class CarveRange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_LT(100 + A.size(), B0) << "A must end before B";
    WriteFile(Input, Join({Junk(100), A, Junk(B0 - 100 - A.size()), B, Junk(300), C, Junk(50)}));
  }

  // A listing line of a dry run into Never.
  std::string Line(int Number, std::size_t Start, std::size_t Size, const char* State) const {
    return std::to_string(Number) + "\t" + std::to_string(Start) + "\t" + std::to_string(Size) + "\t" +
           Work / ("never/" + std::to_string(Number) + ".ogg") + "\t" + State + "\n";
  }

  static constexpr std::size_t B0 = 2048;
  static constexpr std::size_t PageSize = 301;
  const Bytes A = OggStream(3, 0x11);
  const Bytes B = OggStream(4, 0x22);
  const Bytes C = OggStream(2, 0x33);
  const std::size_t C0 = B0 + B.size() + 300;
  const std::size_t Size = C0 + C.size() + 50;
  TempFolder Work;
  std::string Input = Work / "input.bin";
  std::string Never = Work / "never";
};

TEST_F(CarveRange, OnlyStreamsThatStartInTheRangeAreFoundAndFollowedToTheirEnds) {
  const std::string a = Line(1, 100, A.size(), "complete");
  const auto b = [this](int Number) { return Line(Number, B0, B.size(), "complete"); };
  const auto c = [this](int Number) { return Line(Number, C0, C.size(), "complete"); };
  const struct {
    std::vector<std::string> Args;
    std::string Listing;
    std::string PastTheEnd = "";  // the offset that the message of an input ending before it names
  } cases[] = {
      {{"--offset", "100"}, a + b(2) + c(3)},
      // A's first page lies before the range: the rest of A is a piece without its head.
      {{"--offset", "101"}, Line(1, 100 + PageSize, A.size() - PageSize, "no-head") + b(2) + c(3)},
      {{"--offset", "2K"}, b(1) + c(2)},
      {{"--offset", "0x800"}, b(1) + c(2)},
      {{"--offset=0X800", "--length=1"}, b(1)},  // B is followed far past the range's one byte
      {{"--length", "2k"}, a},                   // the range ends right before B starts
      {{"--length", "0x801"}, a + b(2)},
      {{"--offset", "101", "--length", std::to_string(B0 - 101)}, Line(1, 100 + PageSize, A.size() - PageSize, "no-head")},
      {{"--offset", std::to_string(C0), "--length", "0"}, ""},
      {{"--offset", std::to_string(Size)}, "", std::to_string(Size)},
      {{"--offset", "1T", "--length", "1T"}, "", "1099511627776"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    std::vector<std::string> args = c.Args;
    args.insert(args.begin(), {"-n", "-q", "--overwrite"});
    args.insert(args.end(), {Input, Never});

    const ChildResult result = Carve(args);

    EXPECT_EQ(result.Out, c.Listing);
    if (c.PastTheEnd.empty()) {
      EXPECT_EQ(result.ExitCode, 0) << result.Err;
      EXPECT_EQ(result.Err, "");
    } else {  // nothing of the input lies in the range
      EXPECT_EQ(result.ExitCode, 1);
      EXPECT_EQ(result.Err, "quillfen-carve: " + Input + ": --offset " + c.PastTheEnd + " lies past the end of " + Input +
                                " (" + std::to_string(Size) + " bytes); nothing searched\n");
    }
  }
  EXPECT_EQ(NamesIn(Never), (std::vector<std::string>{"report.jsonl", "report.xml"})) << "the reports only";
}

TEST_F(CarveRange, TheReportTellsPositionsInTheWholeInput) {
  const std::string out = Work / "out";

  const ChildResult result = Carve({"--offset", "2K", "--length", "1", Input, out});

  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(ReadFile(out + "/1.ogg"), B);
  const std::vector<nlohmann::json> records = ReportRecords(out + "/report.jsonl");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1]["start"], B0);
  EXPECT_EQ(records[1]["pieces"], nlohmann::json::parse("[[" + std::to_string(B0) + "," + std::to_string(B.size()) + "]]"));
  EXPECT_EQ(records[2]["searched"], B0 + 1) << "the search came to the range's end";
  EXPECT_EQ(records[2]["size"], Size);
}

TEST_F(CarveRange, AByteCountThatIsNoneIsBadUsage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--offset", "-5"},
           {"--offset", "12x"},
           {"--length", "0x"},
           {"--length", "1KB"},
           {"--offset", "0x8000000000000000"},
           {"--length", "8388608T"},  // 2^63 bytes
           {"--offset", "1", "--offset", "2"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> full = args;
    full.insert(full.end(), {Input, Never});

    const ChildResult result = Carve(full);

    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_TRUE(result.Err.starts_with("quillfen-carve: ")) << result.Err;
    EXPECT_EQ(result.Out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(Never));
}

}  // namespace
}  // namespace quillfen::test
