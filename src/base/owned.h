#pragma once

// The one owner of a plain C pointer: unique_ptr with the library's own free function as its
// deleter, so each kind of handle is spelt once where it is named, e.g.
//   using GCharOwned = Owned<gchar, g_free>;
//   using CurlOwned = Owned<CURL, curl_easy_cleanup>;
// GObjects have GObjectRef (gtk/gobject_ref_gtk.h), COM interfaces ComPtr (win32/com_ptr_win32.h).

#include <memory>

namespace tavrel {

template <typename T, auto Free>
struct FreeWith {
  void operator()(T* pointer) const noexcept {
    if (pointer != nullptr) Free(pointer);
  }
};

template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<T, Free>>;

}  // namespace tavrel
