#pragma once

// What a GObject signal's handlers look like, and a check of that against the signal the
// library registered. g_signal_connect takes any function through a cast, so a handler of the
// wrong shape compiles and then reads its arguments from the wrong places; this program once
// crashed that way. A description gives the parameters the signal's documentation lists:
//
//   Return handler(Instance* instance, Args... args, Data* data)
//
// Connect (gtk/signal_gtk.h) takes only a Signal, and a Signal exists only in one of the
// registries (gtk/gtk_signals_gtk.h, gtk/engine_signals_gtk.h), which also list every one of
// theirs for the test that holds them against the library. SignalShapeProblem compares any
// description, registered or not, with what the library registered under its name.

#include <glib-object.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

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
struct SignalDescription;

// A signal of `Instance` (or of any type derived from it) named `name`, whose handlers take
// `Args...` between the instance and the user data and return `Return`.
template <typename Instance, typename Return, typename... Args>
struct SignalDescription<Instance, Return(Args...)> {
  using InstanceType = Instance;
  template <typename Data>
  using Handler = Return (*)(Instance*, Args..., Data*);

  const char* name;  // with its detail where it has one ("notify::title")
};

struct GtkSignalRegistry;
struct EngineSignalRegistry;

// A description that one of the registries holds; only they can make one.
template <typename Instance, typename Signature>
class Signal : public SignalDescription<Instance, Signature> {
  friend struct GtkSignalRegistry;
  friend struct EngineSignalRegistry;
  constexpr explicit Signal(const char* signal_name) : SignalDescription<Instance, Signature>{signal_name} {}
};

namespace signal_detail {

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
  ((Carries<Args>(query.param_types[I])
        ? void()
        : void(problems += " parameter " + std::to_string(I + 1) + " is " +
                           g_type_name(query.param_types[I] & ~G_SIGNAL_TYPE_STATIC_SCOPE) + ";")),
   ...);
  return problems;
}

}  // namespace signal_detail

// Empty when `signal` matches the signal registered under its name for its instance type
// (which must be known to the type system already): the same number of parameters, each of a
// kind its C++ type can carry, and the same kind of return value. Else what differs.
template <typename Instance, typename Return, typename... Args>
std::string SignalShapeProblem(const SignalDescription<Instance, Return(Args...)>& signal) {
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

}  // namespace tavrel
