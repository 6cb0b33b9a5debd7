// What Form1 decides, the same for every toolkit: what a click on "Scan"
// does around its run, how each outcome of a run is answered (which message,
// under which caption, and which edit gets the focus), and how an error that
// escapes a click handler is shown. The Qt window (ui/Unit1) and the Win32
// window (win32/Unit1) each implement TForm1View for their toolkit and route
// their clicks here: they only draw.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "carving/run.h"

namespace quillfen::design {

// The edits a decision names.
enum TEdit { edEdit1, edEdit2 };

// The caption a message is shown under, and so the box it is shown in.
enum TCaption {
  cpErrorDialog,  // ErrorDialogTitle ("Error"): the window's message dialog of the error kind
  cpApplication,  // the application's title: the application object's error box
};

struct TMessage {
  TCaption Caption = cpErrorDialog;
  std::string Text;  // as shown, UTF-8
};

// How the window answers a run's outcome: first the focus, then the message.
struct TScanAnswer {
  std::optional<TEdit> Focus;
  std::optional<TMessage> Message;
};

// A path that fails its check gets the focus on its edit and the error
// dialog naming it; a run carried out gets nothing more.
TScanAnswer AnswerTo(TScanOutcome Outcome);

// The application's error box for an error that escaped a click handler:
// its message with a full stop where it lacks one (MessageWithFullStop),
// "Out of memory." for a failed allocation, "Unknown error." for anything
// thrown that is no std::exception (Error null).
TMessage ErrorMessage(const std::exception* Error);

// The toolkit's side of Form1, which the decisions below drive.
class TForm1View {
 public:
  virtual ~TForm1View() = default;

  // Edit's text as the file system spells it, in UTF-8.
  virtual std::string PathText(TEdit Edit) const = 0;
  virtual void FocusEdit(TEdit Edit) = 0;
  // A routine that gives the focus back to the control that has it now, if
  // that control is still there and switched on.
  virtual std::function<void()> FocusReturn() = 0;
  // Shows Message modal, in the box its caption names, and returns once the
  // user has confirmed it. Never throws.
  virtual void ShowMessage(const TMessage& Message) = 0;
};

// Button3Click's run: scans the paths in Edit1 and Edit2 through Progress,
// writing report.xml beside the files (RunScanWithReport), and, when the
// run ends, error or not, gives the focus back to the control
// that had it as the run began, since switching the controls off takes it
// away. Errors of the run pass through.
TScanOutcome ScanPaths(TForm1View& Form, TScanProgress& Progress);

// Shows AnswerTo(Outcome) in Form.
void AnswerScan(TForm1View& Form, TScanOutcome Outcome);

// Runs Handler, the body of a click handler. An error that escapes it is
// shown (ErrorMessage) and goes no further: the toolkit's dispatch is the
// edge where errors stop, and the program carries on after one.
void HandleClick(TForm1View& Form, const std::function<void()>& Handler);

}  // namespace quillfen::design
