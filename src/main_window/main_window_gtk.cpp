#include "main_window/main_window_gtk.h"

#include <algorithm>
#include <utility>

#include "actions/catalogue.h"
#include "controls/display_text.h"
#include "engine/downloads/download_view_gtk.h"
#include "gtk/signal_gtk.h"
#include "main_window/app_icon_gtk.h"
#include "main_window/key_translation_gtk.h"
#include "main_window/main_loop_gtk.h"
#include "main_window/window_frame_gtk.h"
#include "main_window/window_style_gtk.h"
#include "window/close_keys.h"
#include "window/control_states.h"
#include "window/keyboard_rules.h"

namespace tavrel {
namespace {

GdkRectangle RectOf(const ControlLayout& layout) { return {layout.left, layout.top, layout.width, layout.height}; }

}  // namespace

MainWindowGtk::MainWindowGtk(SiteAddresses sites, ClickHandler on_clicked, WebEngineChoices choices)
    : sites_(std::move(sites)), choices_(choices), on_clicked_(std::move(on_clicked)) {}

bool MainWindowGtk::Build(std::string* error) {
  HandlePendingEventsOnce();
  std::string reason;
  if (!BuildWindow(&reason)) {
    if (error != nullptr) *error = reason;
    return false;
  }
  built_ = true;
  HandlePendingEventsOnce();
  return true;
}

std::function<void()> MainWindowGtk::WakeUpCall() {
  // The default main context lives as long as the process, so a late wake-up is harmless.
  return [] { g_main_context_wakeup(nullptr); };
}

int MainWindowGtk::RunUntilClosed() {
  if (closed_) return 0;
  bool loop_running = true;
  SetClosedHandler([&loop_running] {
    if (loop_running) gtk_main_quit();
  });
  gtk_main();
  loop_running = false;
  SetClosedHandler(nullptr);
  return 0;
}

int MainWindowGtk::ShowStartupFailure() { return ShowStartupFailureBox(); }

bool MainWindowGtk::BuildWindow(std::string* error) {
  InstallWindowStyle();
  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (toplevel == nullptr) {
    *error = "the window could not be made";
    return false;
  }
  window_ = GObjectRef<GtkWidget>::Retain(toplevel);
  GtkWindow* window = GTK_WINDOW(toplevel);
  gtk_style_context_add_class(gtk_widget_get_style_context(toplevel), "tavrel-main");
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  gtk_window_set_position(window, GTK_WIN_POS_NONE);
  SetProgramIcon(window);

  caption_ = std::make_unique<CaptionBarGtk>(window, [this] { RequestClose(); });

  area_ = TAVREL_LAYOUT_AREA(tavrel_layout_area_new(kWindowOuterWidth, kWindowOuterHeight));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(area_));
  gtk_widget_show(GTK_WIDGET(area_));
  SetWindowTitle(kBuiltInWindowTitle);

  connections_.push_back(Connect(toplevel, gtk_signals::kKeyPressEvent, OnKeyPress, this));
  connections_.push_back(Connect(toplevel, gtk_signals::kDeleteEvent, OnDelete, this));
  connections_.push_back(Connect(toplevel, gtk_signals::kDestroy, OnDestroy, this));
  connections_.push_back(Connect(G_OBJECT(toplevel), gtk_signals::kNotifyIsActive, OnActiveChanged, this));
  connections_.push_back(Connect(toplevel, gtk_signals::kRealize, OnRealize, this));
  connections_.push_back(Connect(toplevel, gtk_signals::kButtonPressEvent, OnCaptionButtonPress, this));
  connections_.push_back(Connect(GTK_WINDOW(toplevel), gtk_signals::kSetFocus, OnSetFocus, this));

