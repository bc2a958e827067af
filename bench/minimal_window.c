// The smallest GTK 2 program with a window like Quorvel's main window: an empty, fixed-size
// window of the same client size, as a yardstick for start-up time and memory. Built with
// -DWITH_LABEL it shows one label, so that it pays for text rendering (fontconfig and a font)
// as any window with words does.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Minimal Window");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(window, 423, 377);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
#ifdef WITH_LABEL
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("WAN IP"));
#endif
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
