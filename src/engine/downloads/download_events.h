#pragma once

// What happens to one download, as the parts that follow it hear it: the window's strip and
// notices, the figures its line shows, the operators' lines and the list of downloads that
// run. A download (download_gtk.h) tells each of its subscribers the same facts in the same
// order; each does its own part with them, and none relies on another having heard first.

#include <cstdint>
#include <string>

namespace tavrel {

// Which download: where it came from and where it is meant to go.
struct DownloadFacts {
  std::string address;    // as its request names it
  std::string name;       // the cleaned name it is meant to get ("" before the server named it)
  std::string directory;  // the folder it goes to ("" before it has one)
  // The name it would get if it arrived now: `name`, numbered when the folder holds one of that
  // name already ("" before it has a folder).
  std::string planned_name;
};

enum class DownloadEndKind {
  Saved,          // arrived whole, now at `path`
  Cut,            // fewer (or more) bytes than the server announced; nothing kept
  Refused,        // the server answered with the error `status`; nothing kept
  Unconfirmed,    // sent compressed, so nothing tells whether whole; see `offered`
  NetworkFailed,  // the connection broke or was refused (`error`); nothing kept
  DiskFailed,     // the disk is full or the folder cannot be written (`error`); nothing kept
  Failed,         // another failure of the engine's (`error`); nothing kept
  StoppedByUser,  // the user's 停止; nothing kept
  Declined,       // the user said no to a download the page started on its own
  FolderNotMade,  // the Downloads folder cannot be made; nothing written
  NoFreeName,     // kMaxNumberedNames copies of the name are in the folder; nothing written
  NoFileMade,     // no file can be made in the folder; nothing written
  NotMoved,       // arrived, but cannot be moved to its name; nothing kept
  ProgramEnded,   // the program ends before it did; nothing kept
  Unplaced,       // the engine ended it before it had a place on disk; nothing written
};

// How a download ended, with what arrived of it.
struct DownloadEnd {
  DownloadEndKind kind = DownloadEndKind::Failed;
  std::uint64_t received = 0;   // bytes that arrived (after decompressing)
  std::uint64_t announced = 0;  // bytes the server announced, 0 for none
  unsigned status = 0;          // the server's status, 0 before an answer
  long long milliseconds = 0;   // since it started
  std::string error;            // the engine's own words, for a failure
  std::string path;             // where a saved file is
  // An unconfirmed file waits under its temporary name for the user's choice (Download::Keep
  // or Download::Discard); otherwise it is gone already.
  bool offered = false;
};

class DownloadSubscriber {
 public:
  virtual ~DownloadSubscriber() = default;
  // The page started it on its own: it waits for the user's answer (Download::Answer).
  virtual void Asked(const DownloadFacts&) {}
  // It runs, written under a temporary name in its folder.
  virtual void Started(const DownloadFacts&) {}
  // `received` bytes have arrived of `total` (0: not known).
  virtual void Progressed(const DownloadFacts&, std::uint64_t /*received*/, std::uint64_t /*total*/) {}
  // It ended, once and for good.
  virtual void Ended(const DownloadFacts&, const DownloadEnd&) {}
  // An offered unconfirmed file the user kept: now at `path` ("" when it cannot be moved there).
  virtual void Kept(const DownloadFacts&, const std::string& /*path*/) {}
};

}  // namespace tavrel
