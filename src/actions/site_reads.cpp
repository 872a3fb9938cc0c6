#include "actions/site_reads.h"

#include <exception>
#include <thread>
#include <utility>

namespace tavrel {

std::shared_ptr<SiteReads> SiteReads::Start(Fetch fetch, std::vector<std::string> addresses,
                                            std::function<void()> ended_one) {
  auto reads = std::make_shared<SiteReads>(addresses.size());
  auto run = [reads, fetch = std::move(fetch), addresses = std::move(addresses),
              ended_one = std::move(ended_one)] {
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      std::string text;
      try {
        text = fetch(addresses[i]);
      } catch (const std::exception&) {
        text.clear();  // a read that could not even be made is a failed read: the empty text
      }
      reads->Finish(i, std::move(text));
      if (ended_one) ended_one();
    }
  };
  try {
    std::thread(run).detach();
  } catch (const std::exception&) {
    // No thread to be had: the reads block the caller instead, which is slower but the same.
    run();
  }
  return reads;
}

void SiteReads::Finish(std::size_t index, std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_[index] = std::move(text);
  ++ended_;
}

bool SiteReads::Ended(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < texts_.size() && texts_[index].has_value();
}

bool SiteReads::AllEnded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_ == texts_.size();
}

std::string SiteReads::Take(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= texts_.size() || !texts_[index]) return {};
  std::string text = std::move(*texts_[index]);
  texts_[index] = std::string();
  return text;
}

}  // namespace tavrel
