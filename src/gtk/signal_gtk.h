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
//
// Every handler runs inside one guard (gtk/callback_guard_gtk.h): an exception it lets out
// never reaches the toolkit's emission. The guard writes one line to the operators' channel
// naming the signal and what was thrown, and the emission goes on as if the handler had not
// been there, with the value-initialised return:
//
//   void                        nothing;
//   gboolean (events, "handled" signals such as key-press-event, decide-policy, load-failed)
//                               FALSE: not handled, so the other handlers and the toolkit's
//                               or the engine's own default run, as without this program;
//   a pointer (create)          null: nothing is made, so the page gets no window;
//   a number or an enum         0.
//
// Handlers need no try/catch of their own, unless a failure must become something else than
// that default (a state the user sees); such a catch says why.
#include <glib-object.h>

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "gtk/callback_guard_gtk.h"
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

// What a guarded connection's closure carries: the handler, its data, what keeps a shared datum
// alive, and the signal's name for the diagnostic line. Freed with the closure.
template <typename Pointer, typename DataPointer>
struct GuardedHandler {
  Pointer handler;
  DataPointer data;
  std::shared_ptr<const void> keep;
  const char* signal;
};

template <typename Holder>
void FreeGuardedHandler(gpointer holder, GClosure*) {
  delete static_cast<Holder*>(holder);
}

// The function the toolkit calls: it has the handler's own C shape, with the holder for data,
// and runs the handler inside the guard.
template <typename Instance, typename Return, typename DataPointer, typename... Args>
struct Trampoline {
  using Pointer = Return (*)(Instance*, Args..., DataPointer);
  using Holder = GuardedHandler<Pointer, DataPointer>;

  static Return Call(Instance* instance, Args... args, Holder* holder) noexcept {
    try {
      return holder->handler(instance, args..., holder->data);
    } catch (...) {
      ReportEscapedException(instance, holder->signal);
      return Return();
    }
  }
};

// Connects `handler` with `data` through the guard; the signature splits into the parameters
// between the instance and the data. A shared owner rides on the closure and is let go with it,
// whenever and however the handler ends (disconnected, or the instance's handlers destroyed).
template <typename Signature>
struct Connector;
template <typename Return, typename... Args>
struct Connector<Return(Args...)> {
  template <typename Instance, typename DataPointer, typename DataArgument>
  static gulong Connect(Instance* instance, const char* name, Return (*handler)(Instance*, Args..., DataPointer),
                        DataArgument&& data, ConnectOrder order) {
    using Guard = Trampoline<Instance, Return, DataPointer, Args...>;
    auto* holder = new typename Guard::Holder{handler, nullptr, nullptr, name};
    if constexpr (DataPassed<std::remove_cvref_t<DataArgument>>::kShared) {
      holder->data = data.get();
      holder->keep = std::forward<DataArgument>(data);
    } else {
      holder->data = data;
    }
    GClosure* closure =
        g_cclosure_new(reinterpret_cast<GCallback>(&Guard::Call), holder, FreeGuardedHandler<typename Guard::Holder>);
    // Held across the connection, so a closure that a failed connection left floating is freed.
    g_closure_ref(closure);
    g_closure_sink(closure);
    const gulong id = g_signal_connect_closure(instance, name, closure, order == ConnectOrder::AfterDefault);
    g_closure_unref(closure);
    return id;
  }
};

// The handler checked against the signal's description, connected; the handler's id.
template <typename Instance, typename Return, typename... Args, typename Function, typename DataArgument>
gulong ConnectChecked(Instance* instance, const Signal<Instance, Return(Args...)>& signal, Function handler,
                      DataArgument&& data, ConnectOrder order) {
  static_assert(
      requires(Function f) { +f; }, "the handler must be a function or a lambda without captures");
  using Pointer = decltype(+handler);
  using Traits = HandlerTraits<Pointer>;
  static_assert(Traits::kIsFunctionPointer, "the handler must be a function or a lambda without captures");
  static_assert(Traits::kArity == sizeof...(Args) + 2,
                "the handler must take the instance, the signal's parameters and the data pointer");
  using DataPointer = typename Traits::Last;
  static_assert(std::is_pointer_v<DataPointer>, "the handler's last parameter must be the data pointer");
  static_assert(
      std::is_same_v<Pointer,
                     typename Signal<Instance, Return(Args...)>::template Handler<std::remove_pointer_t<DataPointer>>>,
      "the handler's shape differs from the signal's: Return(Instance*, Args..., Data*)");
  static_assert(std::is_convertible_v<typename DataPassed<std::remove_cvref_t<DataArgument>>::Type, DataPointer>,
                "the data does not fit the handler's last parameter");
#ifndef NDEBUG
  if (const std::string problem = SignalShapeProblem(signal); !problem.empty()) {
    g_critical("signal described wrongly: %s", problem.c_str());
  }
#endif
  Pointer function = +handler;
  return Connector<Return(Args...)>::template Connect<Instance, DataPointer>(instance, signal.name, function,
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
  const gulong id = signal_detail::ConnectChecked(instance, signal, handler, std::forward<DataArgument>(data), order);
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
