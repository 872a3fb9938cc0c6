#pragma once

// What this program keeps on a GObject, found again by a key that carries the kept type: what
// is found is of the type that was kept, and no call site spells a data key of its own.
//
//   KeepForLifeOf  state the instance owns, freed when the instance is finalized, after its
//                  signal handlers have gone (they go when it is disposed), so a handler
//                  connected with ConnectForLifeOf (gtk/signal_gtk.h) may take it as its data;
//   PointOn        a pointer the instance does not own, to something that takes itself off
//                  (with ForgetOn) before it goes;
//   KeptOn         what is kept or pointed to under the key, or null;
//   ForgetOn       frees what is kept (or drops the pointer) now.
//
// One key holds one thing: keeping or pointing again frees what was kept before.

#include <glib-object.h>

#include <memory>

namespace tavrel {

template <typename State>
struct InstanceKey {
  const char* name;
};

// Keeps `state` on `instance` under `key`, in place of (and freeing) what was kept there before,
// and returns it.
template <typename State>
State* KeepForLifeOf(gpointer instance, const InstanceKey<State>& key, std::unique_ptr<State> state) {
  State* kept = state.release();
  g_object_set_data_full(G_OBJECT(instance), key.name, kept, [](gpointer data) { delete static_cast<State*>(data); });
  return kept;
}

// Points `instance`'s `key` at `target` without owning it, in place of (and freeing) what was
// kept there before.
template <typename State>
void PointOn(gpointer instance, const InstanceKey<State>& key, State* target) {
  g_object_set_data(G_OBJECT(instance), key.name, target);
}

// Frees what `instance` keeps under `key`, or forgets what it points to; then KeptOn is null.
template <typename State>
void ForgetOn(gpointer instance, const InstanceKey<State>& key) {
  g_object_set_data(G_OBJECT(instance), key.name, nullptr);
}

// What `instance` keeps or points to under `key`, or null.
template <typename State>
State* KeptOn(gpointer instance, const InstanceKey<State>& key) {
  return static_cast<State*>(g_object_get_data(G_OBJECT(instance), key.name));
}

}  // namespace tavrel
