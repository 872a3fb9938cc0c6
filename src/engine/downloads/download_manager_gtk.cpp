#include "engine/downloads/download_manager_gtk.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "base/diagnostics.h"
#include "engine/downloads/download_arrival_gtk.h"
#include "engine/downloads/download_consent_gtk.h"
#include "engine/downloads/download_lines_gtk.h"
#include "engine/downloads/download_names_gtk.h"
#include "engine/downloads/download_notice_gtk.h"
#include "engine/downloads/download_view_gtk.h"
#include "gtk/engine_signals_gtk.h"
#include "engine/core/popup_window_gtk.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/instance_state_gtk.h"
#include "gtk/weak_ref_gtk.h"

namespace tavrel {
namespace {

constexpr InstanceKey<WeakRef<GtkWindow>> kViewKey{"tavrel-download-fallback-window"};
constexpr char kContextKey[] = "tavrel-downloads-managed";

constexpr InstanceKey<WeakRef<WebKitWebView>> kMainViewKey{"tavrel-downloads-main-view"};

struct DownloadState {
  DownloadState(GtkWindow* notice_window, GtkWindow* owner, WebKitWebView* started_in, bool user_asked)
      : notice_parent(notice_window), owner_window(owner), origin(std::make_shared<WeakRef<WebKitWebView>>(started_in)),
        asked_for(user_asked) {}
  WeakRef<GtkWindow> notice_parent;
  WeakRef<GtkWindow> owner_window;  // whose downloads view shows it
  std::shared_ptr<WeakRef<WebKitWebView>> origin;
  bool asked_for;         // the user's click, key or chosen address started it
  std::string address;    // where it came from, for another try
  std::string directory;
  std::string name;       // the cleaned name it is meant to get
  std::string temp_path;  // where it is written until it has arrived whole
  unsigned line = 0;      // its line in the downloads view, 0 for none
  bool ended = false;
  DownloadEndLine end_line;  // the operators' line about how it ended
};

// Downloads that have a partial file on disk, for CancelUnfinishedDownloads.
std::set<WebKitDownload*>& UnfinishedDownloads() {
  static std::set<WebKitDownload*> downloads;
  return downloads;
}

constexpr InstanceKey<DownloadState> kDownloadKey{"tavrel-download-state"};

DownloadState* StateOf(WebKitDownload* download) {
  return KeptOn(download, kDownloadKey);
}

// The engine writes beside the destination first and moves its file there at the end; both
// are ours to remove when the download does not finish.
void RemovePartialFiles(const DownloadState& state) {
  if (state.temp_path.empty()) return;
  g_unlink(state.temp_path.c_str());
  g_unlink((state.temp_path + ".wkdownload").c_str());
}

void Notify(DownloadState& state, const std::string& text) {
  ShowDownloadNotice(state.notice_parent.get(), text);
}

DownloadsView* ViewOf(const DownloadState& state) { return DownloadsView::Of(state.owner_window.get()); }

// Another try from the same address, through the view it came from or else the owner's main
// view; the user's click on 重试 is the permission.
std::function<void()> RetryOf(const DownloadState& state) {
  if (state.address.empty()) return nullptr;
  std::shared_ptr<WeakRef<WebKitWebView>> origin = state.origin;
  GtkWindow* owner = state.owner_window.get();
  WeakRef<WebKitWebView>* main_view = owner != nullptr ? KeptOn(owner, kMainViewKey) : nullptr;
  std::shared_ptr<WeakRef<WebKitWebView>> fallback = std::make_shared<WeakRef<WebKitWebView>>(main_view != nullptr ? main_view->get() : nullptr);
  return [origin, fallback, address = state.address] {
    WebKitWebView* view = origin->get() != nullptr ? origin->get() : fallback->get();
    if (view == nullptr) return;
    AllowADownloadFrom(address);
    // The engine keeps the download while it runs.
    GObjectRef<WebKitDownload>::Adopt(webkit_web_view_download_uri(view, address.c_str()));
  };
}

// A download that did not arrive says why, in its line or else in a notice.
void ReportFailure(DownloadState& state, const std::string& why, bool may_retry) {
  if (DownloadsView* view = ViewOf(state)) {
    if (state.line == 0) state.line = view->Add(state.name, nullptr);
    view->ShowFailed(state.line, why, may_retry ? RetryOf(state) : nullptr);
    return;
  }
  Notify(state, why + "：" + state.name);
}

void StartLine(WebKitDownload* download, DownloadState& state) {
  DownloadsView* view = ViewOf(state);
  if (view == nullptr) {
    Notify(state, "正在下载 " + state.name + " 到 " + state.directory);
    return;
  }
  // The line's 停止 keeps the download object alive for as long as the line can stop it.
  auto held = std::make_shared<GObjectRef<WebKitDownload>>(GObjectRef<WebKitDownload>::Retain(download));
  state.line = view->Add(state.name, [held] { webkit_download_cancel(held->get()); });
}

// Where the file goes: a placeholder under a free name reserves a unique temporary name that no
// other program is using; the engine writes there until the download has arrived whole.
void PlaceDownload(WebKitDownload* download, DownloadState& state) {
  state.directory = DownloadDirectory();
  if (g_mkdir_with_parents(state.directory.c_str(), 0755) != 0) {
    state.end_line.Ended(download, state.address, "not saved: the folder " + QuoteForDiagnostics(state.directory) +
                                                      " cannot be made");
    ReportFailure(state, "无法保存：文件夹 " + state.directory + " 无法创建", false);
    webkit_download_cancel(download);
    return;
  }
  const std::string free_name = FreeNameIn(state.directory, state.name);
  if (free_name.empty()) {
    state.end_line.Ended(download, state.address, "not saved: too many files of that name in " +
                                                      QuoteForDiagnostics(state.directory));
    ReportFailure(state, "无法保存：" + state.directory + " 里同名的文件太多", false);
    webkit_download_cancel(download);
    return;
  }
  GCharOwned temp_template(g_build_filename(state.directory.c_str(), (free_name + ".XXXXXX.part").c_str(), nullptr));
  const int fd = g_mkstemp_full(temp_template.get(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.end_line.Ended(download, state.address, "not saved: no file can be made in " +
                                                      QuoteForDiagnostics(state.directory));
    ReportFailure(state, "无法保存到 " + state.directory, false);
    webkit_download_cancel(download);
    return;
  }
  close(fd);
  state.temp_path = temp_template.get();
  UnfinishedDownloads().insert(download);

  GCharOwned uri(g_filename_to_uri(state.temp_path.c_str(), nullptr, nullptr));
  webkit_download_set_allow_overwrite(download, TRUE);  // only over our own placeholder
  webkit_download_set_destination(download, uri.get());
  WriteDownloadStartLine(state.address, free_name, state.directory);
  StartLine(download, state);
}

int& OpenQuestions() {
  static int open = 0;
  return open;
}

std::string HostOf(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const GUriOwned parsed(uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr);
  std::string host = parsed != nullptr && g_uri_get_host(parsed.get()) != nullptr ? g_uri_get_host(parsed.get()) : "";
  GCharOwned valid(g_utf8_make_valid(host.c_str(), static_cast<gssize>(host.size())));
  return valid.get();
}

// The page started this download without the user's click or key: it waits (the engine
// holds it) until the user says whether to save it.
void AskFirst(WebKitDownload* download, DownloadState& state) {
  UnfinishedDownloads().insert(download);
  ++OpenQuestions();
  g_object_ref(download);
  const std::string host = HostOf(download);
  const std::string text = "网页要下载文件“" + state.name + "”" + (host.empty() ? "" : "（来自 " + host + "）") +
                           "。要保存到 " + DownloadDirectory() + " 吗？";
  WriteDownloadQuestionLine(state.address, state.name);
  AskAboutDownload(state.notice_parent.get(), text, [download](bool save) {
    --OpenQuestions();
    DownloadState* asked = StateOf(download);
    if (asked != nullptr && !asked->ended) {
      if (save) {
        PlaceDownload(download, *asked);
      } else {
        asked->ended = true;
        asked->end_line.Ended(download, asked->address, "not saved: the user said no");
        UnfinishedDownloads().erase(download);
        webkit_download_cancel(download);
      }
    }
    g_object_unref(download);
  });
}

gboolean DecideDestinationUnguarded(WebKitDownload* download, const char* suggested_filename) {
  DownloadState* state = StateOf(download);
  if (state == nullptr) return FALSE;
  state->name = CleanDownloadName(suggested_filename != nullptr ? suggested_filename : "");
  if (state->asked_for) {
    PlaceDownload(download, *state);
  } else {
    AskFirst(download, *state);
  }
  // Either way the destination is ours to set, now or once the user has answered.
  return TRUE;
}

gboolean DecideDestination(WebKitDownload* download, gchar* suggested_filename, gpointer) {
  try {
    return DecideDestinationUnguarded(download, suggested_filename);
  } catch (const std::exception&) {
    // Out of memory while naming the file: nothing of ours is on disk yet, so stop it here.
    webkit_download_cancel(download);
  }
  return TRUE;
}

void DownloadFailedUnguarded(WebKitDownload* download, GError* error) {
  DownloadState* state = StateOf(download);
  if (state == nullptr || state->ended) return;
  state->ended = true;
  RemovePartialFiles(*state);
  UnfinishedDownloads().erase(download);
  state->end_line.Failed(download, state->address, error);
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    // Stopped by the user (or by the program's end): its line goes with it.
    if (DownloadsView* view = ViewOf(*state); view != nullptr && state->line != 0) view->Remove(state->line);
    return;
  }
  ReportFailure(*state, FailureText(error, download), true);
}

void DownloadFailed(WebKitDownload* download, GError* error, gpointer) {
  try {
    DownloadFailedUnguarded(download, error);
  } catch (const std::exception&) {
    // Out of memory for the notice's text; the partial file is gone already.
  }
}

// A compressed file that has arrived as far as anyone can tell stays under its temporary name,
// not announced as done: the user may keep it anyway (仍然保存), or it goes with its line.
void OfferUnconfirmedFile(DownloadState& state) {
  auto owner = std::make_shared<WeakRef<GtkWindow>>(state.owner_window.get());
  const unsigned line = state.line;
  std::function<void()> gone = [temp = state.temp_path] { g_unlink(temp.c_str()); };
  std::function<void()> keep = [owner, line, gone, temp = state.temp_path, directory = state.directory,
                                name = state.name, address = state.address] {
    const std::string path = MoveIntoPlaceWithoutReplacing(temp, directory, name);
    WriteDownloadKeptLine(address, path);
    DownloadsView* view = DownloadsView::Of(owner->get());
    if (view == nullptr) return;
    if (path.empty()) {
      view->ShowFailed(line, "无法保存下载的文件", nullptr, nullptr, gone);
    } else {
      view->ShowDone(line, path, directory);
    }
  };
  ViewOf(state)->ShowFailed(line, "无法确认已完整收到：服务器压缩了传输", RetryOf(state), std::move(keep),
                            std::move(gone));
}

// "finished" also follows "failed"; only a download that has not failed, and that has arrived
// whole as far as can be told, is moved into place under its name.
void DownloadFinishedUnguarded(WebKitDownload* download) {
  DownloadState* state = StateOf(download);
  if (state == nullptr || state->ended) return;
  state->ended = true;
  UnfinishedDownloads().erase(download);
  if (state->temp_path.empty()) return;
  const Arrival arrival = ArrivalOf(download);
  if (arrival == Arrival::Unconfirmed && ViewOf(*state) != nullptr && state->line != 0) {
    state->end_line.Unconfirmed(download, state->address, true);
    OfferUnconfirmedFile(*state);
    return;
  }
  if (arrival != Arrival::Whole) {
    if (arrival == Arrival::Unconfirmed) {
      state->end_line.Unconfirmed(download, state->address, false);
    } else {
      state->end_line.NotWhole(download, state->address, arrival);
    }
    RemovePartialFiles(*state);
    ReportFailure(*state, ArrivalText(arrival, download), true);
    return;
  }
  const std::string path = MoveIntoPlaceWithoutReplacing(state->temp_path, state->directory, state->name);
  if (path.empty()) {
    state->end_line.Ended(download, state->address, "arrived, but cannot be moved to its name");
    RemovePartialFiles(*state);
    ReportFailure(*state, "无法保存下载的文件", true);
    return;
  }
  state->end_line.Saved(download, state->address, path);
  if (DownloadsView* view = ViewOf(*state); view != nullptr && state->line != 0) {
    view->ShowDone(state->line, path, state->directory);
    return;
  }
  GCharOwned shown_name(g_path_get_basename(path.c_str()));
  Notify(*state, "已下载 " + std::string(shown_name.get()) + "，保存在 " + state->directory);
}

void DownloadReceivedData(WebKitDownload* download, guint64, gpointer) {
  DownloadState* state = StateOf(download);
  if (state == nullptr || state->ended || state->line == 0) return;
  if (DownloadsView* view = ViewOf(*state)) {
    view->ShowProgress(state->line, webkit_download_get_received_data_length(download), ExpectedLength(download));
  }
}

void DownloadFinished(WebKitDownload* download, gpointer) {
  try {
    DownloadFinishedUnguarded(download);
  } catch (const std::exception&) {
    // Out of memory for a name or the notice's text: at worst the file keeps its temporary name.
  }
}

void ForgetDownload(gpointer data, GObject* download) {
  UnfinishedDownloads().erase(reinterpret_cast<WebKitDownload*>(download));
  (void)data;
}

// A window opened only for the download shows nothing and closes soon, taking its notices
// with it: those go over the program's window instead.
GtkWindow* NoticeWindowFor(WebKitWebView* view) {
  if (view != nullptr) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const bool shows_a_page =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view)) != nullptr;
    if (GTK_IS_WINDOW(toplevel) && gtk_widget_get_visible(toplevel) && shows_a_page) return GTK_WINDOW(toplevel);
    if (WeakRef<GtkWindow>* fallback = KeptOn(view, kViewKey)) return fallback->get();
  }
  return nullptr;
}

