// OpenInSystemBrowser against a fake default browser: what it receives, byte for byte, and
// what never reaches it.

#include <filesystem>
#include <string>
#include <vector>

#include "actions/open_in_system_browser.h"
#include "engine_fixture.h"

namespace tavrel {
namespace {

using enginetest::FakeDesktop;

class SystemBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = FakeDesktop::Get();
    ASSERT_NE(desktop_, nullptr);
    desktop_->Clear();
  }
  FakeDesktop* desktop_ = nullptr;
};

TEST_F(SystemBrowserTest, HandsTheAddressOverUnchangedAsOneArgument) {
  const std::filesystem::path marker = desktop_->scratch() / "executed";
  const std::vector<std::string> addresses = {
      "http://127.0.0.1:18480/page.html\r\n",
      "HTTP://127.0.0.1/CAPITALS",
      "https://127.0.0.1/a b;c$(touch " + marker.string() + ")`touch " + marker.string() + "`&d=|e",
  };
  for (const std::string& address : addresses) {
    desktop_->Clear();
    OpenInSystemBrowser(address);
    ASSERT_TRUE(desktop_->WaitForCalls(1)) << address;
    const auto calls = desktop_->Calls();
    ASSERT_EQ(calls.size(), 1U) << address;
    EXPECT_EQ(calls[0], std::vector<std::string>{address});
  }
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a part of the address was run as a command";
}

TEST_F(SystemBrowserTest, OpensNothingForTextsThatAreNotWebAddresses) {
  const std::vector<std::string> refused = {
      "",
      " http://127.0.0.1/",
      "\xEF\xBB\xBFhttp://127.0.0.1/",
      "file:///etc/passwd",
      "/etc/passwd",
      "ftp://127.0.0.1/",
      "javascript:alert(1)",
      "mailto:someone@example.com",
      "xterm",
      "http:/127.0.0.1",
  };
  for (const std::string& text : refused) OpenInSystemBrowser(text);
  // The launches are asynchronous: a last, valid address shows when the refused ones would
  // have arrived.
  OpenInSystemBrowser("http://127.0.0.1/last");
  ASSERT_TRUE(desktop_->WaitForCalls(1));
  enginetest::PumpFor(std::chrono::milliseconds(300));
  const auto calls = desktop_->Calls();
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0], std::vector<std::string>{"http://127.0.0.1/last"});
}

TEST_F(SystemBrowserTest, EveryCallOpensAgain) {
  OpenInSystemBrowser("https://127.0.0.1/again");
  OpenInSystemBrowser("https://127.0.0.1/again");
  ASSERT_TRUE(desktop_->WaitForCalls(2));
  EXPECT_EQ(desktop_->Calls().size(), 2U);
}

}  // namespace
}  // namespace tavrel
