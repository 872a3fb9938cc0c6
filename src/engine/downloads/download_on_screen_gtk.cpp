/*
 * Turns the events of one download into what the user sees of it. Each event looks the downloads
 * view up again through the owner window: with a view the event changes the download's line,
 * without one most events become a notice. The line is remembered by its id alone, so a line the
 * user has closed is simply not found later. The download is held weakly and locked when a button
 * or an answer needs it; the exception is a file waiting for the user's choice, whose line holds
 * it strongly.
 */
#include "engine/downloads/download_on_screen_gtk.h"

#include <functional>
#include <utility>

#include "engine/downloads/download_gtk.h"
#include "engine/downloads/download_names_gtk.h"
#include "engine/downloads/download_notice_gtk.h"
#include "engine/downloads/download_view_gtk.h"
#include "gtk/glib_owned_gtk.h"

namespace tavrel {
namespace {

// Gives the host alone, without user, port or path. An address that does not parse or has no host
// gives "", and the question then leaves out where the file comes from.
std::string HostOf(const std::string& address) {
  const GUriOwned parsed(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr));
  const std::string host =
      parsed != nullptr && g_uri_get_host(parsed.get()) != nullptr ? g_uri_get_host(parsed.get()) : "";
  const GCharOwned valid(g_utf8_make_valid(host.c_str(), static_cast<gssize>(host.size())));
  return valid.get();
}

// What the line or notice says about a download that did not arrive; nothing for an end that
// shows no failure.
std::optional<std::string> FailureText(const DownloadFacts& facts, const DownloadEnd& end) {
  switch (end.kind) {
    case DownloadEndKind::Cut:
      return "下载未完成：连接中断，文件不完整";
    case DownloadEndKind::Unconfirmed:
      if (end.offered) return "无法确认已完整收到：服务器压缩了传输";
      return "下载未完成：服务器压缩了传输，无法确认文件完整";
    case DownloadEndKind::Refused:
      return "下载未完成：服务器拒绝了下载（HTTP " + std::to_string(end.status) + "）";
    case DownloadEndKind::NetworkFailed:
      return "下载未完成：网络中断或服务器拒绝连接";
    case DownloadEndKind::DiskFailed:
      return "下载未完成：无法写入文件（磁盘已满或文件夹不可写）";
    case DownloadEndKind::Failed:
      return "下载未完成";
    case DownloadEndKind::NotMoved:
      return "无法保存下载的文件";
    case DownloadEndKind::FolderNotMade:
      return "无法保存：文件夹 " + facts.directory + " 无法创建";
    case DownloadEndKind::NoFreeName:
      return "无法保存：" + facts.directory + " 里同名的文件太多";
    case DownloadEndKind::NoFileMade:
      return "无法保存到 " + facts.directory;
    case DownloadEndKind::Saved:
    case DownloadEndKind::StoppedByUser:
    case DownloadEndKind::Declined:
    case DownloadEndKind::ProgramEnded:
    case DownloadEndKind::Unplaced:
      return std::nullopt;
  }
  return std::nullopt;
}

// Another try is offered for what the network or the server did, not for what the folder
// refuses before anything arrived.
bool MayRetry(DownloadEndKind kind) {
  // Names the refusals, so every other kind that has a failure text offers 重试, DiskFailed and
  // NotMoved included.
  return kind != DownloadEndKind::FolderNotMade && kind != DownloadEndKind::NoFreeName &&
         kind != DownloadEndKind::NoFileMade;
}

}  // namespace

DownloadOnScreen::DownloadOnScreen(std::weak_ptr<Download> download, GtkWindow* notice_window, GtkWindow* owner_window)
    : download_(std::move(download)), notice_window_(notice_window), owner_window_(owner_window) {}

void DownloadOnScreen::Notify(const std::string& text) { ShowDownloadNotice(notice_window_.get(), text); }

// A download can fail before Started gave it a line. The line made here has no stop action and
// still counts as running, so the caller must pass it to ShowFailed at once.
unsigned DownloadOnScreen::LineIn(DownloadsView& view, const DownloadFacts& facts) {
  if (line_ == 0) line_ = view.Add(facts.name, nullptr);
  return line_;
}

