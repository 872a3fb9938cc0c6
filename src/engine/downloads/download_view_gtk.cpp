/*
 * Shows a window's downloads as lines in a panel that appears with the first line and hides again
 * when the last one goes. Add gives out an id, and later calls find the line by it, so calls for a
 * line already removed do no harm. A line runs until ShowDone or ShowFailed ends it, and its
 * buttons change with its state. Two timers serve all lines together: one moves the bars of
 * unknown size while something runs, the other clears ended lines after a quiet time. Changes in
 * height go to the owner's placement callback, which makes room for the panel.
 */
#include "engine/downloads/download_view_gtk.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "gtk/glib_owned_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/instance_state_gtk.h"
#include "gtk/signal_gtk.h"

namespace tavrel {
namespace {

// The root widget owns the view; its window only points at it.
constexpr InstanceKey<DownloadsView> kViewKey{"tavrel-downloads-view"};
// Marks a screen that has the view's style, so windows that share one add it once.
struct DownloadsStyleInstalled {};
constexpr InstanceKey<DownloadsStyleInstalled> kStyleInstalledKey{"tavrel-downloads-style"};
// Must match the selectors in kCss, which style a box of this class: the class belongs on the
// inner box, not on the event box around it.
constexpr char kStyleClass[] = "tavrel-downloads";
constexpr std::chrono::milliseconds kPulse{150};
// More lines than this scroll.
constexpr int kMaxHeight = 180;

constexpr char kCss[] = R"css(
box.tavrel-downloads {
  background-color: @theme_bg_color; border-top: 1px solid @borders; padding: 2px 6px; font-size: 9pt;
}
box.tavrel-downloads button { font-size: 9pt; padding: 0 6px; min-height: 0; min-width: 0; }
box.tavrel-downloads progressbar trough, box.tavrel-downloads progressbar progress { min-height: 4px; }
box.tavrel-downloads label.tavrel-download-failed { color: #b00000; }
)css";

// Once per screen: the screen keeps the provider, and notes that it has it.
void InstallStyle() {
  GdkScreen* screen = gdk_screen_get_default();
  // Without a display there is no screen to style. The mark is kept on the screen itself, so a
  // second window on the same screen returns here.
  if (screen == nullptr || KeptOn(screen, kStyleInstalledKey) != nullptr) return;
  const auto provider = GObjectRef<GtkCssProvider>::Adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), kCss, -1, nullptr);
  // The screen keeps a reference of its own.
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  KeepForLifeOf(screen, kStyleInstalledKey, std::make_unique<DownloadsStyleInstalled>());
}

// A button that never takes the keyboard focus, not even when clicked: the page keeps its caret
// and the window's buttons their focus.
GtkWidget* NewButton(const char* label) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_set_can_focus(button, FALSE);
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  return button;
}

void OpenWithTheDesktop(const std::string& path) {
  // GIO hands the file to the desktop's default program for it; no shell reads the name.
  const GCharOwned uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // A path that cannot be written as a URI, such as a relative one, opens nothing.
  if (uri == nullptr) return;
  GError* error = nullptr;
  g_app_info_launch_default_for_uri(uri.get(), nullptr, &error);
  // A failed launch leaves the line as it was; the error is only freed.
  g_clear_error(&error);
}

// Runs on every map, not just the first, because the panel hides and shows again as lines come and
// go, and other child windows may have been put above it meanwhile.
void RaiseOnMap(GtkWidget* widget, gpointer) {
  if (GdkWindow* window = gtk_widget_get_window(widget)) gdk_window_raise(window);
}

}  // namespace

// One download's line. It lives on the heap behind a unique_ptr, so its address stays the same
// however the list grows; the button handlers keep that raw address. It cannot be copied, since a
// copy would run the gone action a second time.
struct DownloadsView::Line {
  unsigned id = 0;
  DownloadsView* view = nullptr;
  // True from Add until ShowDone or ShowFailed. While it is set, figures are accepted, the pulse
  // timer goes on and the quiet time cannot start.
  bool running = true;
  // Follows the latest ShowProgress: without a fraction the bar pulses, with one it stands at that
  // fraction.
  bool total_known = false;
  // Set by ShowDone, as is the directory; the two open buttons, which read them, first appear
  // there.
  std::string path;
  std::string directory;
  std::function<void()> stop;
  std::function<void()> retry;
  std::function<void()> keep;
  std::function<void()> gone;  // runs when the line goes, however it goes

  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  // Also runs when the view is destroyed with its lines, so a file still waiting for a choice is
  // given up then too.
  ~Line() {
    if (gone) gone();
  }

