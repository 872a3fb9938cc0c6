#include "engine/downloads/download_gtk.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cmath>
#include <exception>
#include <utility>

#include "engine/downloads/download_arrival_gtk.h"
#include "engine/downloads/download_consent_gtk.h"
#include "engine/downloads/download_lines_gtk.h"
#include "engine/downloads/download_names_gtk.h"
#include "gtk/engine_signals_gtk.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/signal_gtk.h"

namespace tavrel {
namespace {

WebKitURIResponse* ResponseOf(WebKitDownload* download) { return webkit_download_get_response(download); }

unsigned StatusOf(WebKitDownload* download) {
  WebKitURIResponse* response = ResponseOf(download);
  return response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
}

DownloadEndKind KindOfFailure(const GError* error, WebKitDownload* download) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    return DownloadEndKind::StoppedByUser;
  }
  // The engine ends a download that its server answers with an error status as a network error.
  if (StatusOf(download) >= 400) return DownloadEndKind::Refused;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION))
    return DownloadEndKind::DiskFailed;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK))
    return DownloadEndKind::NetworkFailed;
  return DownloadEndKind::Failed;
}

DownloadEndKind KindOfArrival(Arrival arrival) {
  switch (arrival) {
    case Arrival::Whole:
      return DownloadEndKind::Saved;
    case Arrival::Cut:
      return DownloadEndKind::Cut;
    case Arrival::Unconfirmed:
      return DownloadEndKind::Unconfirmed;
    case Arrival::Refused:
      return DownloadEndKind::Refused;
  }
  return DownloadEndKind::Cut;
}

}  // namespace

std::shared_ptr<Download> Download::Take(Start start) {
  return std::shared_ptr<Download>(new Download(std::move(start)));
}

Download::Download(Start start)
    : engine_(GObjectRef<WebKitDownload>::Retain(start.engine)),
      origin_(start.view),
      main_view_(start.main_view),
      asked_for_(start.asked_for),
      may_offer_choice_(std::move(start.may_offer_choice)) {
  facts_.address = DownloadAddressOf(engine_.get());
  decide_destination_ = Connect(engine_.get(), engine_signals::kDecideDestination, OnDecideDestination, this);
  failed_ = Connect(engine_.get(), engine_signals::kDownloadFailed, OnFailed, this);
  finished_ = Connect(engine_.get(), engine_signals::kDownloadFinished, OnFinished, this);
  received_data_ = Connect(engine_.get(), engine_signals::kDownloadReceivedData, OnReceivedData, this);
}

Download::~Download() {
  if (ended()) return;
  // Let go before its end (a view without a window went): the engine's download goes too, and
  // what it wrote with it, rather than run on with nobody to finish it.
  decide_destination_.Disconnect();
  failed_.Disconnect();
  finished_.Disconnect();
  received_data_.Disconnect();
  RemovePartialFiles();
  Cancel();
}

// The engine takes one cancellation of a download; a second one, while the first is under way,
// is not safe to ask of it.
void Download::Cancel() {
  if (std::exchange(cancelled_, true)) return;
  webkit_download_cancel(engine_.get());
}

void Download::Subscribe(std::shared_ptr<DownloadSubscriber> subscriber) {
  subscribers_.push_back(std::move(subscriber));
}

template <typename Event>
void Download::Tell(Event&& event) {
  // A subscriber may end this download while it hears (its list lets it go at its end): the
  // download and its subscribers stay whole until everyone has heard.
  const std::shared_ptr<Download> self = shared_from_this();
  const std::vector<std::shared_ptr<DownloadSubscriber>> subscribers = subscribers_;
  for (const auto& subscriber : subscribers) event(*subscriber);
}

// The server has named the file: either way its destination is ours to set, now or once the
// user has answered.
gboolean Download::OnDecideDestination(WebKitDownload*, gchar* suggested_filename, Download* self) {
  const std::shared_ptr<Download> alive = self->shared_from_this();
  try {
    self->facts_.name = CleanDownloadName(suggested_filename != nullptr ? suggested_filename : "");
    if (self->asked_for_) {
      self->Place();
    } else {
      // The page started it without the user's click or key: the engine holds it until the
      // user says whether to save it.
      self->phase_ = Phase::Waiting;
      self->Tell([&](DownloadSubscriber& subscriber) { subscriber.Asked(self->facts_); });
    }
  } catch (const std::exception&) {
    // Out of memory for the name. Left to the handler's guard, the answer would be "not
    // decided", and the engine would choose a place itself, unasked: the download goes instead.
    self->Cancel();
  }
  return TRUE;
}

void Download::Answer(bool save) {
  if (phase_ != Phase::Waiting) return;
  if (save) {
    Place();
  } else {
    End(Measured(DownloadEndKind::Declined), true);
  }
}