  // Controls in creation order; the browser needs the window for its engine behaviours. The
  // list never grows past this, so what by_id_ points at stays where it is.
  controls_.reserve(kControlCount);
  for (const ControlLayout* layout : ControlsInCreationOrder()) {
    const GdkRectangle rect = RectOf(*layout);
    switch (layout->type) {
      case ControlType::Label: {
        Control control{layout, std::make_unique<LabelGtk>(layout->builtin_text, layout->alignment), nullptr};
        tavrel_layout_area_put(area_, control.label->widget(), &rect);
        by_id_[layout->id] = &controls_.emplace_back(std::move(control));
        break;
      }
      case ControlType::Button: {
        const ControlId id = layout->id;
        Control control{layout, nullptr,
                        std::make_unique<ButtonGtk>(layout->builtin_text, [this, id] { Clicked(id); })};
        tavrel_layout_area_put(area_, control.button->widget(), &rect);
        by_id_[layout->id] = &controls_.emplace_back(std::move(control));
        break;
      }
      case ControlType::BrowserBox: {
        BrowserBoxSettings settings;
        settings.url = HomePageAddress(sites_);
        EngineBehaviourHooks hooks;
        hooks.enter_fullscreen = [this] { EnterFullscreen(); };
        hooks.leave_fullscreen = [this] { LeaveFullscreen(); };
        hooks.sound_autoplay_hosts = SoundAutoplayHosts(sites_);
        browser_ = std::make_unique<BrowserBoxGtk>(settings, window, std::move(hooks), choices_);
        if (browser_->view() == nullptr) {
          *error = "the web view could not be made";
          return false;
        }
        tavrel_layout_area_put(area_, browser_->host(), &rect);
        // Downloads show over the lower part of the page, above the notice line, when any run.
        tavrel_layout_area_put(
            area_,
            DownloadsView::Make(window,
                                [area = area_, rect](GtkWidget* view, int height) {
                                  const GdkRectangle place{0, rect.y + rect.height - height, kWindowOuterWidth, height};
                                  tavrel_layout_area_move(area, view, &place);
                                }),
            &rect);
        // Before the engine's own handler, which may keep the press to itself.
        connections_.push_back(Connect(browser_->FocusWidget(), gtk_signals::kButtonPressEvent, OnPagePress, this));
        break;
      }
    }
  }

  std::vector<GtkWidget*> stacking;
  for (const ControlLayout& layout : MainWindowLayout()) stacking.push_back(ControlWidget(layout.id));
  RestackLayoutArea(area_, stacking);
  for (GtkWidget* widget : stacking) gtk_widget_show(widget);
  RestackLayoutArea(area_, {DownloadsView::Of(window)->widget()});

  FitToOuterSize(window, caption_->widget(), area_);
  CentreOnScreen(window);
  // Every event of the process passes here first, so that input to this window can be held
  // back while a read runs; the window's end puts GTK's own dispatch back.
  input_.Install();
  return true;
}

int MainWindowGtk::ClientHeight() const { return ClientAreaHeight(area_); }

MainWindowGtk::~MainWindowGtk() {
  input_.policy().WindowGone();
  if (!closed_ && window_) {
    TearDown();
    // Its destruction runs Closed, which lets go of the handlers.
    gtk_widget_destroy(window_.get());
  }
  browser_.reset();
  by_id_ = {};
  controls_.clear();
  caption_.reset();
  window_.reset();
}

void MainWindowGtk::Show() {
  if (closed_) return;
  focus_.SetFirstFocus();
  gtk_window_present(window());
  shown_once_ = true;
}

void MainWindowGtk::RequestClose() {
  if (!closed_) gtk_window_close(window());
}

void MainWindowGtk::SetWindowTitle(std::string_view text) {
  title_.assign(text);
  if (!window_) return;
  // The caption stays one line whatever the text holds; the stored title keeps its bytes.
  const std::string shown = OnOneLine(ToolkitText(ShownTitle(title_)));
  gtk_window_set_title(window(), shown.c_str());
  caption_->SetTitle(shown);
}

void MainWindowGtk::SetButtonCaption(ControlId button, std::string_view text) {
  if (ButtonGtk* control = Button(button)) control->SetCaption(text);
}

void MainWindowGtk::SetLabelText(ControlId label, std::string_view text) {
  if (LabelGtk* control = Label(label)) control->SetText(text);
}

void MainWindowGtk::SetBrowserUrl(std::string_view address) {
  input_.policy().PageReplaced();
  if (browser_) browser_->SetBrowserUrl(address);
}

ButtonGtk* MainWindowGtk::Button(ControlId button) const {
  const Control* control = by_id_[button];
  return control != nullptr ? control->button.get() : nullptr;
}

LabelGtk* MainWindowGtk::Label(ControlId label) const {
  const Control* control = by_id_[label];
  return control != nullptr ? control->label.get() : nullptr;
}

