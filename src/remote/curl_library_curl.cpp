#include "remote/curl_library_curl.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

#include "base/diagnostics.h"

namespace tavrel {
namespace {

template <typename Function>
bool LookUp(void* handle, const char* name, Function& entry, std::string& failure) {
  // dlsym gives an object pointer; POSIX guarantees it converts to a function pointer.
  entry = reinterpret_cast<Function>(dlsym(handle, name));
  if (entry != nullptr) return true;
  failure = std::string("it has no ") + name;
  return false;
}

std::string VersionText(unsigned version) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u", (version >> 16) & 0xff, (version >> 8) & 0xff, version & 0xff);
  return text;
}

struct LoadHoldState {
  std::mutex mutex;
  std::condition_variable released;
  int holds = 0;
};

// Never destroyed: a read may wait on it while the process ends.
LoadHoldState& LoadHold() {
  static auto* state = new LoadHoldState;
  return *state;
}

// The holds taken on this thread: a load asked for here never waits for them.
thread_local int holds_on_this_thread = 0;

}  // namespace

void WaitWhileCurlLoadHeld() noexcept {
  if (holds_on_this_thread > 0) return;
  LoadHoldState& hold = LoadHold();
  try {
    std::unique_lock<std::mutex> lock(hold.mutex);
    hold.released.wait_for(lock, kLongestLoadHold, [&hold] { return hold.holds == 0; });
  } catch (...) {
    // A lock that cannot be taken holds nothing back.
  }
}

CurlLoadHold::CurlLoadHold() noexcept {
  LoadHoldState& hold = LoadHold();
  try {
    std::lock_guard<std::mutex> lock(hold.mutex);
    ++hold.holds;
    ++holds_on_this_thread;
    held_ = true;
  } catch (...) {
    // Not held: the load goes ahead whenever it is asked for.
  }
}

void CurlLoadHold::Release() noexcept {
  if (!std::exchange(held_, false)) return;
  LoadHoldState& hold = LoadHold();
  try {
    std::lock_guard<std::mutex> lock(hold.mutex);
    --hold.holds;
    --holds_on_this_thread;
  } catch (...) {
    return;  // only a broken lock fails here; a load then waits out its bound
  }
  hold.released.notify_all();
}

CurlLibrary::CurlLibrary(const char* file) noexcept {
  try {
    usable_ = Load(file);
  } catch (...) {
    usable_ = false;  // no room for the failure's text: the library is unusable all the same
  }
}

bool CurlLibrary::Load(const char* file) {
  // Local: nothing else in the process is to bind to this copy's symbols by accident. Its own
  // references are bound as it loads (Debian builds it BIND_NOW anyway), so a library that
  // lacks one of its own dependencies' symbols fails here and not in the middle of a read.
  handle_.reset(dlopen(file, RTLD_NOW | RTLD_LOCAL));
  if (!handle_) {
    const char* reason = dlerror();
    failure_ = reason ? reason : "it cannot be loaded";
    return false;
  }
  void* handle = handle_.get();

  CurlApi& api = api_;
  const bool complete =
      LookUp(handle, "curl_version_info", api.version_info, failure_) &&
      LookUp(handle, "curl_global_init", api.global_init, failure_) &&
      LookUp(handle, "curl_global_cleanup", api.global_cleanup, failure_) &&
      LookUp(handle, "curl_easy_init", api.easy_init, failure_) &&
      LookUp(handle, "curl_easy_cleanup", api.easy_cleanup, failure_) &&
      LookUp(handle, "curl_easy_setopt", api.easy_setopt, failure_) &&
      LookUp(handle, "curl_easy_getinfo", api.easy_getinfo, failure_) &&
      LookUp(handle, "curl_easy_pause", api.easy_pause, failure_) &&
      LookUp(handle, "curl_multi_init", api.multi_init, failure_) &&
      LookUp(handle, "curl_multi_cleanup", api.multi_cleanup, failure_) &&
      LookUp(handle, "curl_multi_add_handle", api.multi_add_handle, failure_) &&
      LookUp(handle, "curl_multi_remove_handle", api.multi_remove_handle, failure_) &&
      LookUp(handle, "curl_multi_perform", api.multi_perform, failure_) &&
      LookUp(handle, "curl_multi_info_read", api.multi_info_read, failure_) &&
      LookUp(handle, "curl_multi_poll", api.multi_poll, failure_) &&
      LookUp(handle, "curl_slist_append", api.slist_append, failure_) &&
      LookUp(handle, "curl_slist_free_all", api.slist_free_all, failure_) &&
      LookUp(handle, "curl_url", api.url, failure_) && LookUp(handle, "curl_url_cleanup", api.url_cleanup, failure_) &&
      LookUp(handle, "curl_url_set", api.url_set, failure_) && LookUp(handle, "curl_url_get", api.url_get, failure_) &&
      LookUp(handle, "curl_free", api.free, failure_);
  if (!complete) return false;
  const curl_version_info_data* info = api.version_info(CURLVERSION_NOW);
  if (info == nullptr) {
    failure_ = "it gives no version";
    return false;
  }
  if (info->version_num < kOldestUsableCurl) {
    failure_ = "it is version " + VersionText(info->version_num) + ", older than " + VersionText(kOldestUsableCurl);
    return false;
  }
  return true;
}

const CurlApi* SharedCurl() noexcept {
  // Never unloaded: a read walked away from may still be inside libcurl when the process ends.
  static const CurlLibrary* const library = [] {
    WaitWhileCurlLoadHeld();
    const auto* loaded = new (std::nothrow) CurlLibrary(kCurlLibraryName);
    if (loaded == nullptr || loaded->Api() == nullptr) {
      try {
        WriteOperatorLine(std::string(kCurlLibraryName) + " cannot be used, so the site's files are not read: " +
                          (loaded ? loaded->Failure() : std::string("no memory")));
      } catch (...) {
        // The line is lost; the reads fail all the same.
      }
    }
    return loaded;
  }();
  return library ? library->Api() : nullptr;
}

const CurlApi& LoadedCurl() noexcept { return *SharedCurl(); }

}  // namespace tavrel
