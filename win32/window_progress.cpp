/*
 * Forwards each progress call directly to the form or the application, holding only references to
 * them.
 */
#include "win32/window_progress.h"

#include "carving/platform/wide_text.h"
#include "win32/Unit1.h"
#include "win32/application.h"

namespace quillfen {

using platform::Widen;

void TWindowProgress::SetBusy(bool Busy) { Form.SetControlsEnabled(!Busy); }

void TWindowProgress::ShowStatus(const std::string& Text) { Form.SetLabelCaption(Form.Label5, Widen(Text)); }

void TWindowProgress::ShowNumber(std::int32_t N) { Form.SetLabelCaption(Form.Label4, std::to_wstring(N)); }

// Window handlers run inside this call, so form state can change before it returns.
void TWindowProgress::Yield() { Application.ProcessMessages(); }

}  // namespace quillfen
