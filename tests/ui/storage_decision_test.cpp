// What a window decides before a run whose output folder may share storage
// with its input: whether it asks, what it asks, and what each answer does,
// through a stand-in for the window and for the platform's check.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ogg_builder.h"
#include "tests/support/recording_progress.h"
#include "tests/support/temp_folder.h"
#include "window/form1_decisions.h"

namespace quillfen::design {
namespace {

// A window that answers every question with Answer, and records what it was
// asked and what the output folder held as it was asked.
class TStandInForm : public TForm1View {
 public:
  std::string Input;
  std::string Output;
  TStorageAnswer Answer = saChooseAnother;
  std::vector<TStorageQuestion> Asked;
  std::vector<std::string> NamesWhenAsked;
  std::vector<TEdit> Focused;

  std::string PathText(TEdit Edit) const override { return Edit == edEdit1 ? Input : Output; }
  void FocusEdit(TEdit Edit) override { Focused.push_back(Edit); }
  std::function<void()> FocusReturn() override {
    return [] {};
  }
  void ShowMessage(const TMessage& Message) override { ADD_FAILURE() << "unexpected message: " << Message.Text; }
  TStorageAnswer Ask(const TStorageQuestion& Question) override {
    Asked.push_back(Question);
    NamesWhenAsked = test::NamesIn(Output);
    return Answer;
  }
};

TEST(StorageDecision, AFolderSharingStorageAsksFirstAndTheAnswerDecides) {
  const std::string shared = "on /dev/loop7, the input itself";
  const struct {
    const char* Name;
    std::optional<std::string> Told;  // by the platform's check
    TStorageAnswer Answer;
    bool Asked;
    bool Runs;
  } cases[] = {
      {"shared, another folder chosen", shared, saChooseAnother, true, false},
      {"shared, written anyway", shared, saWriteAnyway, true, true},
      // The check tells nothing both where nothing is shared and where the
      // system cannot tell.
      {"nothing told", std::nullopt, saChooseAnother, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const test::TempFolder work;
    TStandInForm form;
    form.Input = work / "input.bin";
    form.Output = work / "out";
    form.Answer = c.Answer;
    test::WriteFile(form.Input, test::Join({test::Junk(100), test::OggStream(2)}));
    std::filesystem::create_directory(test::FsPath(form.Output));
    std::vector<std::string> checked;
    const TStorageCheck check = [&](const std::vector<std::string>& Inputs, const std::string& Folder) {
      checked = Inputs;
      checked.push_back(Folder);
      return c.Told;
    };
    test::RecordingProgress progress;

    const TScanAnswer answer = ScanPaths(form, progress, check);

    EXPECT_EQ(checked, (std::vector<std::string>{form.Input, form.Output}));
    ASSERT_EQ(form.Asked.size(), c.Asked ? 1u : 0u);
    if (c.Asked) {
      const TStorageQuestion& question = form.Asked.front();
      EXPECT_EQ(question.Text, "The output folder \"" + form.Output + "\" is " + shared +
                                   ".\n\nWriting there can overwrite deleted files that are still to be searched, "
                                   "and lose them for good.");
      EXPECT_EQ(question.ChooseAnother, "Choose another folder");
      EXPECT_EQ(question.WriteAnyway, "Write there anyway");
      EXPECT_TRUE(form.NamesWhenAsked.empty()) << "nothing written before the answer";
    }
    const std::vector<std::string> written = c.Runs ? std::vector<std::string>{"1.ogg", "report.xml"}
                                                    : std::vector<std::string>{};
    EXPECT_EQ(test::NamesIn(form.Output), written);
    EXPECT_EQ(answer.Focus, c.Runs ? std::nullopt : std::optional<TEdit>(edEdit2));
    EXPECT_FALSE(answer.Message.has_value());
  }
}

// A missing input or folder is told by the run's own checks, unasked.
TEST(StorageDecision, AMissingPathIsToldWithoutAsking) {
  const test::TempFolder work;
  test::WriteFile(work / "input.bin", test::OggStream(1));
  std::filesystem::create_directory(test::FsPath(work / "out"));
  const struct {
    std::string Input;
    std::string Output;
    TEdit Focus;
  } cases[] = {
      {work / "missing.bin", work / "out", edEdit1},
      {work / "input.bin", work / "missing", edEdit2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input + " into " + c.Output);
    TStandInForm form;
    form.Input = c.Input;
    form.Output = c.Output;
    test::RecordingProgress progress;
    const TScanAnswer answer =
        ScanPaths(form, progress, [](const std::vector<std::string>&, const std::string&) { return "on /dev/sdb"; });
    EXPECT_TRUE(form.Asked.empty());
    EXPECT_EQ(answer.Focus, c.Focus);
    EXPECT_TRUE(answer.Message.has_value());
  }
}

// A box with only Yes and No names each answer beside its button.
TEST(StorageDecision, AYesNoBoxNamesTheAnswers) {
  const std::optional<TStorageQuestion> question =
      StorageQuestion("D:\\out", "on D:\\, the volume of the input \\\\.\\D:");
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(YesNoText(*question),
            "The output folder \"D:\\out\" is on D:\\, the volume of the input \\\\.\\D:.\n\nWriting there can "
            "overwrite deleted files that are still to be searched, and lose them for good.\n\nYes: Choose another "
            "folder.\nNo: Write there anyway.");
}

}  // namespace
}  // namespace quillfen::design
