// Start-up without a GPU: GTK's GL switch must not outlive GTK's initialisation (programs the
// user opens from the window would inherit it) and must leave a user's own setting alone.

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "controls/software_gl_gtk.h"

namespace tavrel {
namespace {

class SavedToolkitGlVariable {
 public:
  SavedToolkitGlVariable() {
    if (const char* value = g_getenv("GDK_GL")) {
      saved_ = value;
      had_ = true;
    }
  }
  ~SavedToolkitGlVariable() {
    if (had_) {
      g_setenv("GDK_GL", saved_.c_str(), TRUE);
    } else {
      g_unsetenv("GDK_GL");
    }
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(SoftwareGl, ToolkitGlIsOffOnlyWhileTheSwitchLives) {
  SavedToolkitGlVariable saved;
  g_unsetenv("GDK_GL");
  {
    ToolkitWithoutGl without_gl;
    ASSERT_NE(g_getenv("GDK_GL"), nullptr);
    EXPECT_STREQ(g_getenv("GDK_GL"), "disable");
  }
  EXPECT_EQ(g_getenv("GDK_GL"), nullptr);
}

TEST(SoftwareGl, UsersOwnToolkitGlSettingStaysAsItWas) {
  SavedToolkitGlVariable saved;
  g_setenv("GDK_GL", "always", TRUE);
  {
    ToolkitWithoutGl without_gl;
    EXPECT_STREQ(g_getenv("GDK_GL"), "always");
  }
  EXPECT_STREQ(g_getenv("GDK_GL"), "always");
}

}  // namespace
}  // namespace tavrel
