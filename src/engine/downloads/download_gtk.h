#pragma once

// One download of the program's web views. It owns its engine download, decides where the
// file goes (a temporary name beside a free one in the Downloads folder, its own name only once
// it has arrived whole), and tells its subscribers (download_events.h) what happens to it:
// that it waits for the user's answer, runs, progresses, and how it ended. What the user sees
// and what the operators read are the subscribers' part; the download decides nothing about
// either.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/downloads/download_events.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/signal_connection_gtk.h"
#include "gtk/weak_ref_gtk.h"

namespace tavrel {

class Download : public std::enable_shared_from_this<Download> {
 public:
  struct Start {
    WebKitDownload* engine = nullptr;
    WebKitWebView* view = nullptr;       // the view that started it
    WebKitWebView* main_view = nullptr;  // the window's own browser: another try runs there once `view` has gone
    bool asked_for = false;              // the user's click, key or chosen address started it
    // Whether a file that cannot be confirmed whole may wait for the user's choice (there is
    // somewhere to offer it); otherwise such a file goes at once.
    std::function<bool()> may_offer_choice;
  };

  // Takes over `start.engine` from the moment the engine announces it.
  static std::shared_ptr<Download> Take(Start start);
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // From now on `subscriber` hears what happens to this download.
  void Subscribe(std::shared_ptr<DownloadSubscriber> subscriber);

  const DownloadFacts& facts() const { return facts_; }
  bool waiting_for_answer() const { return phase_ == Phase::Waiting; }
  bool ended() const { return phase_ == Phase::Ended; }

  // The user's answer to a download the page started on its own.
  void Answer(bool save);
  // The user's 停止: the download ends and what had arrived goes.
  void Stop();
  // The program ends: an unfinished download stops and leaves nothing behind.
  void EndWithTheProgram();
  // An offered unconfirmed file: the user keeps it under its name (Kept tells where), or it goes.
  void Keep();
  void Discard();
  // Fetches the file again from the same address, through the view it came from or else the
  // main view; null when there is no address. Works after this download has gone.
  std::function<void()> Retry() const;

 private:
  enum class Phase { Announced, Waiting, Running, Ended };

  explicit Download(Start start);
  static gboolean OnDecideDestination(WebKitDownload*, gchar* suggested_filename, Download* self);
  static void OnFailed(WebKitDownload*, GError* error, Download* self);
  static void OnFinished(WebKitDownload*, Download* self);
  static void OnReceivedData(WebKitDownload*, guint64, Download* self);

  void Place();
  void Finish();
  // Ends it for good and tells everyone how; `cancel`: the engine is told to stop it too.
  void End(DownloadEnd end, bool cancel = false);
  void Cancel();
  DownloadEnd Measured(DownloadEndKind kind) const;
  void RemovePartialFiles();
  template <typename Event>
  void Tell(Event&& event);

  GObjectRef<WebKitDownload> engine_;
  WeakRef<WebKitWebView> origin_;
  WeakRef<WebKitWebView> main_view_;
  bool asked_for_;
  std::function<bool()> may_offer_choice_;
  Phase phase_ = Phase::Announced;
  bool cancelled_ = false;  // the engine was told to stop it
  DownloadFacts facts_;
  std::string temp_path_;  // where it is written until it has arrived whole
  std::vector<std::shared_ptr<DownloadSubscriber>> subscribers_;
  SignalConnection decide_destination_;
  SignalConnection failed_;
  SignalConnection finished_;
  SignalConnection received_data_;
};

}  // namespace tavrel
