#pragma once

// The one way this program connects a GObject signal handler. g_signal_connect takes any
// function through a cast, so a handler of the wrong shape compiles and then reads its
// arguments from the wrong places; this program once crashed that way. Here each signal is
// described once, with the parameters its documentation gives, and Connect accepts only a
// handler of exactly that shape:
//
//   Return handler(Instance* instance, Args... args, Data* data)
//
// A wrong argument, a missing one, a wrong return type or a wrong instance type is a compile
// error. SignalShapeProblem compares a description with the signal the library registered.

#include <glib-object.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>

#include "gtk/gobject_ref_gtk.h"

namespace tavrel {

// The GType of a C instance type; specialised for every type a signal is described on.
template <typename Instance>
struct GTypeOf;
template <>
struct GTypeOf<GObject> {
  static GType Get() { return G_TYPE_OBJECT; }
};
template <>
struct GTypeOf<GtkWidget> {
  static GType Get() { return GTK_TYPE_WIDGET; }
};
template <>
struct GTypeOf<GtkWindow> {
  static GType Get() { return GTK_TYPE_WINDOW; }
};
template <>
struct GTypeOf<GtkButton> {
  static GType Get() { return GTK_TYPE_BUTTON; }
};
template <>
struct GTypeOf<GtkMenuItem> {
  static GType Get() { return GTK_TYPE_MENU_ITEM; }
};
template <>
struct GTypeOf<GtkDialog> {
  static GType Get() { return GTK_TYPE_DIALOG; }
};

template <typename Instance, typename Signature>
struct Signal;

// A signal of `Instance` (or of any type derived from it) named `name`, whose handlers take
// `Args...` between the instance and the user data and return `Return`.
template <typename Instance, typename Return, typename... Args>
struct Signal<Instance, Return(Args...)> {
  using InstanceType = Instance;
  template <typename Data>
  using Handler = Return (*)(Instance*, Args..., Data*);

