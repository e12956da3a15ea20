// Drags one file onto a point of the screen as a person would: a small window in the corner
// offers the file, and the pointer presses on it, moves across and lets go. The pointer is moved
// through XTest, so the toolkits see real input, not sent events.
//   drag_source FILE X Y      exit 0 when the drop was taken, 1 when it was refused
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Drag {
  std::string uri;
  int x = 0, y = 0;
  int step = 0;
  int result = 1;
  Display* display = nullptr;
};

constexpr int kSteps = 40;

gboolean move(gpointer p) {
  auto* d = static_cast<Drag*>(p);
  if (d->step == 0) {
    XTestFakeMotionEvent(d->display, -1, 40, 40, 0);
  } else if (d->step == 1) {
    XTestFakeButtonEvent(d->display, 1, True, 0);
  } else if (d->step < kSteps) {
    const int sx = 40 + (d->x - 40) * (d->step - 1) / (kSteps - 2);
    const int sy = 40 + (d->y - 40) * (d->step - 1) / (kSteps - 2);
    XTestFakeMotionEvent(d->display, -1, sx, sy, 0);
  } else {
    XTestFakeMotionEvent(d->display, -1, d->x, d->y, 0);
    XTestFakeButtonEvent(d->display, 1, False, 0);
    XFlush(d->display);
    return G_SOURCE_REMOVE;
  }
  XFlush(d->display);
  ++d->step;
  return G_SOURCE_CONTINUE;
}

void give_uri(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
  gchar* uris[] = {static_cast<Drag*>(p)->uri.data(), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: drag_source FILE X Y\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  Drag drag;
  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  if (!uri) return 2;
  drag.uri = uri;
  g_free(uri);
  drag.x = std::atoi(argv[2]);
  drag.y = std::atoi(argv[3]);
  drag.display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(window), 80, 80);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("dosya"));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(give_uri), &drag);
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* c, gpointer p) {
                     static_cast<Drag*>(p)->result = gdk_drag_drop_succeeded(c) ? 0 : 1;
                     gtk_main_quit();
                   }),
                   &drag);
  gtk_widget_show_all(window);
  // Once the window is up, a step every 25 ms: slow enough for both sides to follow.
  g_timeout_add(
      500,
      +[](gpointer p) -> gboolean {
        g_timeout_add(25, move, p);
        return G_SOURCE_REMOVE;
      },
      &drag);
  g_timeout_add_seconds(
      15,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  return drag.result;
}
