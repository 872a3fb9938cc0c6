#pragma once

// The main window's client area: a container that gives every child exactly the rectangle it
// was put at, negative coordinates included, whatever the child would like to have, and clips
// whatever lies outside its own size. Children are kept in stacking order, topmost first, and
// drawn bottom first so the topmost comes out on top. Nothing here grows with a child's text.

#include <gtk/gtk.h>

#include <vector>

G_BEGIN_DECLS

#define TAVREL_TYPE_LAYOUT_AREA (tavrel_layout_area_get_type())
G_DECLARE_FINAL_TYPE(TavrelLayoutArea, tavrel_layout_area, TAVREL, LAYOUT_AREA, GtkContainer)

// An area of the given size (its size request).
GtkWidget* tavrel_layout_area_new(int width, int height);
void tavrel_layout_area_set_size(TavrelLayoutArea* area, int width, int height);

// Adds `child` at `rect`, below every child already there.
void tavrel_layout_area_put(TavrelLayoutArea* area, GtkWidget* child, const GdkRectangle* rect);
// Gives a child of the area a new rectangle.
void tavrel_layout_area_move(TavrelLayoutArea* area, GtkWidget* child, const GdkRectangle* rect);

G_END_DECLS

namespace tavrel {

// Puts the children into this stacking order (topmost first); children not named keep their
// relative order below those named.
void RestackLayoutArea(TavrelLayoutArea* area, const std::vector<GtkWidget*>& topmost_first);
// The children in stacking order, topmost first.
std::vector<GtkWidget*> LayoutAreaChildren(TavrelLayoutArea* area);
// The rectangle a child was put at, or nothing when it is not a child.
bool LayoutAreaChildRect(TavrelLayoutArea* area, GtkWidget* child, GdkRectangle* rect);

}  // namespace tavrel