  // These widgets belong to their containers, not to the line: destroying the grid takes the
  // others with it.
  GtkWidget* grid = nullptr;
  GtkWidget* name = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* buttons = nullptr;

  // Replaces the whole set of buttons, often from within a click on one of them; GTK keeps the
  // clicked button alive until its signal has been delivered. The list from GTK is a copy, so
  // destroying the children does not disturb the walk. New buttons are shown one by one because
  // the grid was shown before they existed.
  void SetButtons(std::initializer_list<std::pair<const char*, void (*)(GtkButton*, Line*)>> wanted) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(buttons));
    for (GList* item = children; item != nullptr; item = item->next) gtk_widget_destroy(GTK_WIDGET(item->data));
    g_list_free(children);
    for (const auto& [label, handler] : wanted) {
      GtkWidget* button = NewButton(label);
      ConnectForLifeOf(GTK_BUTTON(button), gtk_signals::kClicked, handler, this);
      gtk_container_add(GTK_CONTAINER(buttons), button);
      gtk_widget_show(button);
    }
  }
};

namespace {

// Each runs from a click; what it calls may end the line, so it works on a copy.
void OnStop(GtkButton*, DownloadsView::Line* line);
void OnOpen(GtkButton*, DownloadsView::Line* line);
void OnOpenFolder(GtkButton*, DownloadsView::Line* line);
void OnRetry(GtkButton*, DownloadsView::Line* line);
void OnKeep(GtkButton*, DownloadsView::Line* line);
void OnDismiss(GtkButton*, DownloadsView::Line* line);

}  // namespace

GtkWidget* DownloadsView::Make(GtkWindow* window, Placement place) {
  InstallStyle();
  std::unique_ptr<DownloadsView> made(new DownloadsView(window, std::move(place)));
  // Read before the move below, which leaves `made` empty.
  GtkWidget* root = made->root_;
  DownloadsView* view = KeepForLifeOf(root, kViewKey, std::move(made));
  // The window gets a plain pointer for Of to find; the destructor takes it back.
  PointOn(window, kViewKey, view);
  return root;
}

DownloadsView* DownloadsView::Of(GtkWindow* window) { return window != nullptr ? KeptOn(window, kViewKey) : nullptr; }

DownloadsView::DownloadsView(GtkWindow* window, Placement place) : window_(window), place_(std::move(place)) {
  // A window of its own, above the page's: clicks on the view reach its buttons, not the page
  // drawn under it.
  root_ = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(root_), TRUE);
  gtk_widget_set_name(root_, kDownloadsViewName);
  gtk_widget_set_can_focus(root_, FALSE);
  ConnectForLifeOf(root_, gtk_signals::kMap, RaiseOnMap, nullptr);
  GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), kStyleClass);
  gtk_container_add(GTK_CONTAINER(root_), frame);
  AtkObject* accessible = gtk_widget_get_accessible(root_);
  atk_object_set_name(accessible, "下载");
  atk_object_set_role(accessible, ATK_ROLE_PANEL);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), kMaxHeight);
  gtk_widget_set_can_focus(scroller, FALSE);
  lines_box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_add(GTK_CONTAINER(scroller), lines_box_);
  gtk_box_pack_start(GTK_BOX(frame), scroller, TRUE, TRUE, 0);
  gtk_widget_show_all(frame);
  // Hidden until the first download.
  gtk_widget_set_no_show_all(root_, TRUE);
}

DownloadsView::~DownloadsView() {
  // Another view may have been made for the same window since, and its pointer must stay.
  if (window_ != nullptr && KeptOn(window_, kViewKey) == this) ForgetOn(window_, kViewKey);
}

DownloadsView::Line* DownloadsView::Find(unsigned id) {
  for (auto& line : lines_) {
    if (line->id == id) return line.get();
  }
  return nullptr;
}

