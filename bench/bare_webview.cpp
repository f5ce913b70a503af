// The least a WebKitGTK app can be: one window of the app's size with one web view showing
// one paragraph, the same renderer choice and cache model as the shell, nothing else. Its
// memory is the engine's own floor on this machine (see webkit_floor.mjs); it writes
// "loaded" once the page has finished loading.
#include <webkit2/webkit2.h>

#include <cstdio>

#include "render_choice.hpp"

namespace {

void on_load_changed(WebKitWebView *, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::puts("loaded");
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  // The shell's own renderer choice, from the shell's code.
  if (plumdial::should_turn_off_dmabuf(g_getenv(plumdial::kDmabufVariable), plumdial::render_nodes()))
    g_setenv(plumdial::kDmabufVariable, "1", TRUE);
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  auto *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, "<!doctype html><p>One paragraph.</p>", nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