// Where the file goes: a placeholder under a free name reserves a unique temporary name that no
// other program is using; the engine writes there until the download has arrived whole.
void Download::Place() {
  facts_.directory = DownloadDirectory();
  if (g_mkdir_with_parents(facts_.directory.c_str(), 0755) != 0) {
    End(Measured(DownloadEndKind::FolderNotMade), true);
    return;
  }
  facts_.planned_name = FreeNameIn(facts_.directory, facts_.name);
  if (facts_.planned_name.empty()) {
    End(Measured(DownloadEndKind::NoFreeName), true);
    return;
  }
  GCharOwned temp_template(
      g_build_filename(facts_.directory.c_str(), (facts_.planned_name + ".XXXXXX.part").c_str(), nullptr));
  const int fd = g_mkstemp_full(temp_template.get(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    End(Measured(DownloadEndKind::NoFileMade), true);
    return;
  }
  close(fd);
  temp_path_ = temp_template.get();
  phase_ = Phase::Running;

  GCharOwned uri(g_filename_to_uri(temp_path_.c_str(), nullptr, nullptr));
  webkit_download_set_allow_overwrite(engine_.get(), TRUE);  // only over our own placeholder
  webkit_download_set_destination(engine_.get(), uri.get());
  Tell([&](DownloadSubscriber& subscriber) { subscriber.Started(facts_); });
}

void Download::OnReceivedData(WebKitDownload* engine, guint64, Download* self) {
  if (self->phase_ != Phase::Running) return;
  const std::uint64_t received = webkit_download_get_received_data_length(engine);
  const std::uint64_t total = ExpectedLength(engine);
  self->Tell([&](DownloadSubscriber& subscriber) { subscriber.Progressed(self->facts_, received, total); });
}

void Download::OnFailed(WebKitDownload* engine, GError* error, Download* self) {
  if (self->ended()) return;
  const std::shared_ptr<Download> alive = self->shared_from_this();
  self->RemovePartialFiles();
  DownloadEnd end = self->Measured(KindOfFailure(error, engine));
  end.error = error != nullptr && error->message != nullptr ? error->message : "";
  self->End(std::move(end));
}

// "finished" also follows "failed"; only a download that has not failed, and that has arrived
// whole as far as can be told, is moved into place under its name.
void Download::OnFinished(WebKitDownload*, Download* self) {
  if (self->ended()) return;
  const std::shared_ptr<Download> alive = self->shared_from_this();
  self->Finish();
}

void Download::Finish() {
  if (temp_path_.empty()) {
    End(Measured(DownloadEndKind::Unplaced));
    return;
  }
  const Arrival arrival = ArrivalOf(engine_.get());
  if (arrival == Arrival::Unconfirmed && may_offer_choice_ && may_offer_choice_()) {
    // As far as anyone can tell it has arrived: it stays under its temporary name, not
    // announced as done, until the user keeps it or lets it go.
    DownloadEnd end = Measured(DownloadEndKind::Unconfirmed);
    end.offered = true;
    End(std::move(end));
    return;
  }
  if (arrival != Arrival::Whole) {
    RemovePartialFiles();
    End(Measured(KindOfArrival(arrival)));
    return;
  }
  const std::string path = MoveIntoPlaceWithoutReplacing(temp_path_, facts_.directory, facts_.name);
  if (path.empty()) {
    RemovePartialFiles();
    End(Measured(DownloadEndKind::NotMoved));
    return;
  }
  temp_path_.clear();
  DownloadEnd end = Measured(DownloadEndKind::Saved);
  end.path = path;
  End(std::move(end));
}

void Download::Stop() {
  if (phase_ == Phase::Running) Cancel();
}

void Download::EndWithTheProgram() {
  if (ended()) return;
  if (phase_ == Phase::Announced) {
    // Not named yet, so nothing of it is on disk: it only stops.
    End(Measured(DownloadEndKind::Unplaced), true);
    return;
  }
  const DownloadEnd end = Measured(DownloadEndKind::ProgramEnded);
  RemovePartialFiles();
  End(end, true);
}

void Download::Keep() {
  if (temp_path_.empty()) return;
  const std::string path = MoveIntoPlaceWithoutReplacing(temp_path_, facts_.directory, facts_.name);
  if (!path.empty()) temp_path_.clear();
  Tell([&](DownloadSubscriber& subscriber) { subscriber.Kept(facts_, path); });
}

void Download::Discard() {
  if (!ended() || temp_path_.empty()) return;
  g_unlink(temp_path_.c_str());
  temp_path_.clear();
}

std::function<void()> Download::Retry() const {
  if (facts_.address.empty()) return nullptr;
  return [origin = origin_, fallback = main_view_, address = facts_.address] {
    WebKitWebView* view = origin ? origin.get() : fallback.get();
    if (view == nullptr) return;
    // The user's click on 重试 is the permission.
    AllowADownloadFrom(view, address);
    // The engine keeps the download while it runs.
    GObjectRef<WebKitDownload>::Adopt(webkit_web_view_download_uri(view, address.c_str()));
  };
}

void Download::End(DownloadEnd end, bool cancel) {
  const std::shared_ptr<Download> alive = shared_from_this();
  phase_ = Phase::Ended;
  Tell([&](DownloadSubscriber& subscriber) { subscriber.Ended(facts_, end); });
  // After the end is told: the failure the engine reports for it then finds it ended already.
  if (cancel) Cancel();
}

DownloadEnd Download::Measured(DownloadEndKind kind) const {
  DownloadEnd end;
  end.kind = kind;
  end.received = webkit_download_get_received_data_length(engine_.get());
  WebKitURIResponse* response = ResponseOf(engine_.get());
  end.announced = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  end.status = StatusOf(engine_.get());
  end.milliseconds = std::llround(webkit_download_get_elapsed_time(engine_.get()) * 1000.0);
  return end;
}

// The engine writes beside the destination first and moves its file there at the end; both
// are ours to remove when the download does not finish.
void Download::RemovePartialFiles() {
  if (temp_path_.empty()) return;
  g_unlink(temp_path_.c_str());
  g_unlink((temp_path_ + ".wkdownload").c_str());
  temp_path_.clear();
}

}  // namespace tavrel
