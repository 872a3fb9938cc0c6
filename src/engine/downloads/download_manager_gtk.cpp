#include "engine/downloads/download_manager_gtk.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/popup_window_gtk.h"
#include "engine/downloads/download_consent_gtk.h"
#include "engine/downloads/download_figures.h"
#include "engine/downloads/download_gtk.h"
#include "engine/downloads/download_lines_gtk.h"
#include "engine/downloads/download_on_screen_gtk.h"
#include "engine/downloads/download_view_gtk.h"
#include "gtk/engine_signals_gtk.h"
#include "gtk/instance_state_gtk.h"
#include "gtk/weak_ref_gtk.h"

namespace tavrel {
namespace {

// The downloads of one window (the program's window and the pop-ups it opened), or of one view
// without a window, from the engine's announcement to their end.
struct DownloadList {
  WeakRef<WebKitWebView> main_view;  // the window's own browser
  std::vector<std::shared_ptr<Download>> unfinished;

  bool AnyQuestionOpen() const {
    return std::any_of(unfinished.begin(), unfinished.end(),
                       [](const auto& download) { return download->waiting_for_answer(); });
  }

  void EndAll() {
    // A copy: each one leaves the list as it ends.
    const std::vector<std::shared_ptr<Download>> ending = unfinished;
    for (const auto& download : ending) download->EndWithTheProgram();
    unfinished.clear();
  }
};

// Takes a download off its list once it has ended.
class LeavesTheListAtItsEnd : public DownloadSubscriber {
 public:
  LeavesTheListAtItsEnd(std::weak_ptr<DownloadList> list, const Download* download)
      : list_(std::move(list)), download_(download) {}
  void Ended(const DownloadFacts&, const DownloadEnd&) override {
    if (const std::shared_ptr<DownloadList> list = list_.lock()) {
      std::erase_if(list->unfinished, [this](const auto& download) { return download.get() == download_; });
    }
  }

 private:
  std::weak_ptr<DownloadList> list_;
  const Download* download_;  // compared, never used
};

// What a view of ours keeps: where its downloads show, and their list.
struct ViewDownloads {
  WeakRef<GtkWindow> fallback_window;
  std::shared_ptr<DownloadList> list;
};

constexpr InstanceKey<ViewDownloads> kViewKey{"tavrel-view-downloads"};
constexpr InstanceKey<std::shared_ptr<DownloadList>> kWindowListKey{"tavrel-window-downloads"};
// Marks a web context whose downloads come to us, so views that share one connect to it once.
struct ContextDownloadsManaged {};
constexpr InstanceKey<ContextDownloadsManaged> kContextKey{"tavrel-downloads-managed"};

// The window's list, made with its first view, which is the window's own browser. The window's
// end ends what is still unfinished.
std::shared_ptr<DownloadList> ListOf(GtkWindow* window, WebKitWebView* first_view) {
  if (std::shared_ptr<DownloadList>* kept = KeptOn(window, kWindowListKey)) return *kept;
  auto list = std::make_shared<DownloadList>();
  list->main_view.reset(first_view);
  KeepForLifeOf(window, kWindowListKey, std::make_unique<std::shared_ptr<DownloadList>>(list));
  ConnectForLifeOf(
      GTK_WIDGET(window), gtk_signals::kDestroy, [](GtkWidget*, DownloadList* ending) { ending->EndAll(); }, list);
  return list;
}

// A window opened only for the download shows nothing and closes soon, taking its notices
// with it: those go over the program's window instead.
GtkWindow* NoticeWindowFor(WebKitWebView* view, const ViewDownloads& downloads) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const bool shows_a_page =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view)) != nullptr;
  if (GTK_IS_WINDOW(toplevel) && gtk_widget_get_visible(toplevel) && shows_a_page) return GTK_WINDOW(toplevel);
  return downloads.fallback_window.get();
}

// The download, and who follows it: the operators' lines, what the user sees, the figures of
// its line, and its list.
void Follow(WebKitDownload* engine, WebKitWebView* view, const ViewDownloads& downloads, bool asked_for) {
  Download::Start start;
  start.engine = engine;
  start.view = view;
  start.main_view = downloads.list->main_view.get();
  start.asked_for = asked_for;
  start.may_offer_choice = [owner = downloads.fallback_window] { return DownloadsView::Of(owner.get()) != nullptr; };
  const std::shared_ptr<Download> download = Download::Take(std::move(start));

  auto on_screen =
      std::make_shared<DownloadOnScreen>(download, NoticeWindowFor(view, downloads), downloads.fallback_window.get());
  download->Subscribe(std::make_shared<DownloadLines>());
  download->Subscribe(on_screen);
  download->Subscribe(
      std::make_shared<DownloadFigures>([on_screen](const std::string& text, std::optional<double> fraction) {
        on_screen->ShowFigures(text, fraction);
      }));
  download->Subscribe(std::make_shared<LeavesTheListAtItsEnd>(downloads.list, download.get()));
  downloads.list->unfinished.push_back(download);
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* engine, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(engine);
  // Downloads of views that are not ours keep the engine's own handling.
  const ViewDownloads* downloads = view != nullptr ? KeptOn(view, kViewKey) : nullptr;
  if (downloads == nullptr) return;

  // A page that starts downloads on its own gets one question at a time, and only for the first
  // of them; the others are dropped before anything reaches the disk.
  const bool asked_for = TakeDownloadPermission(view, engine);
  if (!asked_for && (downloads->list->AnyQuestionOpen() || !FirstUnaskedDownloadOf(view))) {
    WriteDownloadDroppedLine(DownloadAddressOf(engine));
    webkit_download_cancel(engine);
  } else {
    Follow(engine, view, *downloads, asked_for);
  }
  ClosePopupIfItShowsNothing(view);
}

}  // namespace

void ManageDownloadsOf(WebKitWebView* view, GtkWindow* fallback_window) {
  auto downloads = std::make_unique<ViewDownloads>();
  downloads->fallback_window.reset(fallback_window);
  downloads->list = fallback_window != nullptr ? ListOf(fallback_window, view) : std::make_shared<DownloadList>();
  KeepForLifeOf(view, kViewKey, std::move(downloads));
  WatchDownloadGesturesOf(view);
  WebKitWebContext* context = webkit_web_view_get_context(view);
  if (KeptOn(context, kContextKey) != nullptr) return;
  // The context outlives every view of ours, so its handler stays for the program's life.
  KeepForLifeOf(context, kContextKey, std::make_unique<ContextDownloadsManaged>());
  ConnectForLifeOf(context, engine_signals::kDownloadStarted, OnDownloadStarted, nullptr);
}

}  // namespace tavrel
