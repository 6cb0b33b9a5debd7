// What Form1 decides, the same for every toolkit: what a click on "Scan"
// does around its run (asking first where the output folder shares storage
// with the input), how each outcome of a run is answered (which message,
// under which caption, and which edit gets the focus), and how an error that
// escapes a click handler is shown. The Qt window (ui/Unit1) and the Win32
// window (win32/Unit1) each implement TForm1View for their toolkit and route
// their clicks here: they only draw.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "carving/platform/shared_storage.h"
#include "carving/run.h"
#include "window/storage_question.h"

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

// What the answer to the storage question does: whether the run goes on,
// and, where it does not, how the window answers instead (the focus on the
// output folder's edit, for another folder to be typed or chosen).
struct TStorageDecision {
  bool Run = false;
  TScanAnswer Answer;
};
TStorageDecision DecisionOn(TStorageAnswer Answer);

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
  // Shows Question modal, ChooseAnother the default answer (as Enter and
  // Escape give it), and returns the user's answer. Never throws.
  virtual TStorageAnswer Ask(const TStorageQuestion& Question) = 0;
};

// Which storage writing into Folder shares with one of Inputs, in words, or
// nothing: platform::WritingReachesInput, or a stand-in for it in tests.
using TStorageCheck =
    std::function<std::optional<std::string>(const std::vector<std::string>& Inputs, const std::string& Folder)>;

// Button3Click's run: scans the paths in Edit1 and Edit2 through Progress,
// writing report.xml beside the files (RunScanWithReport), and, when the
// run ends, error or not, gives the focus back to the control
// that had it as the run began, since switching the controls off takes it
// away. Before it, where the input and the output folder (an empty Edit2:
// the program's folder) both exist and Check tells that the folder shares
// storage with the input, asks Form the StorageQuestion and does what
// DecisionOn the answer says; nothing is written before the answer. Where
// Check tells nothing (nothing shared, or the system cannot tell), the run
// goes on unasked. Returns how the window answers: AnswerTo the run's
// outcome, or the decision's answer where the run did not go on. Errors of
// the run pass through.
TScanAnswer ScanPaths(TForm1View& Form, TScanProgress& Progress,
                      const TStorageCheck& Check = platform::WritingReachesInput);

// Shows Answer in Form: first the focus, then the message.
void AnswerScan(TForm1View& Form, const TScanAnswer& Answer);

// Runs Handler, the body of a click handler. An error that escapes it is
// shown (ErrorMessage) and goes no further: the toolkit's dispatch is the
// edge where errors stop, and the program carries on after one.
void HandleClick(TForm1View& Form, const std::function<void()>& Handler);

}  // namespace quillfen::design
