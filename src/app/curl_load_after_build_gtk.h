#pragma once

#include <functional>
#include <string>

#include "actions/site_session.h"
#include "remote/curl_library_curl.h"

namespace tavrel {

// The window as the session's front end, holding back the first load of libcurl until the
// window's build has asked the engine for the home page: the start-up reads begin before the
// build, and the load would otherwise take the dynamic loader from it (remote/curl_library_curl.h).
class CurlLoadAfterBuild final : public SessionFrontEnd {
 public:
  explicit CurlLoadAfterBuild(SessionFrontEnd& window) : window_(window) {}

  bool Build(std::string* error) override {
    const bool built = window_.Build(error);
    hold_.Release();
    return built;
  }
  WindowOperations& Window() override { return window_.Window(); }
  bool PumpWhileReading(const std::function<bool()>& ended) override { return window_.PumpWhileReading(ended); }
  std::function<void()> WakeUpCall() override { return window_.WakeUpCall(); }
  void Show() override { window_.Show(); }
  void ReleaseHeldInput() override { window_.ReleaseHeldInput(); }
  int RunUntilClosed() override { return window_.RunUntilClosed(); }
  int ShowStartupFailure() override { return window_.ShowStartupFailure(); }

 private:
  SessionFrontEnd& window_;
  CurlLoadHold hold_;
};

}  // namespace tavrel
