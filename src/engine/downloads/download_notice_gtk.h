#pragma once

// A small note over a window that says what became of a download. It never takes the keyboard
// focus, blocks nothing, and goes away by itself after a few seconds or when clicked.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>

namespace tavrel {

// The widget name of every notice, so tests and styling can find it among the toplevels.
inline constexpr char kDownloadNoticeName[] = "tavrel-download-notice";

// The widget name of a question about a download that the user did not ask for.
inline constexpr char kDownloadQuestionName[] = "tavrel-download-question";

// Shows `text` (UTF-8) near the top right of `over`. Returns the notice window, which destroys
// itself; callers do not keep it.
GtkWidget* ShowDownloadNotice(GtkWindow* over, const std::string& text);

// How long a question's buttons take no click after it has appeared, as browsers' permission
// prompts do.
inline constexpr std::chrono::milliseconds kQuestionGuard{500};

// The same kind of notice with the buttons "保存" and "不保存", in the corner of `over` farthest
// from the pointer; the buttons take clicks from kQuestionGuard after it is on screen. `answered` runs exactly once:
// true for "保存"; false for "不保存", after a minute without an answer, or when the notice goes
// with its window. Returns the question's window, which destroys itself.
GtkWidget* AskAboutDownload(GtkWindow* over, const std::string& text, std::function<void(bool save)> answered);

}  // namespace tavrel
