#include "main_browser_fixture.h"

namespace tavrel::guitest {

void MainBrowserTest::SetUp() {
  site_ = StartSite();
  running_ = std::make_unique<RunningWindow>(AddressesOf(*site_));
  view_ = running_->window().browser()->view();
}

void MainBrowserTest::TearDown() {
  // The window goes before the site it reads from.
  running_.reset();
  site_.reset();
}

}  // namespace tavrel::guitest
