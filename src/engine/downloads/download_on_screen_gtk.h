#pragma once

// What the user sees of one download: its line in the window's downloads view (download_view_gtk.h),
// or, for a window without one, a notice over the window; and the question about a download
// the page started on its own. The buttons act on the download itself (停止, 重试, 仍然保存).

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/downloads/download_events.h"
#include "gtk/weak_ref_gtk.h"

namespace tavrel {

class Download;

class DownloadOnScreen : public DownloadSubscriber {
 public:
  // Its notices and question go over `notice_window`; its line is in the downloads view of
  // `owner_window`, when that has one.
  DownloadOnScreen(std::weak_ptr<Download> download, GtkWindow* notice_window, GtkWindow* owner_window);

  void Asked(const DownloadFacts& facts) override;
  void Started(const DownloadFacts& facts) override;
  void Ended(const DownloadFacts& facts, const DownloadEnd& end) override;
  void Kept(const DownloadFacts& facts, const std::string& path) override;

  // The figures of its line (download_figures.h).
  void ShowFigures(const std::string& text, std::optional<double> fraction);

 private:
  void Notify(const std::string& text);
  // A download that did not arrive says why, in its line or else in a notice; `retry`: its
  // line offers another try.
  void ShowFailure(const DownloadFacts& facts, const std::string& why, bool retry);
  // Its line, made now if it had none.
  unsigned LineIn(class DownloadsView& view, const DownloadFacts& facts);

  std::weak_ptr<Download> download_;
  WeakRef<GtkWindow> notice_window_;
  WeakRef<GtkWindow> owner_window_;
  unsigned line_ = 0;  // its line in the downloads view, 0 for none
};

}  // namespace tavrel
