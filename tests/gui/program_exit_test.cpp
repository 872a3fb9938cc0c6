// The real program entry in a child process, on an X server of its own: how it ends (close
// box, window menu, Alt+F4, Esc: status 0; no display: 255 with one line on stderr) and where
// it puts its window on a small screen.

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace tavrel::guitest {
namespace {

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The program aimed at `server` on `display`, and its window once it shows.
class ChildProgram {
 public:
  ChildProgram(const testsupport::SiteServer& server, const std::string& display)
      : display_(display),
        child_({SelfPath(), "--tavrel-run-program", server.BaseUrl(0), server.BaseUrl(1), server.BaseUrl(0) + "/"},
               {"DISPLAY=" + display}) {}

  // Polls the X server until the window is viewable.
  std::optional<unsigned long> WaitForWindow() {
    for (int i = 0; i < 1500; ++i) {
      std::vector<unsigned long> windows = ViewableNamedToplevels(display_);
      if (!windows.empty()) return windows.front();
      if (!child_.running()) return std::nullopt;
      usleep(10'000);
    }
    return std::nullopt;
  }
  int Xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess tool(command, {"DISPLAY=" + display_});
    return tool.Wait(std::chrono::seconds(20)).value_or(-1);
  }
  std::optional<int> Wait() { return child_.Wait(std::chrono::seconds(20)); }
  std::string Output() { return child_.Output(); }

 private:
  std::string display_;
  ChildProcess child_;
};

class ProgramExitTest : public ::testing::Test {
 protected:
  void SetUp() override { server_ = StartSite(); }
  std::unique_ptr<testsupport::SiteServer> server_;
};

TEST_F(ProgramExitTest, EachCloseRequestEndsWithStatusZero) {
  struct Case {
    const char* how;
    std::vector<std::vector<std::string>> steps;  // xdotool commands; WID is the window
  };
  // The close box sits at the right end of the caption bar (the window's top 30 pixels).
  // clang-format off
  const std::vector<Case> cases = {
      {"Esc", {{"windowfocus", "--sync", "WID"}, {"key", "Escape"}}},
      {"Alt+F4", {{"windowfocus", "--sync", "WID"}, {"key", "alt+F4"}}},
      {"close box", {{"mousemove", "--window", "WID", "700", "15"}, {"click", "1"}}},
      {"window menu", {{"mousemove", "--window", "WID", "300", "15"}, {"click", "3"}, {"sleep", "0.5"},
                       {"windowfocus", "--sync", "WID"}, {"key", "Up", "Return"}}},
  };
  // clang-format on
  for (const Case& test : cases) {
    ChildProgram program(*server_, GuiEnvironment::Get()->display());
    const std::optional<unsigned long> window = program.WaitForWindow();
    ASSERT_TRUE(window) << test.how << ": " << program.Output();
    for (std::vector<std::string> step : test.steps) {
      for (std::string& argument : step) {
        if (argument == "WID") argument = std::to_string(*window);
      }
      program.Xdotool(step);
    }
    EXPECT_EQ(program.Wait(), 0) << test.how << ": " << program.Output();
  }
}

TEST_F(ProgramExitTest, EachCloseRequestDuringA30SecondReadEndsAtOnceWithStatusZero) {
  testsupport::Answer slow = testsupport::Answer::Text(server_->BaseUrl(0) + "/");
  slow.delay = std::chrono::seconds(30);
  server_->SetAnswer("/eyy/wangzhi1.txt", slow);
  struct Case {
    const char* how;
    std::vector<std::vector<std::string>> steps;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"Esc", {{"windowfocus", "--sync", "WID"}, {"key", "Escape"}}},
      {"Alt+F4", {{"windowfocus", "--sync", "WID"}, {"key", "alt+F4"}}},
      {"close box", {{"mousemove", "--window", "WID", "700", "15"}, {"click", "1"}}},
      {"window menu", {{"mousemove", "--window", "WID", "300", "15"}, {"click", "3"}, {"sleep", "0.5"},
                       {"windowfocus", "--sync", "WID"}, {"key", "Up", "Return"}}},
  };
  // clang-format on
  for (const Case& test : cases) {
    SCOPED_TRACE(test.how);
    server_->ClearRequests();
    ChildProgram program(*server_, GuiEnvironment::Get()->display());
    const std::optional<unsigned long> window = program.WaitForWindow();
    ASSERT_TRUE(window) << program.Output();
    // The focus is on 按钮1 once the window shows: Space clicks it, and its read begins.
    program.Xdotool({"windowfocus", "--sync", std::to_string(*window)});
    program.Xdotool({"key", "space"});
    bool reading = false;
    for (int i = 0; i < 1000 && !reading; ++i) {
      for (const auto& request : server_->Requests()) reading = reading || request.target == "/eyy/wangzhi1.txt";
      if (!reading) usleep(10'000);
    }
    ASSERT_TRUE(reading) << "the click's read never began";
    const auto asked = std::chrono::steady_clock::now();
    for (std::vector<std::string> step : test.steps) {
      for (std::string& argument : step) {
        if (argument == "WID") argument = std::to_string(*window);
      }
      program.Xdotool(step);
    }
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(4)) << "the close waited for the read";
  }
}

TEST_F(ProgramExitTest, CentresOnA640By480ScreenWithTheCaptionBarPartlyAbove) {
  XvfbServer small(640, 480);
  ChildProgram program(*server_, small.display());
  const std::optional<unsigned long> window = program.WaitForWindow();
  ASSERT_TRUE(window) << program.Output();
  const XGeometry geometry = XGeometryOf(small.display(), *window);
  EXPECT_EQ(geometry.x, -37);
  EXPECT_EQ(geometry.y, -30);
  EXPECT_EQ(geometry.width, 715);
  EXPECT_EQ(geometry.height, 540);
  program.Xdotool({"windowfocus", "--sync", std::to_string(*window)});
  program.Xdotool({"key", "Escape"});
  EXPECT_EQ(program.Wait(), 0);
}

TEST_F(ProgramExitTest, WithoutADisplayStartUpFailsWithStatus255AndOneLine) {
  ChildProgram program(*server_, ":98765");
  EXPECT_EQ(program.Wait(), 255);
  const std::string output = program.Output();
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_EQ(server_->RequestCount(), 0U) << "nothing is read when no window can be built";
}

}  // namespace
}  // namespace tavrel::guitest
