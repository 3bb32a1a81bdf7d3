/*
 * Compiles a WebKit rule list that blocks every load but about:, blob: and data: URLs, and
 * separately turns off early connections in a settings object. The compile is asynchronous, yet
 * compileNetworkGuard returns its result directly: it runs the main context until the callback has
 * filled in a shared record, then removes the temporary folder used as the store.
 */
#include "network_guard.h"

#include <glib/gstdio.h>

#include <string_view>

#include "glib_ptr.h"

namespace cadrix {
namespace {

// Rules run in order: block everything, then let the page's own URLs through.
// The rule language has no alternation, hence one rule per scheme.
constexpr std::string_view rules = R"([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^blob:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}}
])";

// Lives on compileNetworkGuard's stack, so that function must not return before done is set.
struct Compilation {
  bool done = false;
  WebKitUserContentFilter* filter = nullptr;
  GErrorPtr error;
};

void compiled(GObject* store, GAsyncResult* result, gpointer data) {
  auto* compilation = static_cast<Compilation*>(data);
  GError* error = nullptr;
  compilation->filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  compilation->error.reset(error);
  // Set on failure too, or the loop that waits for it would never end.
  compilation->done = true;
}

// Goes one level deep: g_rmdir takes only an empty folder, so the files go first.
void removeFolder(const char* path) {
  if (GDir* folder = g_dir_open(path, 0, nullptr)) {
    while (const char* name = g_dir_read_name(folder)) {
      gchar* file = g_build_filename(path, name, nullptr);
      g_unlink(file);
      g_free(file);
    }
    g_dir_close(folder);
  }
  g_rmdir(path);
}

}  // namespace

NetworkGuard compileNetworkGuard() {
  GError* error = nullptr;
  gchar* folder = g_dir_make_tmp("cadrix-guard-XXXXXX", &error);
  if (folder == nullptr) {
    GErrorPtr owned(error);
    return {nullptr, owned->message};
  }
  Compilation compilation;
  {
    GObjectPtr<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(folder));
    // The bytes are not copied; rules is a constant and outlives them.
    GBytes* source = g_bytes_new_static(rules.data(), rules.size());
    webkit_user_content_filter_store_save(store.get(), "network-guard", source, nullptr, compiled,
                                          &compilation);
    g_bytes_unref(source);
    while (!compilation.done) g_main_context_iteration(nullptr, TRUE);
  }
  // The compiled list stays mapped in memory once made; its file is not needed.
  removeFolder(folder);
  g_free(folder);
  if (compilation.filter == nullptr) {
    return {nullptr, compilation.error ? compilation.error->message : "no rule list"};
  }
  // The reference that save_finish gave passes to the caller; nothing here releases it.
  return {compilation.filter, {}};
}

void refuseSpeculativeConnections(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
    WebKitFeature* feature = webkit_feature_list_get(features, index);
    const std::string_view name = webkit_feature_get_identifier(feature);
    // Matched by identifier at run time, so a feature this WebKit lacks is passed over without an
    // error.
    if (name == "LinkPreconnect" || name == "LinkDNSPrefetch") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace cadrix