GtkWidget* MainWindowGtk::ControlWidget(ControlId control) const {
  if (LayoutOf(control).type == ControlType::BrowserBox) return browser_ ? browser_->host() : nullptr;
  if (ButtonGtk* button = Button(control)) return button->widget();
  if (LabelGtk* label = Label(control)) return label->widget();
  return nullptr;
}

std::string MainWindowGtk::ControlText(ControlId control) const {
  if (ButtonGtk* button = Button(control)) return button->caption();
  if (LabelGtk* label = Label(control)) return label->text();
  return {};
}

GtkWidget* MainWindowGtk::FocusTarget(ControlId control) const {
  if (LayoutOf(control).type == ControlType::BrowserBox) return browser_ ? browser_->FocusWidget() : nullptr;
  return ControlWidget(control);
}

GtkWindow* MainWindowGtk::FocusWindow() const { return window_ ? window() : nullptr; }

std::optional<ControlId> MainWindowGtk::ButtonOf(GtkWidget* widget) const {
  for (const Control& control : controls_) {
    if (control.button && control.button->widget() == widget) return control.layout->id;
  }
  return std::nullopt;
}

bool MainWindowGtk::InBrowser(GtkWidget* widget) const { return browser_ && browser_->Contains(widget); }

std::vector<ControlState> MainWindowGtk::ControlStates() const {
  return GatherControlStates([this](ControlId id) -> std::optional<ControlState> {
    GtkWidget* widget = ControlWidget(id);
    if (widget == nullptr) return std::nullopt;
    return ControlState{id, ControlText(id), gtk_widget_get_visible(widget) != FALSE,
                        gtk_widget_get_sensitive(widget) != FALSE};
  });
}

bool MainWindowGtk::HandleKeyPress(const GdkEventKey* event) {
  if (closed_) return false;
  const KeyPress key = TranslateKeyPress(event);
  switch (MeaningForClosing(key, IsAltF4(event), fullscreen_.active())) {
    case CloseKeyMeaning::LeavesFullscreen:
      if (browser_) fullscreen_.AskPageToLeave(event, FullscreenParts());
      return true;
    case CloseKeyMeaning::ClosesWindow:
      RequestClose();
      return true;
    case CloseKeyMeaning::None:
      break;
  }
  const std::vector<ControlState> states = ControlStates();
  return HandleWindowKey(key, CurrentFocus(), states, *this);
}

void MainWindowGtk::FocusControl(ControlId control) { focus_.MoveTo(control); }

void MainWindowGtk::ClickButton(ControlId button) {
  if (ButtonGtk* control = Button(button)) gtk_button_clicked(GTK_BUTTON(control->widget()));
}

void MainWindowGtk::Clicked(ControlId button) {
  if (on_clicked_ && !closed_) on_clicked_(button);
}

bool MainWindowGtk::PumpWhileReading(const std::function<bool()>& ended) {
  const InputHolderGtk::ReadScope read(input_.policy());
  // Blocks in the main loop until something happens; the reading thread wakes the loop up
  // when its read has ended.
  while (!closed_ && !ended()) g_main_context_iteration(nullptr, TRUE);
  return !closed_;
}

void MainWindowGtk::ReleaseHeldInput() {
  if (!closed_) input_.ScheduleReplay();
}

bool MainWindowGtk::IsForThisWindow(const GdkEvent* event) const {
  if (!window_ || event->any.window == nullptr) return false;
  GdkWindow* own = gtk_widget_get_window(window_.get());
  return own != nullptr && gdk_window_get_toplevel(event->any.window) == own;
}

bool MainWindowGtk::IsOwnInput(const GdkEvent* event) const {
  return !closed_ && IsUserInputEvent(event) && IsForThisWindow(event);
}

bool MainWindowGtk::IsCloseRequest(const GdkEvent* event) const {
  if (event->type == GDK_KEY_PRESS) {
    const GdkEventKey* key_event = &event->key;
    return MeaningForClosing(TranslateKeyPress(key_event), IsAltF4(key_event), fullscreen_.active()) ==
           CloseKeyMeaning::ClosesWindow;
  }
  if (event->type == GDK_BUTTON_PRESS && event->button.button == GDK_BUTTON_PRIMARY) {
    return caption_->CloseBoxContains(event->button.x_root, event->button.y_root);
  }
  return false;
}

