#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Reads of the site's files on a thread of their own, so that the UI thread's event loop keeps
// running while they take their time. The files are read one after another, in the order
// given, each request only after the previous one has ended: the wire sees what a blocking
// caller would have made it see.
//
// The thread owns a share of everything it touches (this object, the fetch function and what
// that holds), so a caller may walk away from a read that has not ended: nothing waits for it,
// and it frees nothing that the thread still uses. A process that ends while one runs must end
// without running its exit handlers (EndProcessNow), since the HTTP library's global state is
// not the thread's to keep.
class SiteReads {
 public:
  using Fetch = std::function<std::string(std::string_view address)>;

  // Starts the thread. `ended_one` runs on it after each read; it must be safe to call from any
  // thread at any time, even once its caller is gone (it should only wake the UI thread).
  static std::shared_ptr<SiteReads> Start(Fetch fetch, std::vector<std::string> addresses,
                                          std::function<void()> ended_one);

  std::size_t size() const { return texts_.size(); }
  // Whether the read of the address at `index` has ended.
  bool Ended(std::size_t index) const;
  bool AllEnded() const;
  // The text read from the address at `index` (empty on any failure); once per index.
  std::string Take(std::size_t index);

  explicit SiteReads(std::size_t count) : texts_(count) {}

 private:
  void Finish(std::size_t index, std::string text);

  mutable std::mutex mutex_;
  std::vector<std::optional<std::string>> texts_;
  std::size_t ended_ = 0;
};

}  // namespace tavrel
