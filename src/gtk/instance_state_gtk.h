#pragma once

// State that this program keeps on a GObject for the rest of its life, found again by a key
// that carries the state's type: what is found is of the type that was kept.
//
// What is kept is freed when the instance is finalized, after its signal handlers have gone
// (they go when it is disposed), so a handler connected with ConnectForLifeOf
// (gtk/signal_gtk.h) may take it as its data.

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

// What `instance` keeps under `key`, or null.
template <typename State>
State* KeptOn(gpointer instance, const InstanceKey<State>& key) {
  return static_cast<State*>(g_object_get_data(G_OBJECT(instance), key.name));
}

}  // namespace tavrel
