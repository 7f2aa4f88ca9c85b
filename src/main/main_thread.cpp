/*
 * Hands work to the main loop or to GLib's worker threads. Each function boxes the std::function
 * on the heap and gives GLib a deleter, and runGuarded logs exceptions so none escapes into GLib.
 */
#include "main/main_thread.h"

#include <exception>
#include <iostream>

#include <gio/gio.h>

namespace ombrix {
namespace {

using Work = std::function<void()>;

void runGuarded(Work& work) noexcept {
  try {
    work();
  } catch (const std::exception& error) {
    std::cerr << "[host] task failed: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "[host] task failed\n";
  }
}

}  // namespace

void runOnMainThread(Work work) {
  // A null context means the default main context; the destroy notify frees the boxed work once it
  // has run.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        runGuarded(*static_cast<Work*>(data));
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

void runBlocking(Work work) {
  // The task has no source object, cancellable or callback: it exists only to carry the work to a
  // worker thread.
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
  g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
    runGuarded(*static_cast<Work*>(data));
  });
  // Drops this function's reference; GTask keeps itself alive until the thread function returns,
  // and then frees the work.
  g_object_unref(task);
}

}  // namespace ombrix
