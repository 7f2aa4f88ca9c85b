/*
 * Implements Dialogs with a GTK message dialog for confirmations and a native file chooser for
 * saving. Each call allocates a PendingAnswer, hands it to the "response" handler as user data and
 * registers a destroy notify that frees it once the handler is disconnected as the dialog goes
 * away. The response handlers take the callback out first, so that later notify only frees; if the
 * dialog vanishes unanswered, the notify answers Declined instead.
 */
#include "dialogs/gtk_dialogs.h"

namespace ombrix {
namespace {

using ConfirmDone = std::function<void(DialogOutcome)>;
using SaveDone = std::function<void(SaveFileChoice)>;

// The callback of one open dialog. If the dialog goes away without an answer (its parent was
// destroyed), the callback still runs once, as a refusal.
template <typename Done>
struct PendingAnswer {
  Done done;

  template <typename Value>
  void settle(Value value) {
    // Runs the callback at most once; it is moved out and cleared before the call, so a callback
    // that reaches this object again finds it empty.
    if (!done) return;
    auto callback = std::move(done);
    done = nullptr;
    callback(std::move(value));
  }
};

void onConfirmResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingAnswer<ConfirmDone>*>(data);
  // Any response other than Yes, including closing the window, counts as Declined.
  const auto outcome = response == GTK_RESPONSE_YES ? DialogOutcome::Accepted : DialogOutcome::Declined;
  auto callback = std::move(pending->done);
  pending->done = nullptr;
  // Destroying the dialog can finalize it and run onConfirmGone, which deletes pending, so the
  // callback is moved out beforehand.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (callback) callback(outcome);
}

void onConfirmGone(gpointer data, GClosure*) {
  auto* pending = static_cast<PendingAnswer<ConfirmDone>*>(data);
  pending->settle(DialogOutcome::Declined);
  delete pending;
}

void onSaveResponse(GtkNativeDialog* chooser, gint response, gpointer data) {
  auto* pending = static_cast<PendingAnswer<SaveDone>*>(data);
  SaveFileChoice choice{DialogOutcome::Declined, {}};
  if (response == GTK_RESPONSE_ACCEPT) {
    // An accepted response without a filename stays Declined.
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      choice = {DialogOutcome::Accepted, path};
      g_free(path);
    }
  }
  auto callback = std::move(pending->done);
  pending->done = nullptr;
  // Drops the reference from gtk_file_chooser_native_new; as with the confirm dialog, pending may
  // be freed here, hence the earlier move.
  g_object_unref(chooser);
  if (callback) callback(std::move(choice));
}

void onSaveGone(gpointer data, GClosure*) {
  auto* pending = static_cast<PendingAnswer<SaveDone>*>(data);
  pending->settle(SaveFileChoice{DialogOutcome::Declined, {}});
  delete pending;
}

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  void confirm(const ConfirmRequest& request, ConfirmDone done) override {
    // DESTROY_WITH_PARENT lets the dialog vanish without a response, the case onConfirmGone
    // answers.
    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    GtkWidget* dialog =
        gtk_message_dialog_new(parent_(), flags, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", request.text.c_str());
    if (dialog == nullptr) return done(DialogOutcome::Failed);
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    if (!request.detail.empty()) {
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.detail.c_str());
    }
    // Enter answers No unless the user picks Yes.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
    g_signal_connect_data(dialog, "response", G_CALLBACK(onConfirmResponse),
                          new PendingAnswer<ConfirmDone>{std::move(done)}, onConfirmGone, GConnectFlags{});
    gtk_widget_show(dialog);
  }

  void chooseSaveFile(const SaveFileRequest& request, SaveDone done) override {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(request.title.c_str(), parent_(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    if (chooser == nullptr) return done({DialogOutcome::Failed, {}});
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_current_name(files, request.suggestedName.c_str());
    // Without an extension no filter is added and every file is listed.
    if (!request.extension.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, request.filterName.c_str());
      gtk_file_filter_add_pattern(filter, ("*." + request.extension).c_str());
      gtk_file_chooser_add_filter(files, filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    g_signal_connect_data(chooser, "response", G_CALLBACK(onSaveResponse),
                          new PendingAnswer<SaveDone>{std::move(done)}, onSaveGone, GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace

std::unique_ptr<Dialogs> makeGtkDialogs(std::function<GtkWindow*()> parent) {
  return std::make_unique<GtkDialogs>(std::move(parent));
}

}  // namespace ombrix
