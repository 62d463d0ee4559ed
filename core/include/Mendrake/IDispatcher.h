// What a front end holds of a dispatcher: where its UI events go, and how it hands them back.
#pragma once

#include "Mendrake/DispatchObj.h"
#include "Mendrake/Mendrake_export.h"
#include "platform/ui/window.h"

class MENDRAKE_EXPORT IDispatcher {
 public:
  using Callback = void (*)(void*);

  // UI events go to `window` as `message` (WPARAM 0, LPARAM the event object).
  virtual void GuiCallbackInfo(HWND window, int message) = 0;
  // Without a window message, UI events go to the callback, valid only during the call.
  virtual void SetCallbackFunc(Callback callback) = 0;
  // A window receiver hands every event object back here.
  virtual bool ReleaseUIDispatchObj(DispatchObj* obj) = 0;
  virtual bool SendUIDispatchEvent(DispatchObj* obj, bool synchronous) = 0;

 protected:
  IDispatcher() = default;
  IDispatcher(const IDispatcher&) = default;
  IDispatcher& operator=(const IDispatcher&) = default;
  ~IDispatcher() = default;  // front ends never delete a dispatcher through this interface
};
