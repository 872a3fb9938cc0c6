#include "main_window/layout_area_gtk.h"

#include <algorithm>

namespace {

struct Placed {
  GtkWidget* widget;
  GdkRectangle rect;
};

}  // namespace

struct _TavrelLayoutArea {
  GtkContainer parent_instance;
  int width;
  int height;
  // Topmost first. A plain vector in an object that GObject zero-fills: it is constructed in
  // init and destroyed in finalize.
  std::vector<Placed>* children;
};

// GObject's type macros cast in C style; that is theirs, not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(TavrelLayoutArea, tavrel_layout_area, GTK_TYPE_CONTAINER)
#pragma GCC diagnostic pop

namespace {

Placed* FindPlaced(TavrelLayoutArea* area, GtkWidget* widget) {
  for (Placed& placed : *area->children) {
    if (placed.widget == widget) return &placed;
  }
  return nullptr;
}

void LayoutAreaRealize(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  gtk_widget_set_realized(widget, TRUE);

  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.x = allocation.x;
  attributes.y = allocation.y;
  attributes.width = allocation.width;
  attributes.height = allocation.height;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.visual = gtk_widget_get_visual(widget);
  attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK;
  const int mask = GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL;
  // Our own window is what clips children that reach beyond the client area (the browser
  // starts left of and above it) instead of letting them draw over the caption bar.
  GdkWindow* window = gdk_window_new(gtk_widget_get_parent_window(widget), &attributes, mask);
  gtk_widget_set_window(widget, window);
  gtk_widget_register_window(widget, window);
}

void LayoutAreaSizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  auto* area = TAVREL_LAYOUT_AREA(widget);
  gtk_widget_set_allocation(widget, allocation);
  if (gtk_widget_get_realized(widget)) {
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y, allocation->width,
                           allocation->height);
  }
  for (Placed& placed : *area->children) {
    // GTK wants a size request before each allocation; the answer is not used.
    GtkRequisition ignored;
    gtk_widget_get_preferred_size(placed.widget, &ignored, nullptr);
    GtkAllocation child = placed.rect;
    gtk_widget_size_allocate(placed.widget, &child);
  }
}

void LayoutAreaPreferredWidth(GtkWidget* widget, int* minimum, int* natural) {
  *minimum = *natural = TAVREL_LAYOUT_AREA(widget)->width;
}

void LayoutAreaPreferredHeight(GtkWidget* widget, int* minimum, int* natural) {
  *minimum = *natural = TAVREL_LAYOUT_AREA(widget)->height;
}

gboolean LayoutAreaDraw(GtkWidget* widget, cairo_t* cr) {
  auto* area = TAVREL_LAYOUT_AREA(widget);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  gtk_render_background(style, cr, 0, 0, gtk_widget_get_allocated_width(widget),
                        gtk_widget_get_allocated_height(widget));
  // Bottom first, so that the topmost child is painted last.
  for (auto it = area->children->rbegin(); it != area->children->rend(); ++it) {
    gtk_container_propagate_draw(GTK_CONTAINER(widget), it->widget, cr);
  }
  return FALSE;
}

void LayoutAreaAdd(GtkContainer* container, GtkWidget* child) {
  GdkRectangle rect{0, 0, 0, 0};
  tavrel_layout_area_put(TAVREL_LAYOUT_AREA(container), child, &rect);
}

void LayoutAreaRemove(GtkContainer* container, GtkWidget* child) {
  auto* area = TAVREL_LAYOUT_AREA(container);
  auto it = std::find_if(area->children->begin(), area->children->end(),
                         [child](const Placed& placed) { return placed.widget == child; });
  if (it == area->children->end()) return;
  const bool was_visible = gtk_widget_get_visible(child);
  gtk_widget_unparent(child);
  area->children->erase(it);
  if (was_visible && gtk_widget_get_visible(GTK_WIDGET(container))) gtk_widget_queue_resize(GTK_WIDGET(container));
}

void LayoutAreaForall(GtkContainer* container, gboolean /*include_internals*/, GtkCallback callback, gpointer data) {
  auto* area = TAVREL_LAYOUT_AREA(container);
  // The callback may remove the child it is given (destruction does), so walk a copy.
  std::vector<GtkWidget*> widgets;
  widgets.reserve(area->children->size());
  for (const Placed& placed : *area->children) widgets.push_back(placed.widget);
  for (GtkWidget* widget : widgets) {
    if (FindPlaced(area, widget) != nullptr) callback(widget, data);
  }
}

