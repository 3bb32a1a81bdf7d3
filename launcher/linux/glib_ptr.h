#pragma once
// Owning pointers for GLib objects, so that every early return releases them.

#include <glib-object.h>

#include <memory>

namespace cadrix {

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectRelease>;

struct GErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};

using GErrorPtr = std::unique_ptr<GError, GErrorRelease>;

}  // namespace cadrix
