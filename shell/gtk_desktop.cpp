// The GTK desktop. A box is a GtkMessageDialog without a parent window:
// message type "other" (no image), the text as its only (plain, non-bold)
// label, Cancel then OK in the platform's order, OK the default response,
// the focused button and the suggested action so that Enter chooses it.
// GtkDialog turns Escape and the window's close button into a delete
// response, which counts as Cancel. The folder chooser is a
// GtkFileChooserDialog choosing folders only, opened in the current folder.
// Progress is a small window of its own, titled like the boxes, with the
// table's name above a progress bar and the busy pointer over it; closing
// it does nothing, as the load cannot be stopped halfway from there.
//
// Every one of these is an ordinary top-level window, not a modal dialog:
// the program has no main window for a dialog to belong to, so a window
// manager would leave a dialog out of the taskbar and Alt+Tab, and a
// collector who covered it with another window could not find it again.
// Each is raised and given the focus when it appears.
#include "shell/gtk_desktop.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace quillark {

// The application icon (app/quillark-update.svg), compiled into the program
// so that a copy of the updater in any folder still shows it.
extern const unsigned char kApplicationIconSvg[];
extern const std::size_t kApplicationIconSvgSize;

namespace {

constexpr const char* kProgramName = "quillark-update";

// GTK takes UTF-8 with '\n' between lines. The texts of the run are ASCII,
// but an error description may carry bytes of a file name or of another
// encoding; those are shown as replacement characters instead of making GTK
// drop the whole text.
std::string DialogText(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  gchar* valid = g_utf8_make_valid(lines.data(), static_cast<gssize>(lines.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

// Renders the compiled-in SVG at `size` pixels square; nullptr when the
// image loaders cannot read SVG (the icon is then left out, nothing else).
GdkPixbuf* RenderIcon(int size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (loader == nullptr) return nullptr;
  gdk_pixbuf_loader_set_size(loader, size, size);
  GdkPixbuf* icon = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, kApplicationIconSvg, kApplicationIconSvgSize,
                                               nullptr) != FALSE;
  if (gdk_pixbuf_loader_close(loader, nullptr) != FALSE && written) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon != nullptr) g_object_ref(icon);
  }
  g_object_unref(loader);
  return icon;
}

// Gives every window of the process the application icon, drawn at the
// sizes window managers and task bars ask for.
void SetDefaultIcon() {
  GList* icons = nullptr;
  for (int size : {16, 24, 32, 48, 64, 128}) {
    if (GdkPixbuf* icon = RenderIcon(size)) icons = g_list_append(icons, icon);
  }
  if (icons == nullptr) return;
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

// A string GLib allocated, freed with it.
using GlibString = std::unique_ptr<gchar, decltype(&g_free)>;

// Lets GTK finish what is pending (unmapping a destroyed dialog above all)
// and waits until the display has done it.
void Settle() {
  while (gtk_events_pending()) gtk_main_iteration();
  gdk_display_sync(gdk_display_get_default());
}

// Makes `window` an ordinary top-level window of the taskbar and the window
// list; before it is realised.
void MakeTopLevel(GtkWindow* window) {
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  gtk_window_set_skip_pager_hint(window, FALSE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

// Shows `window` raised and focused. The request is stamped with the
// display's time of now, not left to the last key press the program saw: a
// window manager that guards against focus stealing grants a request newer
// than the collector's last click elsewhere, so a box that appears after
// long work is not kept behind the program they turned to meanwhile.
void Present(GtkWindow* window) {
  gtk_widget_realize(GTK_WIDGET(window));
  guint32 now = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (GDK_IS_X11_WINDOW(shown)) now = gdk_x11_get_server_time(shown);
#endif
  gtk_window_present_with_time(window, now);
}

// Runs the main loop until `dialog` gives a response and returns it; the
// dialog is left to its caller to destroy. Unlike gtk_dialog_run it does
// not make the dialog modal, which would mark it as belonging to another
// window of the program.
gint RunUntilResponse(GtkDialog* dialog) {
  struct Wait {
    GMainLoop* loop;
    gint response;
  } wait{g_main_loop_new(nullptr, FALSE), GTK_RESPONSE_NONE};
  const auto on_response = +[](GtkDialog*, gint response, gpointer data) {
    auto* waiting = static_cast<Wait*>(data);
    waiting->response = response;
    g_main_loop_quit(waiting->loop);
  };
  const gulong responded = g_signal_connect(dialog, "response", G_CALLBACK(on_response), &wait);
  // The close button's delete event has given its response by now; the
  // window stays for the caller to destroy.
  const gulong kept = g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  g_main_loop_run(wait.loop);
  g_signal_handler_disconnect(dialog, responded);
  g_signal_handler_disconnect(dialog, kept);
  g_main_loop_unref(wait.loop);
  return wait.response;
}

// What the chooser's response handler needs: the caller's check and the
// label that shows its refusal.
struct FolderRefusal {
  const Desktop::FolderCheck* check;
  GtkWidget* reason;
};

// Keeps the chooser open when the chosen folder is refused, showing why.
// GtkFileChooserDialog's own handler, connected when it was made, has run
// before: a name typed in the location entry is resolved by now.
void RefuseUnfitFolder(GtkDialog* dialog, gint response, gpointer data) {
  if (response != GTK_RESPONSE_ACCEPT) return;
  const auto* refusal = static_cast<const FolderRefusal*>(data);
  const GlibString folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)), g_free);
  std::optional<std::string> reason = "Choose a folder of this computer.";
  if (folder != nullptr) reason = (*refusal->check)(folder.get());
  if (!reason) return;
  gtk_label_set_text(GTK_LABEL(refusal->reason), DialogText(*reason).c_str());
  gtk_widget_show(refusal->reason);
  g_signal_stop_emission_by_name(dialog, "response");
}

class GtkDesktop : public Desktop {
 public:
  GtkDesktop() {
    GdkDisplay* display = gdk_display_get_default();
    busy_cursor_ = gdk_cursor_new_from_name(display, "wait");
    if (busy_cursor_ == nullptr) busy_cursor_ = gdk_cursor_new_for_display(display, GDK_WATCH);
  }
  ~GtkDesktop() override {
    EndProgress();
    if (busy_cursor_ != nullptr) g_object_unref(busy_cursor_);
  }
  GtkDesktop(const GtkDesktop&) = delete;
  GtkDesktop& operator=(const GtkDesktop&) = delete;

  bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) override {
    EndProgress();
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_OTHER,
                                               GTK_BUTTONS_NONE, "%s", DialogText(text).c_str());
    GtkWindow* window = GTK_WINDOW(dialog);
    gtk_window_set_title(window, DialogText(title).c_str());
    MakeTopLevel(window);
    if (buttons == Buttons::kOkCancel) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    }
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // Marked as the suggested action, the theme shows which button Enter
    // chooses before any key is pressed.
    gtk_style_context_add_class(gtk_widget_get_style_context(ok), GTK_STYLE_CLASS_SUGGESTED_ACTION);
    gtk_widget_grab_focus(ok);

    gtk_widget_realize(dialog);
    gdk_window_set_cursor(gtk_widget_get_window(dialog),
                          pointer_ == PointerShape::kBusy ? busy_cursor_ : nullptr);
    Present(window);
    const gint response = RunUntilResponse(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    Settle();
    return buttons == Buttons::kOk || response == GTK_RESPONSE_OK;
  }

  std::optional<std::string> ChooseFolder(const std::string& title,
                                          const FolderCheck& check) override {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        DialogText(title).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, static_cast<char*>(nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The updater reads its files with plain system calls.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    const GlibString here(g_get_current_dir(), g_free);
    gtk_file_chooser_set_current_folder(chooser, here.get());
    gtk_window_set_default_size(GTK_WINDOW(dialog), 720, 480);
    MakeTopLevel(GTK_WINDOW(dialog));

    // The reason a folder was refused, below the file list; hidden until
    // one is.
    FolderRefusal refusal{&check, gtk_label_new(nullptr)};
    gtk_label_set_line_wrap(GTK_LABEL(refusal.reason), TRUE);
    gtk_label_set_xalign(GTK_LABEL(refusal.reason), 0);
    gtk_file_chooser_set_extra_widget(chooser, refusal.reason);
    gtk_widget_set_no_show_all(refusal.reason, TRUE);
    // Connected before the run's own handler, so that a refusal stops the
    // response before the run sees it.
    g_signal_connect(dialog, "response", G_CALLBACK(RefuseUnfitFolder), &refusal);

    Present(GTK_WINDOW(dialog));
    const gint response = RunUntilResponse(GTK_DIALOG(dialog));
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      const GlibString folder(gtk_file_chooser_get_filename(chooser), g_free);
      if (folder != nullptr) chosen = folder.get();
    }
    gtk_widget_destroy(dialog);
    Settle();
    return chosen;
  }

  void ShowProgress(const std::string& table, double fraction, int64_t rows) override {
    if (progress_ == nullptr) OpenProgress();
    gtk_label_set_text(GTK_LABEL(progress_label_), DialogText(ProgressHeading(table)).c_str());
    GtkProgressBar* bar = GTK_PROGRESS_BAR(progress_bar_);
    gtk_progress_bar_set_fraction(bar, std::clamp(fraction, 0.0, 1.0));
    gtk_progress_bar_set_text(bar, ProgressFigures(fraction, rows).c_str());
    Settle();
  }

  void EndProgress() override {
    if (progress_ == nullptr) return;
    gtk_widget_destroy(progress_);
    progress_ = progress_label_ = progress_bar_ = nullptr;
    Settle();
  }

  void SetPointer(PointerShape shape) override { pointer_ = shape; }

 private:
  void OpenProgress() {
    progress_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(progress_);
    gtk_window_set_title(window, kWindowTitle);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_deletable(window, FALSE);
    gtk_window_set_default_size(window, 360, -1);
    MakeTopLevel(window);
    g_signal_connect(progress_, "delete-event", G_CALLBACK(gtk_true), nullptr);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 18);
    progress_label_ = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(progress_label_), 0);
    progress_bar_ = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(progress_bar_), TRUE);
    gtk_box_pack_start(GTK_BOX(box), progress_label_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), progress_bar_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(progress_), box);
    gtk_widget_realize(progress_);
    gdk_window_set_cursor(gtk_widget_get_window(progress_), busy_cursor_);
    gtk_widget_show_all(progress_);
  }

  // The progress window and its two changing parts; nullptr when none is
  // shown. GTK owns them: destroying the window destroys the parts.
  GtkWidget* progress_ = nullptr;
  GtkWidget* progress_label_ = nullptr;
  GtkWidget* progress_bar_ = nullptr;
  GdkCursor* busy_cursor_ = nullptr;
  PointerShape pointer_ = PointerShape::kDefault;
};

}  // namespace

__attribute__((visibility("default"))) Desktop* QuillarkNewGtkDesktop() {
  static const bool initialised = [] {
    gtk_disable_setlocale();
    g_set_prgname(kProgramName);
    g_set_application_name(kWindowTitle);
    if (gtk_init_check(nullptr, nullptr) == FALSE) return false;
    SetDefaultIcon();
    return true;
  }();
  if (!initialised) return nullptr;
  return new GtkDesktop();
}

}  // namespace quillark
