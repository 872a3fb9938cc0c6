/*
 * Writes the diagnostic lines that tell operators how downloads went. DownloadLines hears a
 * download's events and, when diagnostics are on, words each one and hands it to Write, which puts
 * the redacted address in front. The wording of an end is chosen by its kind in EndLine. File
 * names, folders and engine errors pass through QuoteForDiagnostics before they join a line, and
 * no state is kept between events.
 */
#include "engine/downloads/download_lines_gtk.h"

#include <optional>

#include "base/diagnostics.h"

namespace tavrel {
namespace {

// Does not ask whether diagnostics are on: each handler checks that first, which also spares
// building the text for nothing.
void Write(const DownloadFacts& facts, const std::string& what) {
  WriteDiagnosticLine("download " + RedactAddress(facts.address) + ": " + what);
}

// "524288 of 1048576 announced bytes arrived in 300 ms", or without the announced length.
std::string Arrived(const DownloadEnd& end) {
  std::string text = std::to_string(end.received);
  // Zero stands for a length that is not known, as when there was no response; the text is then
  // "524288 bytes arrived in 300 ms".
  if (end.announced > 0) text += " of " + std::to_string(end.announced) + " announced";
  return text + " bytes arrived in " + std::to_string(end.milliseconds) + " ms";
}

// The end line, after the address; nothing for an end that writes none.
std::optional<std::string> EndLine(const DownloadFacts& facts, const DownloadEnd& end) {
  const std::string error = QuoteForDiagnostics(end.error);
  const std::string folder = QuoteForDiagnostics(facts.directory);
  // Starts with a comma so that it can follow any wording directly: "cut, 524288 of 1048576
  // announced bytes arrived in 300 ms, nothing kept".
  const std::string nothing_kept = ", " + Arrived(end) + ", nothing kept";
  switch (end.kind) {
    case DownloadEndKind::Saved:
      return "arrived whole, " + std::to_string(end.received) + " bytes in " + std::to_string(end.milliseconds) +
             " ms, saved as " + QuoteForDiagnostics(end.path);
    case DownloadEndKind::Cut:
      return "cut" + nothing_kept;
    case DownloadEndKind::Refused:
      return "refused with status " + std::to_string(end.status) + ", nothing kept";
    // The only kind that may leave a temporary file behind: Download::Finish sets `offered` when
    // the user can still choose, and otherwise removes the file before it reports this end.
    case DownloadEndKind::Unconfirmed:
      return "compressed, " + Arrived(end) + " (after decompressing), not confirmed whole" +
             (end.offered ? ": kept under a temporary name until the user chooses" : ", nothing kept");
    case DownloadEndKind::NetworkFailed:
      return "failed (network: " + error + ")" + nothing_kept;
    case DownloadEndKind::DiskFailed:
      return "failed (the disk is full or the folder cannot be written: " + error + ")" + nothing_kept;
    case DownloadEndKind::Failed:
      return "failed (" + error + ")" + nothing_kept;
    case DownloadEndKind::StoppedByUser:
      return "stopped by the user" + nothing_kept;
    case DownloadEndKind::Declined:
      return "not saved: the user said no" + nothing_kept;
    case DownloadEndKind::FolderNotMade:
      return "not saved: the folder " + folder + " cannot be made" + nothing_kept;
    case DownloadEndKind::NoFreeName:
      return "not saved: too many files of that name in " + folder + nothing_kept;
    case DownloadEndKind::NoFileMade:
      return "not saved: no file can be made in " + folder + nothing_kept;
    case DownloadEndKind::NotMoved:
      return "arrived, but cannot be moved to its name" + nothing_kept;
    case DownloadEndKind::ProgramEnded:
      return "stopped as the program ends" + nothing_kept;
    case DownloadEndKind::Unplaced:
      return std::nullopt;  // nothing of it ever reached the disk, nor the user
  }
  // Reached only by a value outside the cases above. With no default case, a compiler that checks
  // enum switches can point out a kind added without its wording.
  return std::nullopt;
}

}  // namespace

// The result is a copy, so it stays valid after the request has gone. Download keeps it in its
// facts, where an empty address means that Retry has nothing to offer.
std::string DownloadAddressOf(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// A dropped download never becomes a Download and so has no subscribers; the manager calls this
// directly instead.
void WriteDownloadDroppedLine(const std::string& address) {
  if (!DiagnosticsEnabled()) return;
  WriteDiagnosticLine("download " + RedactAddress(address) +
                      ": dropped, the page had started one on its own already, nothing written");
}

void DownloadLines::Asked(const DownloadFacts& facts) {
  if (!DiagnosticsEnabled()) return;
  Write(facts, "the page started it on its own (" + QuoteForDiagnostics(facts.name) + "), the user is asked");
}

void DownloadLines::Started(const DownloadFacts& facts) {
  if (!DiagnosticsEnabled()) return;
  // The name is only planned: the final move works from facts.name again, so the end line may give
  // a different one.
  Write(facts, "starts, to be saved as " + QuoteForDiagnostics(facts.planned_name) + " in " +
                   QuoteForDiagnostics(facts.directory));
}

void DownloadLines::Ended(const DownloadFacts& facts, const DownloadEnd& end) {
  if (!DiagnosticsEnabled()) return;
  if (const std::optional<std::string> line = EndLine(facts, end)) Write(facts, *line);
}

// Comes after the end line, if at all. An empty path means the move failed; Download::Keep then
// holds on to the temporary file, so a further try can write another line.
void DownloadLines::Kept(const DownloadFacts& facts, const std::string& path) {
  if (!DiagnosticsEnabled()) return;
  Write(facts, "kept by the user, " + (path.empty() ? std::string("but it cannot be moved to its name")
                                                    : "saved as " + QuoteForDiagnostics(path)));
}

}  // namespace tavrel
