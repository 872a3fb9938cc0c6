#include "engine/pages/navigation_queue_gtk.h"

#include <chrono>
#include <utility>

#include "engine/core/engine_schemes_gtk.h"

namespace tavrel {
namespace {

// How long an address waits at most for the engine to take up the one before it.
constexpr std::chrono::milliseconds kTakeUpLimit{5000};

}  // namespace

NavigationQueue::~NavigationQueue() { StopTimer(); }

void NavigationQueue::Navigate(std::string uri) {
  if (closed_) return;
  if (navigation_pending_) {
    waiting_uri_ = std::move(uri);
    return;
  }
  StartLoad(uri);
}

void NavigationQueue::StartLoad(const std::string& uri) {
  // Addresses of other schemes end in the engine behaviours' policy, without any load event,
  // so nothing waits for them.
  navigation_pending_ = ClassifyAddress(uri) == SchemeKind::Engine;
  if (navigation_pending_) ExpectReport();
  webkit_web_view_load_uri(view_, uri.c_str());
}

void NavigationQueue::ExpectReport() {
  // Should the engine never report on the navigation, the next address still goes after a
  // while, as it would have without waiting.
  if (!overdue_source_.Pending()) {
    overdue_source_ = SourceOwner::Timeout("the navigation's report overdue", kTakeUpLimit, OnTakeUpOverdue, this);
  }
}

void NavigationQueue::StopTimer() { overdue_source_.Cancel(); }

bool NavigationQueue::TakeUp() {
  navigation_pending_ = false;
  StopTimer();
  if (!waiting_uri_ || closed_) return false;
  const std::string uri = std::move(*waiting_uri_);
  waiting_uri_.reset();
  StartLoad(uri);
  return navigation_pending_;
}

void NavigationQueue::LoadReported() {
  own_load_starting_ = false;
  newer_load_started_ = TakeUp();
}

void NavigationQueue::PageProcessGone() {
  if (!std::exchange(own_load_starting_, false)) newer_load_started_ = TakeUp();
}

bool NavigationQueue::MayStartOwnLoad() {
  if (closed_ || std::exchange(newer_load_started_, false)) return false;
  // The program's load is the one the engine takes up next; the user's next address waits for it.
  own_load_starting_ = true;
  navigation_pending_ = true;
  ExpectReport();
  return true;
}

void NavigationQueue::Close() {
  closed_ = true;
  StopTimer();
  waiting_uri_.reset();
  navigation_pending_ = false;
  own_load_starting_ = false;
  newer_load_started_ = false;
}

void NavigationQueue::OnTakeUpOverdue(NavigationQueue* queue) { queue->TakeUp(); }

}  // namespace tavrel