  const char* name;  // with its detail where it has one ("notify::title")
};

namespace signal_detail {

template <typename... Params>
struct LastOf {
  using Type = void;
};
template <typename First, typename... Rest>
struct LastOf<First, Rest...> {
  using Type = std::tuple_element_t<sizeof...(Rest), std::tuple<First, Rest...>>;
};

template <typename Function>
struct HandlerTraits {
  static constexpr bool kIsFunctionPointer = false;
  static constexpr std::size_t kArity = 0;
  using Last = void;
};
template <typename Return, typename... Params>
struct HandlerTraits<Return (*)(Params...)> {
  static constexpr bool kIsFunctionPointer = true;
  static constexpr std::size_t kArity = sizeof...(Params);
  using Last = typename LastOf<Params...>::Type;
};

// Whether a C++ parameter or return type can carry a value of the registered GType.
template <typename T>
bool Carries(GType registered) {
  const GType fundamental = G_TYPE_FUNDAMENTAL(registered & ~G_SIGNAL_TYPE_STATIC_SCOPE);
  if constexpr (std::is_void_v<T>) {
    return fundamental == G_TYPE_NONE;
  } else if constexpr (std::is_pointer_v<T>) {
    return fundamental == G_TYPE_POINTER || fundamental == G_TYPE_OBJECT || fundamental == G_TYPE_BOXED ||
           fundamental == G_TYPE_PARAM || fundamental == G_TYPE_STRING || fundamental == G_TYPE_INTERFACE ||
           fundamental == G_TYPE_VARIANT;
  } else if constexpr (std::is_enum_v<T>) {
    return fundamental == G_TYPE_ENUM || fundamental == G_TYPE_FLAGS;
  } else if constexpr (std::is_same_v<T, gint>) {  // also gboolean
    return fundamental == G_TYPE_INT || fundamental == G_TYPE_BOOLEAN || fundamental == G_TYPE_ENUM;
  } else if constexpr (std::is_same_v<T, guint>) {
    return fundamental == G_TYPE_UINT || fundamental == G_TYPE_FLAGS;
  } else if constexpr (std::is_same_v<T, gint64>) {
    return fundamental == G_TYPE_INT64;
  } else if constexpr (std::is_same_v<T, guint64>) {
    return fundamental == G_TYPE_UINT64;
  } else if constexpr (std::is_same_v<T, gdouble>) {
    return fundamental == G_TYPE_DOUBLE;
  } else {
    return false;
  }
}

template <typename... Args, std::size_t... I>
std::string ParameterProblems(const GSignalQuery& query, std::index_sequence<I...>) {
  std::string problems;
  ((Carries<Args>(query.param_types[I]) ? void()
                                        : void(problems += " parameter " + std::to_string(I + 1) + " is " +
                                                           g_type_name(query.param_types[I] & ~G_SIGNAL_TYPE_STATIC_SCOPE) +
                                                           ";")),
   ...);
  return problems;
}

}  // namespace signal_detail

// Empty when `signal` matches the signal registered under its name for its instance type
// (which must be known to the type system already): the same number of parameters, each of a
// kind its C++ type can carry, and the same kind of return value. Else what differs.
template <typename Instance, typename Return, typename... Args>
std::string SignalShapeProblem(const Signal<Instance, Return(Args...)>& signal) {
  const GType type = GTypeOf<Instance>::Get();
  // Signals exist once their class has been initialised.
  gpointer klass = g_type_class_ref(type);
  guint id = 0;
  GQuark detail = 0;
  const bool found = g_signal_parse_name(signal.name, type, &id, &detail, FALSE);
  g_type_class_unref(klass);
  if (!found) {
    return std::string(g_type_name(type)) + " has no signal \"" + signal.name + "\"";
  }
  GSignalQuery query{};
  g_signal_query(id, &query);
  const std::string where = std::string(g_type_name(type)) + "::" + signal.name + ":";
  if (query.n_params != sizeof...(Args)) {
    return where + " it passes " + std::to_string(query.n_params) + " parameters, the description " +
           std::to_string(sizeof...(Args));
  }
  std::string problems = signal_detail::ParameterProblems<Args...>(query, std::index_sequence_for<Args...>{});
  if (!signal_detail::Carries<Return>(query.return_type)) {
    problems += std::string(" it returns ") + g_type_name(query.return_type & ~G_SIGNAL_TYPE_STATIC_SCOPE) + ";";
  }
  return problems.empty() ? std::string() : where + problems;
}

enum class ConnectOrder { BeforeDefault, AfterDefault };

// Connects `handler` to `signal` of `instance` with `data` as its last argument. The handler is
// a function, a static member function or a lambda without captures, of exactly the shape the
// signal is described with; its last parameter says what `data` is. The connection ends when
// the returned owner goes (or, with Release(), when the instance goes).
template <typename Instance, typename Return, typename... Args, typename Function, typename DataArgument>
[[nodiscard]] SignalConnection Connect(std::type_identity_t<Instance>* instance,
                                       const Signal<Instance, Return(Args...)>& signal, Function handler,
                                       DataArgument data, ConnectOrder order = ConnectOrder::BeforeDefault) {
  static_assert(requires(Function f) { +f; }, "the handler must be a function or a lambda without captures");
  using Pointer = decltype(+handler);
  using Traits = signal_detail::HandlerTraits<Pointer>;
  static_assert(Traits::kIsFunctionPointer, "the handler must be a function or a lambda without captures");
  static_assert(Traits::kArity == sizeof...(Args) + 2,
                "the handler must take the instance, the signal's parameters and the data pointer");
  using DataPointer = typename Traits::Last;
  static_assert(std::is_pointer_v<DataPointer>, "the handler's last parameter must be the data pointer");
  static_assert(std::is_same_v<Pointer, typename Signal<Instance, Return(Args...)>::template Handler<
                                            std::remove_pointer_t<DataPointer>>>,
                "the handler's shape differs from the signal's: Return(Instance*, Args..., Data*)");
  static_assert(std::is_convertible_v<DataArgument, DataPointer>, "the data does not fit the handler's last parameter");
#ifndef NDEBUG
  if (const std::string problem = SignalShapeProblem(signal); !problem.empty()) {
    g_critical("signal described wrongly: %s", problem.c_str());
  }
#endif
  Pointer function = +handler;
  DataPointer data_pointer = data;
  const gulong id = g_signal_connect_data(
      instance, signal.name, reinterpret_cast<GCallback>(function),
      const_cast<gpointer>(static_cast<const void*>(data_pointer)), nullptr,
      order == ConnectOrder::AfterDefault ? G_CONNECT_AFTER : static_cast<GConnectFlags>(0));
  return SignalConnection(instance, id);
}

// Signals of GTK and GObject that this program connects to (GTK 3 reference).
namespace gtk_signals {
inline constexpr Signal<GtkWidget, void()> kDestroy{"destroy"};
inline constexpr Signal<GtkWidget, void()> kRealize{"realize"};
inline constexpr Signal<GtkWidget, void()> kMap{"map"};
inline constexpr Signal<GtkWidget, void()> kUnmap{"unmap"};
inline constexpr Signal<GtkWidget, void(GtkWidget*)> kHierarchyChanged{"hierarchy-changed"};
inline constexpr Signal<GtkWidget, gboolean(GdkEventWindowState*)> kWindowStateEvent{"window-state-event"};
inline constexpr Signal<GtkWidget, void()> kStyleUpdated{"style-updated"};
inline constexpr Signal<GtkWidget, void(GdkScreen*)> kScreenChanged{"screen-changed"};
inline constexpr Signal<GtkWidget, gboolean(cairo_t*)> kDraw{"draw"};
inline constexpr Signal<GtkWidget, gboolean(GdkEvent*)> kDeleteEvent{"delete-event"};
inline constexpr Signal<GtkWidget, gboolean(GdkEventKey*)> kKeyPressEvent{"key-press-event"};
inline constexpr Signal<GtkWidget, gboolean(GdkEventKey*)> kKeyReleaseEvent{"key-release-event"};
inline constexpr Signal<GtkWidget, gboolean(GdkEventButton*)> kButtonPressEvent{"button-press-event"};
inline constexpr Signal<GtkWidget, gboolean(GdkEventFocus*)> kFocusOutEvent{"focus-out-event"};
inline constexpr Signal<GObject, void(GParamSpec*)> kNotifyIsActive{"notify::is-active"};
inline constexpr Signal<GtkWindow, void(GtkWidget*)> kSetFocus{"set-focus"};
inline constexpr Signal<GtkButton, void()> kClicked{"clicked"};
inline constexpr Signal<GtkMenuItem, void()> kActivate{"activate"};
inline constexpr Signal<GtkDialog, void(gint)> kResponse{"response"};

// Every description above, for the test that compares them with the registered signals.
template <typename Visitor>
void ForEach(Visitor&& visit) {
  visit(kDestroy), visit(kRealize), visit(kMap), visit(kUnmap), visit(kHierarchyChanged), visit(kWindowStateEvent);
  visit(kStyleUpdated), visit(kScreenChanged), visit(kDraw);
  visit(kDeleteEvent), visit(kKeyPressEvent), visit(kKeyReleaseEvent), visit(kButtonPressEvent);
  visit(kFocusOutEvent), visit(kNotifyIsActive), visit(kSetFocus), visit(kClicked), visit(kActivate), visit(kResponse);
}
}  // namespace gtk_signals

}  // namespace tavrel
