#include "main_window_fixture.h"

namespace tavrel {

GtkWindow* MainWindowInspector::window() const { return window_->window(); }

GtkWidget* MainWindowInspector::header_bar() const { return window_->caption_ ? window_->caption_->widget() : nullptr; }

TavrelLayoutArea* MainWindowInspector::area() const { return window_->area_; }

GtkWidget* MainWindowInspector::ControlWidget(ControlId control) const { return window_->ControlWidget(control); }

ButtonGtk* MainWindowInspector::Button(ControlId button) const { return window_->Button(button); }

LabelGtk* MainWindowInspector::Label(ControlId label) const { return window_->Label(label); }

BrowserBoxGtk* MainWindowInspector::browser() const { return window_->browser_.get(); }

const std::string& MainWindowInspector::title() const { return window_->title_; }

std::string MainWindowInspector::ControlText(ControlId control) const { return window_->ControlText(control); }

FocusState MainWindowInspector::CurrentFocus() const { return window_->CurrentFocus(); }

std::optional<ControlId> MainWindowInspector::FocusedControl() const { return CurrentFocus().control; }

bool MainWindowInspector::fullscreen() const { return window_->fullscreen_.active(); }

bool MainWindowInspector::closed() const { return window_->closed_; }

std::size_t MainWindowInspector::held_input_count() const { return window_->input_.size(); }

}  // namespace tavrel
