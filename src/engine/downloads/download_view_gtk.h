#pragma once

// The window's downloads: one line per download with its name, how much has arrived of how
// much, the speed, the time left and a bar, and what can be done with it (停止 while it runs;
// 打开 and 打开文件夹 once done; 重试 when it failed, with the reason). It sits over the lower
// part of the page, never takes the keyboard focus, and goes out of the way a while after
// nothing runs any more.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/source_gtk.h"

namespace tavrel {

// The widget name of the view, so tests and styling can find it.
inline constexpr char kDownloadsViewName[] = "tavrel-downloads";

class DownloadsView {
 public:
  // How long ended downloads stay in sight after the last one that ran has ended.
  static constexpr std::chrono::seconds kQuietTime{20};

  // `place` is told the height the view's widget needs whenever that changes; 0: it is hidden.
  using Placement = std::function<void(GtkWidget* widget, int height)>;

  // Makes the view for `window`, hidden. The returned widget owns the view; the window knows it
  // (DownloadsViewOf) until the widget goes.
  static GtkWidget* Make(GtkWindow* window, Placement place);
  // The view made for `window`, or nullptr.
  static DownloadsView* Of(GtkWindow* window);

  ~DownloadsView();
  DownloadsView(const DownloadsView&) = delete;
  DownloadsView& operator=(const DownloadsView&) = delete;

  // A new line for a download that runs; `stop` runs when the user presses its 停止.
  unsigned Add(const std::string& name, std::function<void()> stop);
  // What a running line says of its progress, and how full its bar is (nothing: a moving bar,
  // for a download whose size is not known).
  void ShowProgress(unsigned line, const std::string& text, std::optional<double> fraction);
  // The file has arrived whole at `path` in `directory`.
  void ShowDone(unsigned line, const std::string& path, const std::string& directory);
  // It did not; `why` says so in a few words, and `retry` fetches it again from its address.
  // A file that is there but could not be confirmed whole is offered with 仍然保存 (`keep`,
  // which ends in ShowDone); `gone` runs when its line goes without that.
  void ShowFailed(unsigned line, const std::string& why, std::function<void()> retry,
                  std::function<void()> keep = nullptr, std::function<void()> gone = nullptr);
  // The line goes (the user stopped it, or it starts again on a new line).
  void Remove(unsigned line);

  GtkWidget* widget() const { return root_; }

  struct Line;  // one download's widgets and state

 private:
  DownloadsView(GtkWindow* window, Placement place);
  Line* Find(unsigned line);
  void Relayout();
  void AfterAnEnd();
  static gboolean OnPulse(DownloadsView* self);
  static void OnQuiet(DownloadsView* self);

  GtkWindow* window_;
  Placement place_;
  GtkWidget* root_ = nullptr;
  GtkWidget* lines_box_ = nullptr;
  std::vector<std::unique_ptr<Line>> lines_;
  unsigned next_id_ = 1;
  // Both end with the view (declared after what their callbacks use, so they go first).
  SourceOwner pulse_timer_;
  SourceOwner quiet_timer_;
  int placed_height_ = -1;
};

}  // namespace tavrel