void DownloadOnScreen::Asked(const DownloadFacts& facts) {
  const std::string host = HostOf(facts.address);
  const std::string text = "网页要下载文件“" + facts.name + "”" + (host.empty() ? "" : "（来自 " + host + "）") +
                           "。要保存到 " + DownloadDirectory() + " 吗？";
  // The question can outlast the download, so the answer carries a weak pointer of its own and
  // does nothing once the download has gone.
  AskAboutDownload(notice_window_.get(), text, [download = download_](bool save) {
    if (const std::shared_ptr<Download> asked = download.lock()) asked->Answer(save);
  });
}

void DownloadOnScreen::Started(const DownloadFacts& facts) {
  DownloadsView* view = DownloadsView::Of(owner_window_.get());
  // Without a view line_ stays 0, which makes ShowFigures do nothing and sends the later end to a
  // notice as well.
  if (view == nullptr) {
    Notify("正在下载 " + facts.name + " 到 " + facts.directory);
    return;
  }
  line_ = view->Add(facts.name, [download = download_] {
    if (const std::shared_ptr<Download> running = download.lock()) running->Stop();
  });
}

void DownloadOnScreen::ShowFigures(const std::string& text, std::optional<double> fraction) {
  DownloadsView* view = DownloadsView::Of(owner_window_.get());
  if (view != nullptr && line_ != 0) view->ShowProgress(line_, text, fraction);
}

void DownloadOnScreen::ShowFailure(const DownloadFacts& facts, const std::string& why, bool retry) {
  if (DownloadsView* view = DownloadsView::Of(owner_window_.get())) {
    const std::shared_ptr<Download> download = download_.lock();
    view->ShowFailed(LineIn(*view, facts), why, retry && download ? download->Retry() : nullptr);
    return;
  }
  Notify(why + "：" + facts.name);
}

void DownloadOnScreen::Ended(const DownloadFacts& facts, const DownloadEnd& end) {
  DownloadsView* view = DownloadsView::Of(owner_window_.get());
  switch (end.kind) {
    case DownloadEndKind::Saved:
      if (view != nullptr && line_ != 0) {
        view->ShowDone(line_, end.path, facts.directory);
      } else {
        // The name comes from the final path because it can differ from facts.name: with a.txt
        // taken meanwhile, the file may have landed as a (1).txt.
        const GCharOwned shown_name(g_path_get_basename(end.path.c_str()));
        Notify("已下载 " + std::string(shown_name.get()) + "，保存在 " + facts.directory);
      }
      return;
    case DownloadEndKind::StoppedByUser:
      // Its line goes with it.
      if (view != nullptr && line_ != 0) view->Remove(line_);
      return;
    case DownloadEndKind::Unconfirmed:
      if (end.offered && view != nullptr) {
        // The line holds the download while the file waits for the user's choice.
        const std::shared_ptr<Download> download = download_.lock();
        if (download == nullptr) return;
        // Keep and Discard share the strong pointer, and Discard is the line's gone action.
        // Closing the line, 重试 and the view's quiet time all remove the line and so discard the
        // file; after 仍然保存, ShowDone clears both actions and that hold ends.
        view->ShowFailed(
            LineIn(*view, facts), *FailureText(facts, end), download->Retry(), [download] { download->Keep(); },
            [download] { download->Discard(); });
        return;
      }
      break;
    default:
      break;
  }
  if (const std::optional<std::string> why = FailureText(facts, end)) ShowFailure(facts, *why, MayRetry(end.kind));
}

void DownloadOnScreen::Kept(const DownloadFacts& facts, const std::string& path) {
  DownloadsView* view = DownloadsView::Of(owner_window_.get());
  if (view == nullptr || line_ == 0) return;
  // An empty path means the file could not be put in place. The line then offers neither 重试 nor a
  // second 仍然保存, and its new gone action still discards the file when it closes.
  if (path.empty()) {
    const std::shared_ptr<Download> download = download_.lock();
    view->ShowFailed(line_, "无法保存下载的文件", nullptr, nullptr, [download] {
      if (download) download->Discard();
    });
  } else {
    view->ShowDone(line_, path, facts.directory);
  }
}

}  // namespace tavrel
