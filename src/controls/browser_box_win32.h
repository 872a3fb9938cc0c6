#pragma once

#include <exdisp.h>
#include <ole2.h>

#include <memory>
#include <string>
#include <string_view>

#include "controls/browser_box_settings.h"
#include "controls/browser_site_win32.h"
#include "controls/native_control_win32.h"
#include "win32/com_ptr_win32.h"

namespace tavrel::win32 {

// The embedded browser: the WebBrowser ActiveX control inside a host child window of our own.
class BrowserBox final : public NativeControl {
 public:
  // Creates the host hidden at the layout's rectangle, the control inside it, applies the
  // settings and starts loading `settings.url`. Nothing (and nothing left behind) when the
  // control cannot be had; `reason` then says which step failed and how. Needs OLE on the
  // calling thread.
  static std::unique_ptr<BrowserBox> Create(const ControlLayout& layout, const BrowserBoxSettings& settings,
                                            HWND parent, std::string& reason);
  ~BrowserBox() override;

  // SetBrowserUrl: stores the address and starts the navigation; returns at once.
  void SetUrl(std::string_view address);
  const std::string& Url() const { return url_; }

  // For tests: the control's interface while it lives.
  IWebBrowser2* WebBrowser() const { return browser_.Get(); }

 private:
  using NativeControl::NativeControl;
  // False, with the step that failed in `reason`, when the control cannot be had.
  bool Embed(const BrowserBoxSettings& settings, std::string& reason);
  void Navigate();
  void FitToHost();
  void PassFocusToBrowser();
  void TearDown();
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  std::string url_;
  ComPtr<BrowserSite> site_;
  ComPtr<IOleObject> object_;
  ComPtr<IOleInPlaceObject> in_place_;
  ComPtr<IWebBrowser2> browser_;
};

}  // namespace tavrel::win32
