#include "actions/site_reads.h"

#include <atomic>
#include <exception>
#include <list>
#include <thread>
#include <utility>

namespace tavrel {
namespace {

// The reads' threads stay joinable, and each start joins those whose reads have ended. Detached
// threads would do as well on paper, but with mingw-w64's winpthreads a thread started while a
// detached one is exiting can be left never running (under Wine, about 1 start in 40 right after
// another thread ended), and the read it was to make then never ends.
struct ReadThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

std::mutex& ReadThreadsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: a thread still reading when the process ends is neither joined nor ended.
std::list<ReadThread>& ReadThreads() {
  static auto* threads = new std::list<ReadThread>;
  return *threads;
}

void JoinEndedReadThreads(std::list<ReadThread>& threads) {
  for (auto it = threads.begin(); it != threads.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = threads.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

std::shared_ptr<SiteReads> SiteReads::Start(Fetch fetch, std::vector<std::string> addresses,
                                            std::function<void()> ended_one) {
  auto reads = std::make_shared<SiteReads>(addresses.size());
  auto run = [reads, fetch = std::move(fetch), addresses = std::move(addresses), ended_one = std::move(ended_one)] {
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
  bool started = false;
  try {
    std::lock_guard<std::mutex> lock(ReadThreadsMutex());
    std::list<ReadThread>& threads = ReadThreads();
    JoinEndedReadThreads(threads);
    ReadThread& entry = threads.emplace_back();
    try {
      entry.thread = std::thread([run, done = entry.done] {
        run();
        done->store(true);
      });
      started = true;
    } catch (const std::exception&) {
      threads.pop_back();
    }
  } catch (const std::exception&) {
    // No room to keep the thread: none was started.
  }
  // No thread to be had: the reads block the caller instead, which is slower but the same.
  if (!started) run();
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