void DownloadStartedUnguarded(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  // Downloads of views that are not ours keep the engine's own handling.
  if (view == nullptr || KeptOn(view, kViewKey) == nullptr) return;

  // A page that starts downloads on its own gets one question at a time, and only for the first
  // of them; the others are dropped before anything reaches the disk.
  const bool asked_for = TakeDownloadPermission(view, download);
  if (!asked_for && (OpenQuestions() > 0 || !FirstUnaskedDownloadOf(view))) {
    WriteDownloadDroppedLine(DownloadAddressOf(download));
    webkit_download_cancel(download);
    ClosePopupIfItShowsNothing(view);
    return;
  }

  WeakRef<GtkWindow>* fallback = KeptOn(view, kViewKey);
  DownloadState* state = KeepForLifeOf(
      download, kDownloadKey,
      std::make_unique<DownloadState>(NoticeWindowFor(view), fallback != nullptr ? fallback->get() : nullptr, view, asked_for));
  state->address = DownloadAddressOf(download);
  g_object_weak_ref(G_OBJECT(download), ForgetDownload, nullptr);
  ConnectForLifeOf(download, engine_signals::kDecideDestination, DecideDestination, nullptr);
  ConnectForLifeOf(download, engine_signals::kDownloadFailed, DownloadFailed, nullptr);
  ConnectForLifeOf(download, engine_signals::kDownloadFinished, DownloadFinished, nullptr);
  ConnectForLifeOf(download, engine_signals::kDownloadReceivedData, DownloadReceivedData, nullptr);
  ClosePopupIfItShowsNothing(view);
}

void DownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  try {
    DownloadStartedUnguarded(download);
  } catch (const std::exception&) {
    // Out of memory: the download keeps the engine's own handling.
  }
}

}  // namespace

void ManageDownloadsOf(WebKitWebView* view, GtkWindow* fallback_window) {
  // The first view of a window is its own browser; another try of a download whose pop-up has
  // gone runs there.
  if (fallback_window != nullptr && KeptOn(fallback_window, kMainViewKey) == nullptr) {
    KeepForLifeOf(fallback_window, kMainViewKey, std::make_unique<WeakRef<WebKitWebView>>(view));
  }
  KeepForLifeOf(view, kViewKey, std::make_unique<WeakRef<GtkWindow>>(fallback_window));
  WatchDownloadGesturesOf(view);
  WebKitWebContext* context = webkit_web_view_get_context(view);
  if (g_object_get_data(G_OBJECT(context), kContextKey) != nullptr) return;
  // The context outlives every view of ours, so its handler stays for the program's life.
  g_object_set_data(G_OBJECT(context), kContextKey, GINT_TO_POINTER(1));
  ConnectForLifeOf(context, engine_signals::kDownloadStarted, DownloadStarted, nullptr);
}

void CancelUnfinishedDownloads() {
  // Copy first: cancelling may end a download, which takes it off the set.
  const std::set<WebKitDownload*> downloads = UnfinishedDownloads();
  for (WebKitDownload* download : downloads) {
    if (DownloadState* state = StateOf(download)) {
      state->ended = true;
      state->end_line.Ended(download, state->address, "stopped as the program ends");
      RemovePartialFiles(*state);
    }
    webkit_download_cancel(download);
  }
  UnfinishedDownloads().clear();
}

}  // namespace tavrel
