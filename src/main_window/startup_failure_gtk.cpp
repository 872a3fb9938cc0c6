#include "main_window/startup_failure_gtk.h"

#include <gtk/gtk.h>

namespace tavrel {

int ShowStartupFailureBox() {
  // "加载启动窗口失败。" — loading the start-up window failed.
  static constexpr char kMessage[] =
      "\xe5\x8a\xa0\xe8\xbd\xbd\xe5\x90\xaf\xe5\x8a\xa8\xe7\xaa\x97\xe5\x8f\xa3\xe5\xa4\xb1\xe8\xb4\xa5\xe3\x80\x82";
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", kMessage);
  gtk_window_set_title(GTK_WINDOW(box), "Tavrel");
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return kStartupFailureStatus;
}

}  // namespace tavrel