bool MainWindowGtk::OpensWindowMenu(const GdkEvent* event) const {
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return false;
  return event->button.button == GDK_BUTTON_SECONDARY && caption_->Contains(event->button.x_root, event->button.y_root);
}

bool MainWindowGtk::ReachesPage(const GdkEvent* event) const {
  if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE) return false;
  const FocusState focus = CurrentFocus();
  if (focus.control != ControlId::Browser) return false;
  if (event->type == GDK_KEY_RELEASE) return true;
  // The same questions HandleKeyPress asks, without carrying anything out.
  const GdkEventKey* key_event = &event->key;
  const KeyPress key = TranslateKeyPress(key_event);
  if (MeaningForClosing(key, IsAltF4(key_event), fullscreen_.active()) != CloseKeyMeaning::None) return false;
  return ApplyKeyboardRules(key, focus, ControlStates()).action == KeyDecision::Action::PassOn;
}

void MainWindowGtk::TearDown() {
  if (tearing_down_) return;
  tearing_down_ = true;
  // The page goes first and quietly; the window's own handlers are left for its destruction.
  if (browser_) browser_->TearDown();
}

void MainWindowGtk::Closed() {
  if (closed_) return;
  TearDown();
  closed_ = true;
  input_.policy().WindowGone();
  connections_.clear();
  if (on_closed_) on_closed_();
}

FullscreenLayoutGtk::Parts MainWindowGtk::FullscreenParts() const {
  FullscreenLayoutGtk::Parts parts;
  parts.window = window();
  parts.area = area_;
  parts.caption = caption_->widget();
  for (const Control& control : controls_) {
    parts.controls.push_back(control.label ? control.label->widget() : control.button->widget());
  }
  parts.browser = browser_->host();
  parts.page = browser_->FocusWidget();
  parts.browser_place = RectOf(LayoutOf(ControlId::Browser));
  parts.client_height = ClientHeight();
  return parts;
}

void MainWindowGtk::EnterFullscreen() {
  if (closed_ || !browser_) return;
  fullscreen_.Enter(FullscreenParts());
  // The film has the screen to itself; the downloads come back with the window.
  if (DownloadsView* downloads = DownloadsView::Of(window())) gtk_widget_set_child_visible(downloads->widget(), FALSE);
}

void MainWindowGtk::LeaveFullscreen() {
  if (closed_ || !browser_) return;
  fullscreen_.Leave(FullscreenParts());
  if (DownloadsView* downloads = DownloadsView::Of(window())) gtk_widget_set_child_visible(downloads->widget(), TRUE);
}

gboolean MainWindowGtk::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<MainWindowGtk*>(self)->HandleKeyPress(event) ? TRUE : FALSE;
}

gboolean MainWindowGtk::OnDelete(GtkWidget* widget, GdkEvent*, gpointer self) {
  // No handler may refuse a close: the page is torn down first, then the window goes.
  static_cast<MainWindowGtk*>(self)->TearDown();
  gtk_widget_destroy(widget);
  return TRUE;
}

void MainWindowGtk::OnDestroy(GtkWidget*, gpointer self) { static_cast<MainWindowGtk*>(self)->Closed(); }

void MainWindowGtk::OnActiveChanged(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<MainWindowGtk*>(self);
  if (window->closed_ || window->fullscreen_.active()) return;
  window->focus_.ActivationChanged(gtk_window_is_active(window->window()) != FALSE);
}

void MainWindowGtk::OnSetFocus(GtkWindow*, GtkWidget* widget, gpointer self) {
  static_cast<MainWindowGtk*>(self)->focus_.FocusChanged(widget);
}

gboolean MainWindowGtk::OnPagePress(GtkWidget*, GdkEventButton*, gpointer self) {
  static_cast<MainWindowGtk*>(self)->focus_.PageClicked();
  return FALSE;
}

void MainWindowGtk::OnRealize(GtkWidget* widget, gpointer) { OfferOnlyMoveAndClose(widget); }

gboolean MainWindowGtk::OnCaptionButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<MainWindowGtk*>(self);
  if (window->closed_ || !window->caption_) return FALSE;
  return window->caption_->OpenMenuOn(event) ? TRUE : FALSE;
}

}  // namespace tavrel