// Adds a running line and returns its id. The line starts with 停止 alone, and an empty `stop` makes
// that button do nothing.
unsigned DownloadsView::Add(const std::string& name, std::function<void()> stop) {
  auto line = std::make_unique<Line>();
  // Ids count up and are not given out again after a removal, so a late call for a closed line
  // cannot reach another download's line.
  line->id = next_id_++;
  line->view = this;
  line->stop = std::move(stop);

  line->grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(line->grid), 8);
  AtkObject* accessible = gtk_widget_get_accessible(line->grid);
  atk_object_set_name(accessible, name.c_str());
  atk_object_set_role(accessible, ATK_ROLE_LIST_ITEM);

  line->name = gtk_label_new(name.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(line->name), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(line->name), 0.0F);
  gtk_label_set_width_chars(GTK_LABEL(line->name), 16);
  gtk_label_set_max_width_chars(GTK_LABEL(line->name), 30);
  line->status = gtk_label_new("正在连接…");
  gtk_label_set_xalign(GTK_LABEL(line->status), 0.0F);
  gtk_label_set_ellipsize(GTK_LABEL(line->status), PANGO_ELLIPSIZE_END);
  gtk_widget_set_hexpand(line->status, TRUE);
  line->buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  line->bar = gtk_progress_bar_new();
  // Each pulse moves the block by a twentieth of the bar: at 150 ms a pulse it crosses in about 3
  // seconds.
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(line->bar), 0.05);
  atk_object_set_name(gtk_widget_get_accessible(line->bar), name.c_str());

  gtk_grid_attach(GTK_GRID(line->grid), line->name, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(line->grid), line->status, 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(line->grid), line->buttons, 2, 0, 1, 2);
  gtk_grid_attach(GTK_GRID(line->grid), line->bar, 0, 1, 2, 1);
  line->SetButtons({{"停止", OnStop}});
  gtk_widget_show_all(line->grid);
  gtk_box_pack_start(GTK_BOX(lines_box_), line->grid, FALSE, FALSE, 0);

  // Copied now, because the push below empties `line`.
  const unsigned id = line->id;
  lines_.push_back(std::move(line));
  // Something runs again, so the ended lines stay, and the quiet time begins anew after the last
  // running download ends.
  quiet_timer_.Cancel();
  // OnPulse ends its own timer when nothing runs, so a new line may have to start it again.
  if (!pulse_timer_.Pending()) {
    pulse_timer_ = SourceOwner::Timeout("the downloads' pulse", kPulse, &DownloadsView::OnPulse, this);
  }
  Relayout();
  return id;
}

void DownloadsView::ShowProgress(unsigned id, const std::string& text, std::optional<double> fraction) {
  Line* line = Find(id);
  // Figures that arrive after the end must not overwrite the result shown in the line.
  if (line == nullptr || !line->running) return;
  line->total_known = fraction.has_value();
  gtk_label_set_text(GTK_LABEL(line->status), text.c_str());
  if (fraction) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(line->bar), *fraction);
}

void DownloadsView::ShowDone(unsigned id, const std::string& path, const std::string& directory) {
  Line* line = Find(id);
  if (line == nullptr) return;
  line->running = false;
  line->path = path;
  line->directory = directory;
  line->stop = nullptr;
  line->keep = nullptr;
  line->gone = nullptr;  // the file is the user's now
  // A line can come here from ShowFailed, when the user chose 仍然保存, and would otherwise keep its
  // red text.
  gtk_style_context_remove_class(gtk_widget_get_style_context(line->status), "tavrel-download-failed");
  const GCharOwned shown(g_path_get_basename(path.c_str()));
  gtk_label_set_text(GTK_LABEL(line->name), shown.get());
  gtk_label_set_text(GTK_LABEL(line->status), ("已完成，保存在 " + directory).c_str());
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(line->bar), 1.0);
  line->SetButtons({{"打开", OnOpen}, {"打开文件夹", OnOpenFolder}, {"关闭", OnDismiss}});
  AfterAnEnd();
}

// Ends a line with the reason and the actions that still make sense. `keep` gets a button only
// together with `retry`; `gone` runs when the line goes, unless a later call replaces it first.
void DownloadsView::ShowFailed(unsigned id, const std::string& why, std::function<void()> retry,
                               std::function<void()> keep, std::function<void()> gone) {
  Line* line = Find(id);
  if (line == nullptr) {
    // The line has been closed already, so no destructor will run this action; it runs here, or a
    // waiting file would never be discarded.
    if (gone) gone();
    return;
  }
  line->running = false;
  line->stop = nullptr;
  line->retry = std::move(retry);
  line->keep = std::move(keep);
  // The earlier action is dropped without being run, so a caller that still has something to give
  // up must pass it again.
  line->gone = std::move(gone);
  gtk_label_set_text(GTK_LABEL(line->status), why.c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(line->status), "tavrel-download-failed");
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(line->bar), 0.0);
  if (line->retry && line->keep) {
    line->SetButtons({{"重试", OnRetry}, {"仍然保存", OnKeep}, {"关闭", OnDismiss}});
  } else if (line->retry) {
    line->SetButtons({{"重试", OnRetry}, {"关闭", OnDismiss}});
  } else {
    line->SetButtons({{"关闭", OnDismiss}});
  }
  AfterAnEnd();
}

