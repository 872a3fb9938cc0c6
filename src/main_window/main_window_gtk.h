#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/site_session.h"
#include "base/owned.h"
#include "controls/browser_box_gtk.h"
#include "controls/button_gtk.h"
#include "controls/label_gtk.h"
#include "engine/core/web_engine_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/signal_connection_gtk.h"
#include "main_window/caption_bar_gtk.h"
#include "main_window/fullscreen_layout_gtk.h"
#include "main_window/input_holder_gtk.h"
#include "main_window/layout_area_gtk.h"
#include "main_window/main_loop_gtk.h"
#include "main_window/startup_failure_gtk.h"
#include "main_window/window_focus_gtk.h"
#include "remote/site_addresses.h"
#include "window/held_input.h"
#include "window/keyboard_rules.h"
#include "window/layout.h"
#include "window/window_operations.h"

namespace tavrel {

// The program's one window: a fixed 715 x 540 top-level window (caption bar included) with the
// thirteen controls of the layout, its own keyboard rules and focus memory, and the holding of
// its input while a read of the site runs. It is the site session's front end on Linux.
class MainWindowGtk final : public SessionFrontEnd,
                            public WindowOperations,
                            public KeyDecisionTarget,
                            private InputHolderGtk::Window,
                            private WindowFocusGtk::Controls {
 public:
  using ClickHandler = std::function<void(ControlId button)>;

  // Nothing is made yet: the session's first step, Build, makes it.
  MainWindowGtk(SiteAddresses sites, ClickHandler on_clicked, WebEngineChoices choices = ChooseWebEngineSettings());
  ~MainWindowGtk() override;
  MainWindowGtk(const MainWindowGtk&) = delete;
  MainWindowGtk& operator=(const MainWindowGtk&) = delete;

  // SessionFrontEnd. Build makes the window and all its controls, hidden, in their creation and
  // stacking order, the browser's home page already requested, and handles the events already
  // waiting before and after it; false, with the reason in `error`, when something could not
  // be made.
  bool Build(std::string* error) override;
  bool built() const { return built_; }
  WindowOperations& Window() override { return *this; }
  std::function<void()> WakeUpCall() override;
  // gtk_main until the window has gone; 0.
  int RunUntilClosed() override;
  // The error box ("加载启动窗口失败。"), once the user has closed it; kStartupFailureStatus.
  int ShowStartupFailure() override;

  // Shows and activates the window; the focus goes to 按钮1.
  void Show() override;

  // KeyDecisionTarget: what the keyboard rules decide is carried out here.
  void FocusControl(ControlId control) override;
  void ClickButton(ControlId button) override;
  // Asks the window to close exactly as its close box does.
  void RequestClose() override;

  // Runs the event loop until `ended()` holds or the window has closed (false then). Input to
  // this window meanwhile is held back, except a close request (close box, Alt+F4, Esc), which
  // acts at once, and the caption bar's window menu, which opens.
  bool PumpWhileReading(const std::function<bool()>& ended) override;
  // The held input goes to its targets, in order, from the event loop.
  void ReleaseHeldInput() override;

  // WindowOperations. Texts are narrow bytes kept as given; they become UTF-8 only for GTK.
  void SetWindowTitle(std::string_view text) override;
  void SetButtonCaption(ControlId button, std::string_view text) override;
  void SetLabelText(ControlId label, std::string_view text) override;
  void SetBrowserUrl(std::string_view address) override;

 private:
  // Reads the parts that no user action shows (the stored narrow texts, the focus memory, the
  // held input); it lives with the window tests.
  friend class MainWindowInspector;

  bool BuildWindow(std::string* error);
  // Called once when the window has been destroyed.
  void SetClosedHandler(std::function<void()> on_closed) { on_closed_ = std::move(on_closed); }
  GtkWindow* window() const { return GTK_WINDOW(window_.get()); }
  GtkWidget* ControlWidget(ControlId control) const;  // the host for the browser
  std::string ControlText(ControlId control) const;   // narrow caption or label text
  ButtonGtk* Button(ControlId button) const;
  LabelGtk* Label(ControlId label) const;
  // Where the focus is, as the keyboard rules see it.
  FocusState CurrentFocus() const { return focus_.Current(); }
  int ClientHeight() const;
  // What the keyboard rules decide for this key event, carried out. True when consumed.
  bool HandleKeyPress(const GdkEventKey* event);
  std::vector<ControlState> ControlStates() const;
  // WindowFocusGtk::Controls: what the focus asks of the window.
  GtkWindow* FocusWindow() const override;
  GtkWidget* FocusTarget(ControlId control) const override;
  std::optional<ControlId> ButtonOf(GtkWidget* widget) const override;
  bool InBrowser(GtkWidget* widget) const override;
  void Clicked(ControlId button);
  // InputHolderGtk::Window: what the holder of input during a read asks.
  bool IsOwnInput(const GdkEvent* event) const override;
  bool IsCloseRequest(const GdkEvent* event) const override;
  bool OpensWindowMenu(const GdkEvent* event) const override;
  bool ReachesPage(const GdkEvent* event) const override;
  bool IsForThisWindow(const GdkEvent* event) const;
  void TearDown();
  // The window has been destroyed: the page goes, no handler of ours runs again.
  void Closed();
  void EnterFullscreen();
  void LeaveFullscreen();
  FullscreenLayoutGtk::Parts FullscreenParts() const;

  static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void OnDestroy(GtkWidget* widget, gpointer self);
  static void OnActiveChanged(GObject* object, GParamSpec* pspec, gpointer self);
  static void OnRealize(GtkWidget* widget, gpointer self);
  static void OnSetFocus(GtkWindow* window, GtkWidget* widget, gpointer self);
  static gboolean OnPagePress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnCaptionButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);

  struct Control {
    const ControlLayout* layout;
    std::unique_ptr<LabelGtk> label;
    std::unique_ptr<ButtonGtk> button;
  };

  GObjectRef<GtkWidget> window_;
  std::unique_ptr<CaptionBarGtk> caption_;
  TavrelLayoutArea* area_ = nullptr;  // owned by the window
  std::vector<Control> controls_;     // in creation order, without the browser
  PerControl<const Control*> by_id_;  // the same, by identity
  std::unique_ptr<BrowserBoxGtk> browser_;
  SiteAddresses sites_;
  WebEngineChoices choices_;
  ClickHandler on_clicked_;
  std::function<void()> on_closed_;
  std::string title_;
  WindowFocusGtk focus_{*this};

  InputHolderGtk input_{*this};
  bool built_ = false;
  bool shown_once_ = false;
  bool closed_ = false;
  bool tearing_down_ = false;

  FullscreenLayoutGtk fullscreen_;

  std::vector<SignalConnection> connections_;
};

}  // namespace tavrel
