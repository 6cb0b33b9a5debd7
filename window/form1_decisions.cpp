#include "window/form1_decisions.h"

#include <new>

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

TMessage ErrorMessage(const std::exception* Error) {
  // A failed allocation says "std::bad_alloc"; the user is told what it means.
  const char* text = Error == nullptr                                      ? "Unknown error"
                     : dynamic_cast<const std::bad_alloc*>(Error) != nullptr ? "Out of memory"
                                                                             : Error->what();
  return {cpApplication, MessageWithFullStop(text)};
}

TScanOutcome ScanPaths(TForm1View& Form, TScanProgress& Progress) {
  const TFocusReturn focusReturn(Form.FocusReturn());
  return RunScanWithReport(Form.PathText(edEdit1), Form.PathText(edEdit2), Progress);
}

void AnswerScan(TForm1View& Form, TScanOutcome Outcome) {
  const TScanAnswer answer = AnswerTo(Outcome);
  if (answer.Focus) Form.FocusEdit(*answer.Focus);
  if (answer.Message) Form.ShowMessage(*answer.Message);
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