GType LayoutAreaChildType(GtkContainer*) { return GTK_TYPE_WIDGET; }

void LayoutAreaFinalize(GObject* object) {
  delete TAVREL_LAYOUT_AREA(object)->children;
  G_OBJECT_CLASS(tavrel_layout_area_parent_class)->finalize(object);
}

}  // namespace

static void tavrel_layout_area_class_init(TavrelLayoutAreaClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = LayoutAreaFinalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->realize = LayoutAreaRealize;
  widget_class->size_allocate = LayoutAreaSizeAllocate;
  widget_class->get_preferred_width = LayoutAreaPreferredWidth;
  widget_class->get_preferred_height = LayoutAreaPreferredHeight;
  widget_class->draw = LayoutAreaDraw;
  GtkContainerClass* container_class = GTK_CONTAINER_CLASS(klass);
  container_class->add = LayoutAreaAdd;
  container_class->remove = LayoutAreaRemove;
  container_class->forall = LayoutAreaForall;
  container_class->child_type = LayoutAreaChildType;
  gtk_widget_class_set_css_name(widget_class, "tavrel-layout");
}

static void tavrel_layout_area_init(TavrelLayoutArea* area) {
  area->children = new std::vector<Placed>();
  gtk_widget_set_has_window(GTK_WIDGET(area), TRUE);
}

GtkWidget* tavrel_layout_area_new(int width, int height) {
  auto* area = TAVREL_LAYOUT_AREA(g_object_new(TAVREL_TYPE_LAYOUT_AREA, nullptr));
  tavrel_layout_area_set_size(area, width, height);
  return GTK_WIDGET(area);
}

void tavrel_layout_area_set_size(TavrelLayoutArea* area, int width, int height) {
  area->width = width;
  area->height = height;
  gtk_widget_queue_resize(GTK_WIDGET(area));
}

void tavrel_layout_area_put(TavrelLayoutArea* area, GtkWidget* child, const GdkRectangle* rect) {
  g_return_if_fail(gtk_widget_get_parent(child) == nullptr);
  area->children->push_back(Placed{child, *rect});
  gtk_widget_set_parent(child, GTK_WIDGET(area));
}

void tavrel_layout_area_move(TavrelLayoutArea* area, GtkWidget* child, const GdkRectangle* rect) {
  Placed* placed = FindPlaced(area, child);
  if (placed == nullptr) return;
  placed->rect = *rect;
  gtk_widget_queue_resize(GTK_WIDGET(area));
}

namespace tavrel {

void RestackLayoutArea(TavrelLayoutArea* area, const std::vector<GtkWidget*>& topmost_first) {
  std::vector<Placed> ordered;
  ordered.reserve(area->children->size());
  for (GtkWidget* widget : topmost_first) {
    if (Placed* placed = FindPlaced(area, widget)) ordered.push_back(*placed);
  }
  for (const Placed& placed : *area->children) {
    if (std::find(topmost_first.begin(), topmost_first.end(), placed.widget) == topmost_first.end()) {
      ordered.push_back(placed);
    }
  }
  *area->children = std::move(ordered);
  // Children with windows of their own (the web view) stack by their windows as well.
  for (auto it = area->children->rbegin(); it != area->children->rend(); ++it) {
    GdkWindow* window = gtk_widget_get_window(it->widget);
    if (gtk_widget_get_has_window(it->widget) && window != nullptr) gdk_window_raise(window);
  }
  gtk_widget_queue_draw(GTK_WIDGET(area));
}

std::vector<GtkWidget*> LayoutAreaChildren(TavrelLayoutArea* area) {
  std::vector<GtkWidget*> widgets;
  for (const Placed& placed : *area->children) widgets.push_back(placed.widget);
  return widgets;
}

bool LayoutAreaChildRect(TavrelLayoutArea* area, GtkWidget* child, GdkRectangle* rect) {
  Placed* placed = FindPlaced(area, child);
  if (placed == nullptr) return false;
  *rect = placed->rect;
  return true;
}

}  // namespace tavrel
