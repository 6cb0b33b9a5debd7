/*
 * Turns a scan's outcome, the answer to the storage question or an escaped error into a plain
 * value, and carries such values out through TForm1View, so nothing here touches a toolkit.
 * ScanPaths returns its answer instead of showing it: by the time AnswerScan gets that answer, the
 * focus has already been given back, so the focus AnswerScan sets comes last and stays.
 */
#include "window/form1_decisions.h"

#include <new>

#include "carving/platform/paths.h"
#include "window/application_rules.h"
#include "window/form1_design.h"
#include "window/window_report.h"

namespace quillfen::design {
namespace {

// Calls the routine it holds as it goes, whichever way its scope ends.
class TFocusReturn {
 public:
  explicit TFocusReturn(std::function<void()> GiveBack) : GiveBack(std::move(GiveBack)) {}
  ~TFocusReturn() { GiveBack(); }
  // Not copyable, so that one scope gives the focus back once.
  TFocusReturn(const TFocusReturn&) = delete;
  TFocusReturn& operator=(const TFocusReturn&) = delete;

 private:
  std::function<void()> GiveBack;
};

}  // namespace

TScanAnswer AnswerTo(TScanOutcome Outcome) {
  switch (Outcome) {
    case soInputNotFound:
      return {edEdit1, TMessage{cpErrorDialog, InputNotFoundMessage}};
    case soOutputNotFound:
      return {edEdit2, TMessage{cpErrorDialog, OutputNotFoundMessage}};
    case soDone:
      break;
  }
  return {};
}

TStorageDecision DecisionOn(TStorageAnswer Answer) {
  if (Answer == saWriteAnyway) return {true, {}};
  return {false, {edEdit2, std::nullopt}};
}

// The null test has to come before Error->what(), which needs an object. An error that says "disk
// full" is shown as "disk full.".
TMessage ErrorMessage(const std::exception* Error) {
  // A failed allocation says "std::bad_alloc"; the user is told what it means.
  const char* text = Error == nullptr                                      ? "Unknown error"
                     : dynamic_cast<const std::bad_alloc*>(Error) != nullptr ? "Out of memory"
                                                                             : Error->what();
  return {cpApplication, MessageWithFullStop(text)};
}

TScanAnswer ScanPaths(TForm1View& Form, TScanProgress& Progress, const TStorageCheck& Check) {
  const std::string input = Form.PathText(edEdit1);
  const std::string output = Form.PathText(edEdit2);
  const std::string folder = output.empty() ? platform::ProgramFolder() : output;
  // A missing input or folder is told by the run's own checks, first.
  if (platform::IsExistingFile(input) && platform::IsExistingFolder(folder)) {
    if (const std::optional<TStorageQuestion> question = StorageQuestion(folder, Check({input}, folder))) {
      const TStorageDecision decision = DecisionOn(Form.Ask(*question));
      if (!decision.Run) return decision.Answer;
    }
  }
  // Taken only once the question is settled, so a run that is called off returns without it. The
  // destructor gives the focus back after the outcome has been worked out, and also when the run
  // throws.
  const TFocusReturn focusReturn(Form.FocusReturn());
  return AnswerTo(RunScanWithReport(input, output, Progress));
}

void AnswerScan(TForm1View& Form, const TScanAnswer& Answer) {
  if (Answer.Focus) Form.FocusEdit(*Answer.Focus);
  if (Answer.Message) Form.ShowMessage(*Answer.Message);
}

void HandleClick(TForm1View& Form, const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& Error) {
    Form.ShowMessage(ErrorMessage(&Error));
  } catch (...) {
    Form.ShowMessage(ErrorMessage(nullptr));
  }
}

}  // namespace quillfen::design
