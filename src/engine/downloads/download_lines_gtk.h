#pragma once

// The operators' lines about downloads (base/diagnostics.h, on with TAVREL_DEBUG): one when a
// download starts (or waits for the user's answer), one when it ends, each naming its address
// (its password hidden), so an operator can tell why a user's download did not arrive.
// "download http://site/film.mp4: arrived whole, 2097152 bytes in 512 ms, saved as "film.mp4"".

#include <webkit2/webkit2.h>

#include <string>

#include "engine/downloads/download_arrival_gtk.h"

namespace tavrel {

// Where `download` came from, as its request names it ("" for none).
std::string DownloadAddressOf(WebKitDownload* download);

// It starts, to be saved as `name` in `directory`.
void WriteDownloadStartLine(const std::string& address, const std::string& name, const std::string& directory);
// The page started it on its own: it waits for the user's answer.
void WriteDownloadQuestionLine(const std::string& address, const std::string& name);

// It was stopped before anything was written: the page had started one on its own already.
void WriteDownloadDroppedLine(const std::string& address);

// A compressed download the user chose to keep anyway: now at `path` ("" when it could not be
// moved there).
void WriteDownloadKeptLine(const std::string& address, const std::string& path);

// The end lines. Each download writes at most one (DownloadEndLine keeps count).
class DownloadEndLine {
 public:
  // It arrived whole and is saved at `path`.
  void Saved(WebKitDownload* download, const std::string& address, const std::string& path);
  // It ended cut or refused (`arrival`) and nothing of it is kept.
  void NotWhole(WebKitDownload* download, const std::string& address, Arrival arrival);
  // It arrived compressed, so nothing tells whether whole; `offered`: it waits under a
  // temporary name for the user's choice, else it is gone.
  void Unconfirmed(WebKitDownload* download, const std::string& address, bool offered);
  // The engine ended it with `error`: the user's 停止, the network, the disk.
  void Failed(WebKitDownload* download, const std::string& address, const GError* error);
  // It ended for a reason of the program's own (`why`, in the operators' words), and nothing
  // of it is kept.
  void Ended(WebKitDownload* download, const std::string& address, const std::string& why);

 private:
  void Write(const std::string& address, const std::string& what);
  bool written_ = false;
};

}  // namespace tavrel
