#include <gtest/gtest.h>

#include <string>

#include "actions/button_actions.h"
#include "actions/web_address.h"

namespace tavrel {
namespace {

struct AddressCase {
  const char* text;
  bool goes_to_browser;
};

// text                                                       to the browser
// clang-format off
const AddressCase kAddressCases[] = {
    {"http://site.test/page.html",                              true},
    {"https://site.test/",                                      true},
    {"HTTP://SITE.TEST/",                                       true},
    {"HtTpS://site.test/",                                      true},
    {"   \t http://site.test/ with a leading space",            true},
    {"\x01\x1f" "https://site.test/",                           true},
    {"ht\ntp://site.test/",                                     true},   // the engine drops line breaks
    {"http:site.test",                                          true},
    {"http://site.test/\r\n",                                   true},
    {"javascript:void(new Image().src='/pwned?'+document.cookie)", false},
    {"  JavaScript:alert(1)",                                   false},
    {"java\tscript:alert(1)",                                   false},
    {"java\nscript:alert(1)",                                   false},
    {"vbscript:msgbox(1)",                                      false},
    {"data:text/html,<script>alert(1)</script>",                false},
    {"file:///etc/passwd",                                      false},
    {"\\\\host\\share\\page.html",                              false},
    {"C:\\Windows\\win.ini",                                    false},
    {"about:blank",                                             false},
    {"ftp://site.test/",                                        false},
    {"httpx://site.test/",                                      false},
    {"https1://site.test/",                                     false},
    {"site.test/page.html",                                     false},  // no scheme
    {"//site.test/page.html",                                   false},
    {"   ",                                                     false},
    {"\xef\xbb\xbfhttp://site.test/",                           false},  // a byte-order mark is not space
    {"\xb5\xe7\xd3\xb0:x",                                      false},  // GBK letters before a colon
};
// clang-format on

TEST(IsWebAddressForBrowser, TakesOnlyHttpAndHttpsAsTheEngineReadsThem) {
  for (const AddressCase& c : kAddressCases) {
    EXPECT_EQ(IsWebAddressForBrowser(c.text), c.goes_to_browser) << c.text;
  }
}

// A window that only records what the browser was given.
class BrowserRecorder : public WindowOperations {
 public:
  void SetWindowTitle(std::string_view) override {}
  void SetButtonCaption(ControlId, std::string_view) override {}
  void SetLabelText(ControlId, std::string_view) override {}
  void SetBrowserUrl(std::string_view address) override { addresses.emplace_back(address); }
  std::vector<std::string> addresses;
};

TEST(FinishButtonAction, SiteButtonsHandTheBrowserOnlyWebAddressesAndTheEmptyText) {
  const SiteAddresses sites{"http://site.test", "http://second.test", "http://forum.test/"};
  for (const AddressCase& c : kAddressCases) {
    BrowserRecorder window;
    std::vector<std::string> opened;
    SiteServices services{[](std::string_view) { return std::string(); },
                          [&](std::string_view address) { opened.emplace_back(address); }};
    FinishButtonAction(ControlId::Button1, c.text, window, sites, services);
    EXPECT_EQ(window.addresses.size(), c.goes_to_browser ? 1U : 0U) << c.text;
    EXPECT_TRUE(opened.empty());
  }
  BrowserRecorder window;
  SiteServices empty{[](std::string_view) { return std::string(); }, [](std::string_view) {}};
  FinishButtonAction(ControlId::Button5, "", window, sites, empty);
  EXPECT_EQ(window.addresses, std::vector<std::string>{""});
}

}  // namespace
}  // namespace tavrel
