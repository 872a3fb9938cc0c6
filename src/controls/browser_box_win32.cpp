#include "controls/browser_box_win32.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "text/code_page.h"
#include "win32/window_class_win32.h"

namespace tavrel::win32 {
namespace {

constexpr char kHostClass[] = "TavrelBrowserHost";

// Owns a BSTR.
class Bstr {
 public:
  explicit Bstr(const std::u16string& text)
      : value_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

// Owns a VARIANT (VariantClear on the way out).
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  ~Variant() { VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &value_; }

 private:
  VARIANT value_;
};

std::string WithLastError(const char* what) {
  return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

std::string WithResult(const char* what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
  return std::string(what) + " (" + code + ")";
}

}  // namespace

std::unique_ptr<BrowserBox> BrowserBox::Create(const ControlLayout& layout, const BrowserBoxSettings& settings,
                                               HWND parent, std::string& reason) {
  if (!RegisterWindowClassOnce(kHostClass, &BrowserBox::Procedure, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)))) {
    reason = WithLastError("the browser's host class could not be registered");
    return nullptr;
  }
  std::unique_ptr<BrowserBox> box(new BrowserBox(layout));
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  if (layout.tab_stop) style |= WS_TABSTOP;
  box->window_ = CreateWindowExA(0, kHostClass, nullptr, style, layout.left, layout.top, layout.width, layout.height,
                                 parent, nullptr, ProgramInstance(), nullptr);
  if (box->window_ == nullptr) {
    reason = WithLastError("the browser's host window could not be created");
    return nullptr;
  }
  SetWindowLongPtrA(box->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(box.get()));
  if (!box->Embed(settings, reason)) {
    box->TearDown();
    DestroyWindow(box->window_);
    box->window_ = nullptr;
    return nullptr;
  }
  return box;
}

BrowserBox::~BrowserBox() {
  TearDown();
  if (window_ != nullptr && IsWindow(window_)) SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
}

bool BrowserBox::Embed(const BrowserBoxSettings& settings, std::string& reason) {
  HWND main_window = GetAncestor(window_, GA_ROOT);
  auto* frame = new BrowserFrame(main_window);
  site_ = ComPtr<BrowserSite>::Adopt(new BrowserSite(window_, frame));
  frame->Release();  // the site holds the frame now

  const HRESULT created =
      CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, object_.ReceiveVoid());
  if (FAILED(created) || !object_) {
    reason = WithResult("the WebBrowser control could not be made", created);
    return false;
  }
  if (const HRESULT sited = object_->SetClientSite(static_cast<IOleClientSite*>(site_.Get())); FAILED(sited)) {
    reason = WithResult("the WebBrowser control took no client site", sited);
    return false;
  }

  RECT client;
  GetClientRect(window_, &client);
  // In-place activation makes the control's window a visible child filling the host.
  if (const HRESULT activated = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                                static_cast<IOleClientSite*>(site_.Get()), 0, window_, &client);
      FAILED(activated)) {
    reason = WithResult("the WebBrowser control could not be activated in place", activated);
    return false;
  }
  in_place_ = object_.Query<IOleInPlaceObject>(IID_IOleInPlaceObject);
  browser_ = object_.Query<IWebBrowser2>(IID_IWebBrowser2);
  if (!browser_) {
    reason = "the WebBrowser control has no IWebBrowser2";
    return false;
  }

  browser_->put_Offline(settings.Offline ? VARIANT_TRUE : VARIANT_FALSE);
  browser_->put_Silent(settings.Silent ? VARIANT_TRUE : VARIANT_FALSE);
  // No document is loaded yet, so this may fail; the engine keeps the size for what it loads.
  Variant size;
  size.get()->vt = VT_I4;
  size.get()->lVal = std::clamp(settings.FontSize, 0, 4);
  browser_->ExecWB(OLECMDID_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, size.get(), nullptr);

  if (!settings.url.empty()) SetUrl(settings.url);
  return true;
}

void BrowserBox::SetUrl(std::string_view address) {
  url_.assign(address);
  Navigate();
}

void BrowserBox::Navigate() {
  if (!browser_) return;
  Bstr address(NarrowToUtf16(url_));
  Variant flags;
  flags.get()->vt = VT_I4;
  flags.get()->lVal = 0;
  Variant target_frame;  // a string value holding no string
  target_frame.get()->vt = VT_BSTR;
  target_frame.get()->bstrVal = nullptr;
  Variant post_data;  // empty
  Variant headers;
  headers.get()->vt = VT_BSTR;
  headers.get()->bstrVal = nullptr;
  // Failures are the engine's to show (its own error page); the window says nothing.
  browser_->Navigate(address.get(), flags.get(), target_frame.get(), post_data.get(), headers.get());
}

void BrowserBox::FitToHost() {
  if (!in_place_) return;
  RECT client;
  GetClientRect(window_, &client);
  in_place_->SetObjectRects(&client, &client);
}

void BrowserBox::PassFocusToBrowser() {
  // The control's own window is the host's only child.
  if (HWND inner = GetWindow(window_, GW_CHILD)) SetFocus(inner);
}

void BrowserBox::TearDown() {
  // This order lets the control let go of the site while the host window still exists:
  // leave in-place activity, drop the site, then close without saving and release.
  if (in_place_) in_place_->InPlaceDeactivate();
  in_place_.Reset();
  browser_.Reset();
  if (object_) {
    object_->SetClientSite(nullptr);
    object_->Close(OLECLOSE_NOSAVE);
    object_.Reset();
  }
  if (site_) {
    site_->Detach();
    site_.Reset();
  }
}

LRESULT CALLBACK BrowserBox::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* box = reinterpret_cast<BrowserBox*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  try {
    switch (message) {
      case WM_SIZE:
        if (box != nullptr) box->FitToHost();
        return 0;
      case WM_SETFOCUS:
        if (box != nullptr) box->PassFocusToBrowser();
        return 0;
      case WM_DESTROY:
        if (box != nullptr) box->TearDown();
        break;
      case WM_NCDESTROY:
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        if (box != nullptr) box->window_ = nullptr;
        break;
      default:
        break;
    }
  } catch (...) {
    // Nothing may leave a window procedure; the default handling below still runs.
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace tavrel::win32