void DownloadsView::Remove(unsigned id) {
  const auto it = std::find_if(lines_.begin(), lines_.end(), [id](const auto& line) { return line->id == id; });
  if (it == lines_.end()) return;
  // The widgets go first: their handlers point at the line.
  gtk_widget_destroy((*it)->grid);
  // Destroys the line, which runs its gone action; pointers to the line are dead from here on.
  lines_.erase(it);
  AfterAnEnd();
}

void DownloadsView::AfterAnEnd() {
  const bool any_running = std::any_of(lines_.begin(), lines_.end(), [](const auto& line) { return line->running; });
  // With two downloads, the end of the first starts nothing; its line stays until the second has
  // ended and the quiet time has passed. A timer already pending is left alone, so closing one of
  // several ended lines does not lengthen the wait for the rest.
  if (!any_running && !quiet_timer_.Pending() && !lines_.empty()) {
    quiet_timer_ = SourceOwner::TimeoutSeconds("the downloads' quiet time", kQuietTime, &DownloadsView::OnQuiet, this);
  }
  Relayout();
}

// Shows or hides the panel and reports its height, 0 when it has no lines. The natural height is
// used, which the scroller lets grow with the lines up to kMaxHeight.
void DownloadsView::Relayout() {
  int height = 0;
  if (lines_.empty()) {
    gtk_widget_hide(root_);
  } else {
    gtk_widget_show(root_);
    int minimum = 0;
    gtk_widget_get_preferred_height(root_, &minimum, &height);
  }
  if (height != placed_height_) {
    // Stored before the callback, so a Relayout that the callback causes at the same height stops
    // here.
    placed_height_ = height;
    if (place_) place_(root_, height);
  }
}

gboolean DownloadsView::OnPulse(DownloadsView* self) {
  bool any_running = false;
  for (const auto& line : self->lines_) {
    if (!line->running) continue;
    any_running = true;
    // A download of unknown size shows that it moves.
    if (!line->total_known) gtk_progress_bar_pulse(GTK_PROGRESS_BAR(line->bar));
  }
  // Removing the source while nothing runs avoids waking the program for idle lines.
  return any_running ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Nothing has run for a while: what ended goes, and the view with it.
void DownloadsView::OnQuiet(DownloadsView* self) {
  for (auto it = self->lines_.begin(); it != self->lines_.end();) {
    // Add cancels this timer, so a running line is not expected here; the check makes sure that
    // one would be kept.
    if ((*it)->running) {
      ++it;
    } else {
      gtk_widget_destroy((*it)->grid);
      it = self->lines_.erase(it);
    }
  }
  // Relayout is enough here: with the ended lines gone there is nothing left to start a quiet time
  // for.
  self->Relayout();
}

namespace {

// Leaves the line in place; it is removed when the download reports StoppedByUser.
void OnStop(GtkButton*, DownloadsView::Line* line) {
  const std::function<void()> stop = line->stop;
  if (stop) stop();
}

void OnOpen(GtkButton*, DownloadsView::Line* line) { OpenWithTheDesktop(line->path); }

void OnOpenFolder(GtkButton*, DownloadsView::Line* line) { OpenWithTheDesktop(line->directory); }

void OnRetry(GtkButton*, DownloadsView::Line* line) {
  const std::function<void()> retry = line->retry;
  DownloadsView* view = line->view;
  // This destroys `line`, which is why the view and the action were copied first. It also runs the
  // gone action, so a file waiting for a choice is discarded before the new attempt starts.
  view->Remove(line->id);  // the new attempt gets a line of its own
  if (retry) retry();
}

// The line stays, and the outcome turns it into a finished or a failed one.
void OnKeep(GtkButton*, DownloadsView::Line* line) {
  const std::function<void()> keep = line->keep;
  if (keep) keep();
}

// Closing counts as giving up: a file still waiting for 仍然保存 is discarded with the line, while a
// saved one is left alone.
void OnDismiss(GtkButton*, DownloadsView::Line* line) { line->view->Remove(line->id); }

}  // namespace

}  // namespace tavrel
