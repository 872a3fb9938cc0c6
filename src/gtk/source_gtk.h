#pragma once

// A timeout or an idle callback of the main loop, owned: the source is removed when its owner
// goes (or is cancelled), unless it has ended by itself already. The owner holds the source
// itself, not its id, so it can tell that the source ended (its callback said so, or it ran
// once) and never removes an id that GLib may have handed to another source since.
//
//   SourceOwner timer_ = SourceOwner::Timeout("the strip's quiet time", 3s, &View::OnQuiet, this);
//   if (!timer_.Pending()) ...;   // ended by itself, or never started
//
// The callback is a function or a lambda without captures taking the data pointer:
//
//   gboolean callback(Data* data)   G_SOURCE_CONTINUE to run again, G_SOURCE_REMOVE to end;
//   void callback(Data* data)       runs once; while it runs its source has ended already, so
//                                   it may start the next one through the same owner.
//
// The data is a plain pointer, which must stay valid while the source can run (the owner's
// owner, typically), or a std::shared_ptr, kept until the source has gone. The callback runs
// inside the guard (gtk/callback_guard_gtk.h): what it throws is written as one line to the
// operators' channel under the source's name, and the source ends, since a callback that
// failed cannot say whether it wanted to run again, and one that fails at every turn would
// fill the channel. The name is a literal; it also names the source to GLib's own tools.

#include <glib.h>

#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

#include "gtk/callback_guard_gtk.h"

namespace tavrel {

namespace source_detail {

template <typename Pointer>
struct CallbackTraits {
  static constexpr bool kFits = false;
};
template <typename Return, typename DataPointer>
struct CallbackTraits<Return (*)(DataPointer)> {
  static constexpr bool kFits =
      std::is_pointer_v<DataPointer> && (std::is_void_v<Return> || std::is_same_v<Return, gboolean>);
  using Data = DataPointer;
};

template <typename Argument>
struct SharedData {
  static constexpr bool kShared = false;
  using Passed = Argument;
};
template <typename Pointee>
struct SharedData<std::shared_ptr<Pointee>> {
  static constexpr bool kShared = true;
  using Passed = Pointee*;
};

template <typename Pointer>
struct Holder {
  Pointer callback;
  typename CallbackTraits<Pointer>::Data data;
  std::shared_ptr<const void> keep;
  const char* name;

  static gboolean Call(gpointer self) noexcept {
    auto* holder = static_cast<Holder*>(self);
    try {
      if constexpr (std::is_void_v<decltype(holder->callback(holder->data))>) {
        // Ended before it runs, so that it may start its own successor (its owner is no longer
        // Pending inside it).
        g_source_destroy(g_main_current_source());
        holder->callback(holder->data);
        return G_SOURCE_REMOVE;
      } else {
        return holder->callback(holder->data);
      }
    } catch (...) {
      ReportEscapedException(holder->name);
      return G_SOURCE_REMOVE;
    }
  }
  static void Free(gpointer self) { delete static_cast<Holder*>(self); }
};

}  // namespace source_detail

class SourceOwner {
 public:
  SourceOwner() = default;

  // Runs `callback` after `delay`, then every `delay` for as long as it asks to go on.
  template <typename Callback, typename DataArgument>
  [[nodiscard]] static SourceOwner Timeout(const char* name, std::chrono::milliseconds delay, Callback callback,
                                           DataArgument&& data, int priority = G_PRIORITY_DEFAULT) {
    return Start(g_timeout_source_new(ClampedMilliseconds(delay)), name, callback, std::forward<DataArgument>(data),
                 priority);
  }
  // The same in whole seconds, where the moment may move by up to a second so that GLib can
  // wake the program for several such timers at once.
  template <typename Callback, typename DataArgument>
  [[nodiscard]] static SourceOwner TimeoutSeconds(const char* name, std::chrono::seconds delay, Callback callback,
                                                  DataArgument&& data, int priority = G_PRIORITY_DEFAULT) {
    const auto seconds = delay.count() < 0 ? 0 : delay.count() > G_MAXUINT ? G_MAXUINT : delay.count();
    return Start(g_timeout_source_new_seconds(static_cast<guint>(seconds)), name, callback,
                 std::forward<DataArgument>(data), priority);
  }
  // Runs `callback` when the main loop has nothing of a higher priority to do.
  template <typename Callback, typename DataArgument>
  [[nodiscard]] static SourceOwner Idle(const char* name, Callback callback, DataArgument&& data,
                                        int priority = G_PRIORITY_DEFAULT_IDLE) {
    return Start(g_idle_source_new(), name, callback, std::forward<DataArgument>(data), priority);
  }

  ~SourceOwner() { Cancel(); }
  SourceOwner(const SourceOwner&) = delete;
  SourceOwner& operator=(const SourceOwner&) = delete;
  SourceOwner(SourceOwner&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}
  SourceOwner& operator=(SourceOwner&& other) noexcept {
    if (this != &other) {
      Cancel();
      source_ = std::exchange(other.source_, nullptr);
    }
    return *this;
  }

  // Whether the source is still to run: started, not cancelled, not ended by itself.
  bool Pending() const { return source_ != nullptr && !g_source_is_destroyed(source_); }

  // Removes the source if it is still to run (also from inside its own callback); then the
  // owner holds nothing.
  void Cancel() {
    if (GSource* source = std::exchange(source_, nullptr)) {
      g_source_destroy(source);  // does nothing to a source that has ended
      g_source_unref(source);
    }
  }

  // Lets the source run on without an owner, until it ends by itself; its data should then be
  // a shared owner, as nothing else knows when it has gone.
  void Detach() {
    if (GSource* source = std::exchange(source_, nullptr)) g_source_unref(source);
  }

 private:
  static guint ClampedMilliseconds(std::chrono::milliseconds delay) {
    const auto count = delay.count();
    return count < 0 ? 0U : count > G_MAXUINT ? G_MAXUINT : static_cast<guint>(count);
  }

  template <typename Callback, typename DataArgument>
  static SourceOwner Start(GSource* source, const char* name, Callback callback, DataArgument&& data, int priority) {
    static_assert(
        requires(Callback f) { +f; }, "the callback must be a function or a lambda without captures");
    using Pointer = decltype(+callback);
    using Traits = source_detail::CallbackTraits<Pointer>;
    static_assert(Traits::kFits, "the callback must be gboolean(Data*) or void(Data*)");
    using Shared = source_detail::SharedData<std::remove_cvref_t<DataArgument>>;
    static_assert(std::is_convertible_v<typename Shared::Passed, typename Traits::Data>,
                  "the data does not fit the callback's parameter");
    using Holder = source_detail::Holder<Pointer>;
    auto* holder = new Holder{+callback, nullptr, nullptr, name};
    if constexpr (Shared::kShared) {
      holder->data = data.get();
      holder->keep = std::forward<DataArgument>(data);
    } else {
      holder->data = data;
    }
    g_source_set_name(source, name);
    g_source_set_priority(source, priority);
    g_source_set_callback(source, &Holder::Call, holder, &Holder::Free);
    g_source_attach(source, nullptr);
    SourceOwner owner;
    owner.source_ = source;  // the reference g_*_source_new gave
    return owner;
  }

  GSource* source_ = nullptr;
};

}  // namespace tavrel
