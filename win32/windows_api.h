// <windows.h> for the window's sources. The system defines Yield as a macro
// that does nothing, which would erase TScanProgress::Yield.
#pragma once

#include <windows.h>

#undef Yield

namespace quillfen {

// The window procedure of a window that belongs to an object of Owner: the
// object comes with WM_NCCREATE (CreateWindowExW's last argument), keeps
// the window's handle in its member Window and, through the window's user
// data, gets every message from then on in Owner::HandleMessage. Owner
// makes this a friend.
template <class Owner>
LRESULT CALLBACK RouteToOwner(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == WM_NCCREATE) {
    auto* owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    owner->Window = Window;
  }
  auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (owner == nullptr) return DefWindowProcW(Window, Message, WParam, LParam);
  return owner->HandleMessage(Message, WParam, LParam);
}

}  // namespace quillfen
