#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "actions/button_actions.h"
#include "actions/open_in_system_browser.h"
#include "actions/populate_window.h"
#include "remote/catalogue.h"

namespace tavrel {
namespace {

// Records, in order, every call the actions make on the window and on the outside world, so a
// test can compare the whole sequence at once.
class Recorder : public WindowOperations {
 public:
  void SetWindowTitle(std::string_view text) override { Add("title", text); }
  void SetButtonCaption(std::string_view button, std::string_view text) override {
    Add("caption " + std::string(button), text);
  }
  void SetLabelText(std::string_view label, std::string_view text) override { Add("label " + std::string(label), text); }
  void SetBrowserUrl(std::string_view address) override { Add("browse", address); }

  SiteServices Services() {
    return SiteServices{
        [this](std::string_view address) {
          Add("fetch", address);
          auto it = texts.find(std::string(address));
          return it == texts.end() ? std::string() : it->second;
        },
        [this](std::string_view address) { Add("open", address); },
    };
  }

  void Add(std::string what, std::string_view text) { calls.push_back(what + ": " + std::string(text)); }

  std::map<std::string, std::string> texts;
  std::vector<std::string> calls;
};

const SiteAddresses kSites{"http://site.test", "http://second.test", "http://forum.test/"};

TEST(PopulateWindowFromSite, ReadsSevenFilesInOrderApplyingEachAtOnce) {
  Recorder window;
  window.texts["http://site.test/eyy/biaoti.txt"] = "Title\r\n";
  window.texts["http://site.test/eyy/33.txt"] = "<html>404</html>";
  window.texts["http://site.test/eyy/gonggao.txt"] = "Notice";
  PopulateWindowFromSite(window, kSites, window.Services());
  EXPECT_EQ(window.calls, (std::vector<std::string>{
                              "fetch: http://site.test/eyy/biaoti.txt", "title: Title\r\n",
                              "fetch: http://site.test/eyy/11.txt", "caption 按钮1: ",
                              "fetch: http://site.test/eyy/22.txt", "caption 按钮2: ",
                              "fetch: http://site.test/eyy/33.txt", "caption 按钮3: <html>404</html>",
                              "fetch: http://site.test/eyy/44.txt", "caption 按钮4: ",
                              "fetch: http://site.test/eyy/55.txt", "caption 按钮5: ",
                              "fetch: http://site.test/eyy/gonggao.txt", "label 标签3: Notice",
                          }));
}

struct ActionCase {
  const char* button;
  std::vector<std::string> calls;
};

TEST(ButtonActions, EachButtonDoesItsJob) {
  const ActionCase cases[] = {
      {"按钮1", {"fetch: http://site.test/eyy/wangzhi1.txt", "browse: http://site.test/one.html\r\n"}},
      {"按钮2", {"fetch: http://site.test/eyy/wangzhi2.txt", "browse: "}},
      {"按钮3", {"fetch: http://site.test/eyy/wangzhi3.txt", "browse: "}},
      {"按钮4", {"fetch: http://site.test/eyy/wangzhi4.txt", "browse: "}},
      {"按钮5", {"fetch: http://site.test/eyy/wangzhi5.txt", "browse: HTTPS://five.test/"}},
      {"按钮6", {"fetch: http://site.test/wangzhi.txt", "open: http://more.test/"}},
      {"按钮7", {"open: http://forum.test/"}},
      {"按钮8", {"browse: http://second.test/mima.html"}},
      {"标签1", {}},
      {"", {}},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.button);
    Recorder window;
    window.texts["http://site.test/eyy/wangzhi1.txt"] = "http://site.test/one.html\r\n";
    window.texts["http://site.test/eyy/wangzhi5.txt"] = "HTTPS://five.test/";
    window.texts["http://site.test/wangzhi.txt"] = "http://more.test/";
    RunButtonAction(c.button, window, kSites, window.Services());
    EXPECT_EQ(window.calls, c.calls);
  }
}

TEST(ButtonActions, EveryClickReadsAnew) {
  Recorder window;
  window.texts["http://site.test/eyy/wangzhi2.txt"] = "http://a.test/";
  RunButtonAction("按钮2", window, kSites, window.Services());
  window.texts["http://site.test/eyy/wangzhi2.txt"] = "http://b.test/";
  RunButtonAction("按钮2", window, kSites, window.Services());
  EXPECT_EQ(window.calls, (std::vector<std::string>{"fetch: http://site.test/eyy/wangzhi2.txt", "browse: http://a.test/",
                                                    "fetch: http://site.test/eyy/wangzhi2.txt", "browse: http://b.test/"}));
}

TEST(Catalogue, ThirteenFilesAndTheirAddresses) {
  auto files = ConfigFileCatalogue();
  ASSERT_EQ(files.size(), 13u);
  EXPECT_STREQ(files[0].path, "/eyy/biaoti.txt");
  EXPECT_STREQ(files[6].path, "/eyy/gonggao.txt");
  EXPECT_STREQ(files[12].path, "/wangzhi.txt");
  for (const ConfigFile& file : files) {
    SCOPED_TRACE(file.path);
    EXPECT_EQ(FindConfigFile(file.path), &file);
    if (file.role == ConfigFileRole::ExternalPage) {
      EXPECT_EQ(std::string(file.path).rfind("/eyy/", 0), std::string::npos);
    } else {
      EXPECT_EQ(std::string(file.path).rfind("/eyy/", 0), 0u);
    }
  }
  EXPECT_EQ(ConfigFileAddress(kSites, "/eyy/33.txt"), "http://site.test/eyy/33.txt");
  EXPECT_EQ(SecondSitePageAddress(kSites), "http://second.test/mima.html");
  EXPECT_EQ(FindConfigFile("/eyy/wangzhi.txt"), nullptr);
}

TEST(OpenInSystemBrowser, SchemeTest) {
  struct Case {
    std::string address;
    bool opens;
  };
  const Case cases[] = {
      {"http://x/", true},
      {"https://x/", true},
      {"HTTP://X/", true},
      {"HtTpS://x", true},
      {"http://x/\r\n", true},
      {"http://", true},
      {"", false},
      {" http://x", false},
      {"\xEF\xBB\xBFhttp://x", false},
      {"file:///etc/passwd", false},
      {"ftp://x", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"httpx://x", false},
      {"http:/x", false},
      {std::string("http\0://x", 9), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PassesSchemeTest(c.address), c.opens) << c.address;
  }
}

}  // namespace
}  // namespace tavrel
