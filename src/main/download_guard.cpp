/*
 * Filters page downloads when they start and routes each one it admits through the native save
 * dialog. The download-started handler cancels any download whose request address is not app data.
 * Otherwise it connects decide-destination, which keeps the download alive until the user's choice
 * sets its destination or cancels it.
 */
#include "main/download_guard.h"

#include <iostream>
#include <string>

#include "main/app_origin.h"

namespace ombrix {
namespace {

constexpr const char* kSaveTitle = "保存文件";

bool fromTheApp(const char* uri) {
  const std::string text(uri != nullptr ? uri : "");
  // Any data: address is admitted, as are blobs created by the app origin and the app's own pages.
  return text.starts_with("blob:ombrix://app/") || text.starts_with("data:") || isAppUri(text);
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer data) {
  auto& dialogs = *static_cast<Dialogs*>(data);
  // This extra reference keeps the download alive until the asynchronous dialog callback runs, and
  // that callback releases it on every outcome.
  WebKitDownload* pending = WEBKIT_DOWNLOAD(g_object_ref(download));
  const std::string name = suggestedName != nullptr && *suggestedName != '\0' ? suggestedName : "download";
  dialogs.chooseSaveFile({kSaveTitle, name, {}, {}}, [pending](SaveFileChoice choice) {
    if (choice.outcome == DialogOutcome::Accepted) {
      gchar* uri = g_filename_to_uri(choice.path.c_str(), nullptr, nullptr);
      if (uri != nullptr) {
        webkit_download_set_allow_overwrite(pending, TRUE);  // the dialog already asked
        webkit_download_set_destination(pending, uri);
        g_free(uri);
      } else {
        webkit_download_cancel(pending);
      }
    } else {
      webkit_download_cancel(pending);
    }
    g_object_unref(pending);
  });
  // Returning TRUE tells WebKit that this handler is deciding the destination.
  return TRUE;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer dialogs) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (!fromTheApp(uri)) {
    std::cerr << "[host] refused a download from outside the app\n";
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), dialogs);
}

}  // namespace

void guardDownloads(WebKitWebContext* context, Dialogs& dialogs) {
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), &dialogs);
}

}  // namespace ombrix
