#pragma once

// libcurl, loaded by the first read instead of by the dynamic loader before main. The library
// and the dozen it brings (TLS, LDAP, SSH, RTMP...) cost some 8 to 10 ms of loading that the
// engine's window does not need; loaded on the reading thread they overlap the start of the
// engine's page process instead. Only the headers are used at build time: every entry point the
// HTTP client calls is looked up here, once, into one table.

#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <string>

#include "base/owned.h"

namespace tavrel {

// The entry points of libcurl that the HTTP client uses.
struct CurlApi {
  decltype(&curl_version_info) version_info;
  decltype(&curl_global_init) global_init;
  decltype(&curl_global_cleanup) global_cleanup;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_pause) easy_pause;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_free) free;
};

// The oldest libcurl with every option the client sets (CURLOPT_PROTOCOLS_STR came in 7.85.0).
inline constexpr unsigned kOldestUsableCurl = 0x075500;
// The library's name as the program asks the dynamic loader for it (the ABI of libcurl4).
inline constexpr char kCurlLibraryName[] = "libcurl.so.4";

// One loaded libcurl: Api() is null when the file could not be loaded, lacks an entry point or
// is older than kOldestUsableCurl, and Failure() then says which.
class CurlLibrary {
 public:
  // `file` is a name for the loader's search (kCurlLibraryName) or a path.
  explicit CurlLibrary(const char* file) noexcept;
  CurlLibrary(const CurlLibrary&) = delete;
  CurlLibrary& operator=(const CurlLibrary&) = delete;

  const CurlApi* Api() const { return usable_ ? &api_ : nullptr; }
  const std::string& Failure() const { return failure_; }

 private:
  bool Load(const char* file);

  Owned<void, dlclose> handle_;
  CurlApi api_{};
  bool usable_ = false;
  std::string failure_;
};

// The program's libcurl (kCurlLibraryName), loaded by the first call from any thread and kept
// for the rest of the process; null when it cannot be used, which the first call then tells the
// operator. Reads then fail as reads of an unreachable site do. While a CurlLoadHold is held,
// the first call waits for its release (see there).
const CurlApi* SharedCurl() noexcept;

// Holds back the first load of the program's libcurl while it lives or until Release(). Up to
// the engine's request for the home page, the dynamic loader is what the start-up waits on (the
// software GL driver, the engine's modules, every thread start): loading libcurl and its dozen
// libraries on the reading thread then delays the window's build by about what it saved before
// main. The program holds the load while its window is built, so that it overlaps the start of
// the engine's page process instead. A load asked for meanwhile on another thread waits, at most
// kLongestLoadHold; one asked for on a thread that holds it goes ahead (the reads run on the
// caller's thread when no thread can be started). Release() on the thread that took the hold.
class CurlLoadHold {
 public:
  CurlLoadHold() noexcept;
  ~CurlLoadHold() { Release(); }
  CurlLoadHold(const CurlLoadHold&) = delete;
  CurlLoadHold& operator=(const CurlLoadHold&) = delete;

  void Release() noexcept;

 private:
  bool held_ = false;
};

// However the start goes, the reads are never held longer than this.
inline constexpr std::chrono::milliseconds kLongestLoadHold{2000};

// Returns once no CurlLoadHold is held, at once on a thread that holds one, and after
// kLongestLoadHold at the latest. SharedCurl() waits here before its load.
void WaitWhileCurlLoadHeld() noexcept;

// The shared library's table, for code that runs only once SharedCurl() gave one (the owners
// below: a handle exists only if the library was loaded).
const CurlApi& LoadedCurl() noexcept;

// Owners of libcurl's handles, freed through the loaded table.
namespace curl_release {
inline void Easy(CURL* handle) noexcept { LoadedCurl().easy_cleanup(handle); }
inline void Multi(CURLM* handle) noexcept { LoadedCurl().multi_cleanup(handle); }
inline void HeaderList(curl_slist* list) noexcept { LoadedCurl().slist_free_all(list); }
inline void Url(CURLU* handle) noexcept { LoadedCurl().url_cleanup(handle); }
inline void String(char* text) noexcept { LoadedCurl().free(text); }
}  // namespace curl_release

using CurlEasyOwned = Owned<CURL, curl_release::Easy>;
using CurlMultiOwned = Owned<CURLM, curl_release::Multi>;
using CurlHeaderListOwned = Owned<curl_slist, curl_release::HeaderList>;
using CurlUrlOwned = Owned<CURLU, curl_release::Url>;
using CurlStringOwned = Owned<char, curl_release::String>;

}  // namespace tavrel
