#pragma once

// The one way this program connects a GObject signal handler, in one of two lifetimes:
//
//   Connect           the connection is an owned SignalConnection, usually a member of the
//                     object the handler works for; it disconnects when that goes.
//   ConnectForLifeOf  the handler stays for the rest of the instance's life.
//
// Either takes only a handler of exactly the shape the signal is described with
// (gtk/signal_description_gtk.h):
//
//   Return handler(Instance* instance, Args... args, Data* data)
//
// A wrong argument, a missing one, a wrong return type, a wrong instance type or a signal that
// is not in a registry is a compile error. The data is either a plain pointer, which must stay
// valid as long as the handler can run, or a std::shared_ptr, which the connection keeps: the
// handler gets the pointer, and the last connection to go frees what it points to. Handler
// state that several handlers of one instance share is passed to each of them that way.
// Handlers run inside the toolkit's emission, so they must not let an exception out.

#include <glib-object.h>

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "gtk/gtk_signals_gtk.h"
#include "gtk/signal_connection_gtk.h"
#include "gtk/signal_description_gtk.h"

namespace tavrel {

enum class ConnectOrder { BeforeDefault, AfterDefault };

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

// What the handler receives for a data argument: the argument itself, or what a shared owner
// points to.
template <typename DataArgument>
struct DataPassed {
  using Type = DataArgument;
  static constexpr bool kShared = false;
};
template <typename Pointee>
struct DataPassed<std::shared_ptr<Pointee>> {
  using Type = Pointee*;
  static constexpr bool kShared = true;
};

template <typename Pointee>
void FreeSharedData(gpointer owner, GClosure*) {
  delete static_cast<std::shared_ptr<Pointee>*>(owner);
}

// Connects `callback` with `data`; a shared owner rides on the closure and is let go with it,
// whenever and however the handler ends (disconnected, or the instance's handlers destroyed).
template <typename DataPointer, typename DataArgument>
gulong ConnectData(gpointer instance, const char* name, GCallback callback, DataArgument&& data, ConnectOrder order) {
  using Passed = DataPassed<std::remove_cvref_t<DataArgument>>;
  if constexpr (Passed::kShared) {
    using Pointee = typename std::remove_cvref_t<DataArgument>::element_type;
    auto* owner = new std::shared_ptr<Pointee>(std::forward<DataArgument>(data));
    DataPointer pointer = owner->get();
    GClosure* closure = g_cclosure_new(callback, const_cast<gpointer>(static_cast<const void*>(pointer)), nullptr);
    g_closure_add_finalize_notifier(closure, owner, FreeSharedData<Pointee>);
    // Held across the connection, so a closure that a failed connection left floating is freed.
    g_closure_ref(closure);
    g_closure_sink(closure);
    const gulong id = g_signal_connect_closure(instance, name, closure, order == ConnectOrder::AfterDefault);
    g_closure_unref(closure);
    return id;
  } else {
    DataPointer pointer = data;
    return g_signal_connect_data(instance, name, callback, const_cast<gpointer>(static_cast<const void*>(pointer)),
                                 nullptr,
                                 order == ConnectOrder::AfterDefault ? G_CONNECT_AFTER : static_cast<GConnectFlags>(0));
  }
}

// The handler checked against the signal's description, connected; the handler's id.
template <typename Instance, typename Return, typename... Args, typename Function, typename DataArgument>
gulong ConnectChecked(Instance* instance, const Signal<Instance, Return(Args...)>& signal, Function handler,
                      DataArgument&& data, ConnectOrder order) {
  static_assert(requires(Function f) { +f; }, "the handler must be a function or a lambda without captures");
  using Pointer = decltype(+handler);
  using Traits = HandlerTraits<Pointer>;
  static_assert(Traits::kIsFunctionPointer, "the handler must be a function or a lambda without captures");
  static_assert(Traits::kArity == sizeof...(Args) + 2,
                "the handler must take the instance, the signal's parameters and the data pointer");
  using DataPointer = typename Traits::Last;
  static_assert(std::is_pointer_v<DataPointer>, "the handler's last parameter must be the data pointer");
  static_assert(std::is_same_v<Pointer, typename Signal<Instance, Return(Args...)>::template Handler<
                                            std::remove_pointer_t<DataPointer>>>,
                "the handler's shape differs from the signal's: Return(Instance*, Args..., Data*)");
  static_assert(std::is_convertible_v<typename DataPassed<std::remove_cvref_t<DataArgument>>::Type, DataPointer>,
                "the data does not fit the handler's last parameter");
#ifndef NDEBUG
  if (const std::string problem = SignalShapeProblem(signal); !problem.empty()) {
    g_critical("signal described wrongly: %s", problem.c_str());
  }
#endif
  Pointer function = +handler;
  return ConnectData<DataPointer>(instance, signal.name, reinterpret_cast<GCallback>(function),
                                  std::forward<DataArgument>(data), order);
}

}  // namespace signal_detail

// Connects `handler` to `signal` of `instance` with `data` as its last argument, for as long as
// the returned connection lives. The handler is a function, a static member function or a
// lambda without captures; its last parameter says what `data` is.
template <typename Instance, typename Return, typename... Args, typename Function, typename DataArgument>
[[nodiscard]] SignalConnection Connect(std::type_identity_t<Instance>* instance,
                                       const Signal<Instance, Return(Args...)>& signal, Function handler,
                                       DataArgument&& data, ConnectOrder order = ConnectOrder::BeforeDefault) {
  const gulong id =
      signal_detail::ConnectChecked(instance, signal, handler, std::forward<DataArgument>(data), order);
  return SignalConnection(instance, id);
}

// Connects `handler` as Connect does, for the rest of the instance's life: the handler goes
// with the instance's other handlers, when the instance is disposed. A plain pointer as `data`
// must stay valid until then (the instance itself, what the instance keeps, or what outlives
// it); a shared owner is kept until then.
template <typename Instance, typename Return, typename... Args, typename Function, typename DataArgument>
void ConnectForLifeOf(std::type_identity_t<Instance>* instance, const Signal<Instance, Return(Args...)>& signal,
                      Function handler, DataArgument&& data, ConnectOrder order = ConnectOrder::BeforeDefault) {
  signal_detail::ConnectChecked(instance, signal, handler, std::forward<DataArgument>(data), order);
}

}  // namespace tavrel
