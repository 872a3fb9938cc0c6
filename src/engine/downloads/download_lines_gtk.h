#pragma once

// The operators' lines about downloads (base/diagnostics.h, on with TAVREL_DEBUG): one when a
// download starts (or waits for the user's answer), one when it ends, each naming its address
// (its password hidden), so an operator can tell why a user's download did not arrive.
// "download http://site/film.mp4: arrived whole, 2097152 bytes in 512 ms, saved as "film.mp4"".

#include <webkit2/webkit2.h>

#include <string>

#include "engine/downloads/download_events.h"

namespace tavrel {

// Where `download` came from, as its request names it ("" for none).
std::string DownloadAddressOf(WebKitDownload* download);

// It was stopped before anything was written: the page had started one on its own already.
void WriteDownloadDroppedLine(const std::string& address);

// The lines of one download, from what it tells its subscribers. A download ends once, so each
// writes at most one end line.
class DownloadLines : public DownloadSubscriber {
 public:
  void Asked(const DownloadFacts& facts) override;
  void Started(const DownloadFacts& facts) override;
  void Ended(const DownloadFacts& facts, const DownloadEnd& end) override;
  void Kept(const DownloadFacts& facts, const std::string& path) override;
};

}  // namespace tavrel
