// A window to drag from, as a file manager offers its files: a drag of
// files carries them as text/uri-list (file: URIs) alone, with the copy,
// move, link and ask actions; a link comes as text/uri-list and as text, as
// a browser offers one; a text as text alone.
//
// Usage: drag_source --files PATH…  |  --text TEXT  |  --link URL
// It shows a 160 × 160 window at the screen's bottom-right corner, titled
// "cadrix drag source", that any press and move of the first button drags
// from. On standard output: "ready" once the window is on the screen,
// "offered TYPE" each time a target asks for the data, and "ended ACTION"
// (copy, move, link, ask, none) when the drag is over.
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

enum offer { offerFiles, offerText, offerLink };

static enum offer offered;
static gchar** uris;  // files: absolute file URIs; link: the one URL
static const gchar* plain;  // text and link: the text offered

static void give(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info, guint time,
                 gpointer unused) {
  (void)widget, (void)context, (void)time, (void)unused;
  gchar* type = gdk_atom_name(gtk_selection_data_get_target(data));
  printf("offered %s\n", type);
  fflush(stdout);
  g_free(type);
  if (offered != offerText && info == 0) gtk_selection_data_set_uris(data, uris);
  else gtk_selection_data_set_text(data, plain, -1);
}

static const char* actionName(GdkDragAction action) {
  switch (action) {
    case GDK_ACTION_COPY: return "copy";
    case GDK_ACTION_MOVE: return "move";
    case GDK_ACTION_LINK: return "link";
    case GDK_ACTION_ASK: return "ask";
    default: return "none";
  }
}

static void ended(GtkWidget* widget, GdkDragContext* context, gpointer unused) {
  (void)widget, (void)unused;
  printf("ended %s\n", actionName(gdk_drag_context_get_selected_action(context)));
  fflush(stdout);
}

static gboolean shown(GtkWidget* widget, GdkEvent* event, gpointer unused) {
  (void)widget, (void)event, (void)unused;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

static int usage(void) {
  fprintf(stderr, "usage: drag_source --files PATH... | --text TEXT | --link URL\n");
  return 64;
}

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  if (strcmp(argv[1], "--files") == 0) {
    offered = offerFiles;
    uris = g_new0(gchar*, argc - 1);
    for (int i = 2; i < argc; i++) {
      GError* error = NULL;
      gchar* absolute = g_canonicalize_filename(argv[i], NULL);
      uris[i - 2] = g_filename_to_uri(absolute, NULL, &error);
      g_free(absolute);
      if (uris[i - 2] == NULL) {
        fprintf(stderr, "drag_source: %s\n", error->message);
        return 64;
      }
    }
  } else if (argc == 3 && strcmp(argv[1], "--text") == 0) {
    offered = offerText;
    plain = argv[2];
  } else if (argc == 3 && strcmp(argv[1], "--link") == 0) {
    offered = offerLink;
    uris = g_new0(gchar*, 2);
    uris[0] = argv[2];
    plain = argv[2];
  } else {
    return usage();
  }
  if (!gtk_init_check(&argc, &argv)) return 2;

  GtkTargetList* targets = gtk_target_list_new(NULL, 0);
  // Files as the list alone; a link, as a browser offers one, with its text.
  if (offered != offerText) gtk_target_list_add_uri_targets(targets, 0);
  if (offered != offerFiles) gtk_target_list_add_text_targets(targets, 1);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "cadrix drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  // Browsers open at the top-left corner, the launcher's window in the middle.
  GdkRectangle screen;
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
  gtk_window_move(GTK_WINDOW(window), screen.width - 160, screen.height - 160);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, NULL, 0,
                      GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK | GDK_ACTION_ASK);
  gtk_drag_source_set_target_list(area, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(give), NULL);
  g_signal_connect(area, "drag-end", G_CALLBACK(ended), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(shown), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
