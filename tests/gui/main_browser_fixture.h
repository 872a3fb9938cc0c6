#pragma once

// The real program's window against the loopback site, its browser's view at hand, for the
// tests of what the main browser shows when a page cannot be had.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "site_server.h"
#include "window_fixture.h"

namespace tavrel::guitest {

// The title of our error page (engine/pages/error_page_gtk.cpp).
inline constexpr char kErrorPageTitle[] = "无法打开网页";

class MainBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<testsupport::SiteServer> site_;
  std::unique_ptr<RunningWindow> running_;
  WebKitWebView* view_ = nullptr;  // the main browser's
};

}  // namespace tavrel::guitest
