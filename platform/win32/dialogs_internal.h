#pragma once
// The dialog model's side of the window calls; not part of the layer's
// interface. The window calls of windows.cpp and messages.cpp answer through
// these for dialog and control handles; dialog_window_calls.cpp holds them.
#include "win32/dialogs.h"

namespace win32::detail {

// A dialog or one of its controls.
bool IsDialogHandle(HWND window);
// A message to a control (its list, combo, button and text messages) or to a
// dialog (DM_GETDEFID, DM_SETDEFID, else its procedure); false for another handle.
bool DialogSendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
BOOL DialogEnableWindow(HWND window, BOOL enable);
BOOL DialogIsWindowEnabled(HWND window);
HWND DialogSetFocus(HWND window);
HWND DialogGetFocus();
BOOL DialogShowWindow(HWND window, int show);
BOOL DialogIsWindowVisible(HWND window);
BOOL DialogDestroyWindow(HWND window);

}  // namespace win32::detail
