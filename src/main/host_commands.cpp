/*
 * Registers the host's commands on the bridge and answers each one through its Reply. Handlers
 * validate arguments at once and refuse bad ones straight away. Slow work goes elsewhere: vault
 * calls and file writes run through runBlocking, and dialogs and the system browser answer through
 * callbacks that capture the Reply. All of them share the CommandServices passed in, so its store,
 * dialogs and options must outlive the bridge's handlers.
 */
#include "main/host_commands.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "browser/system_browser.h"
#include "main/command_messages.h"
#include "main/command_rules.h"
#include "main/main_thread.h"
#include "main/session_commands.h"
#include "main/smoke_report.h"

namespace ombrix {
namespace {

// Sends exactly one answer: the value on success, otherwise the failure sentence.
void answer(const Reply& reply, const CommandResult& result) {
  if (result.ok) {
    reply.value(result.value);
  } else {
    reply.error(result.error);
  }
}

// A text argument, or "" when it is missing or not text.
std::string textArgument(const nlohmann::json& args, const char* name) {
  // find on a JSON value that is not an object yields end(), so non-object arguments also give "".
  const auto found = args.find(name);
  return found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Vault calls talk to the store over D-Bus: keep them off the main thread.
void onVault(Bridge& bridge, const char* name, CredentialStore& vault,
             CommandResult (*run)(CredentialStore&, const nlohmann::json&)) {
  // The handler holds the store by reference and the plain function pointer; the worker lambda
  // copies args and reply so both stay valid after the handler returns.
  bridge.on(std::string("command.") + name, [&vault, run](const nlohmann::json& args, Reply reply) {
    runBlocking([&vault, run, args, reply] { answer(reply, run(vault, args)); });
  });
}

void registerVaultCommands(Bridge& bridge, CredentialStore& vault) {
  onVault(bridge, "session_read", vault,
          [](CredentialStore& store, const nlohmann::json&) { return readSession(store); });
  onVault(bridge, "session_write", vault,
          [](CredentialStore& store, const nlohmann::json& args) { return writeSession(store, args); });
  onVault(bridge, "session_clear", vault,
          [](CredentialStore& store, const nlohmann::json&) { return clearSession(store); });
}

void registerOpenExternal(Bridge& bridge) {
  bridge.on("command.open_external", [](const nlohmann::json& args, Reply reply) {
    // A missing or non-text url is refused here, before externalUrl sees it; externalUrl's own
    // refusal covers text it rejects.
    if (!args.contains("url") || !args["url"].is_string()) return reply.error(messages::kLinkInvalid);
    const auto checked = externalUrl(textArgument(args, "url"));
    if (!checked.value) return reply.error(checked.refusal);
    // The reply is answered later, once the browser launch reports whether it started.
    openInSystemBrowser(*checked.value, [reply](bool launched) {
      if (launched) {
        reply.value(nullptr);
      } else {
        reply.error(messages::kBrowserFailed);
      }
    });
  });
}

void registerConfirmExit(Bridge& bridge, Dialogs& dialogs) {
  bridge.on("command.confirm_exit", [&dialogs](const nlohmann::json&, Reply reply) {
    dialogs.confirm({messages::kExitConfirmTitle, messages::kExitConfirmText, messages::kExitConfirmDetail},
                    [reply](DialogOutcome outcome) {
                      // Only a dialog failure is an error; Declined answers false and Accepted
                      // answers true.
                      if (outcome == DialogOutcome::Failed) return reply.error(messages::kExitConfirmFailed);
                      reply.value(outcome == DialogOutcome::Accepted);
                    });
  });
}

// Truncates any existing file; the stream state after close also reflects open, write and flush
// failures, so any of them returns false.
bool writeFileReplacing(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// The user's choice in the save dialog: write the image off the main thread, or report why not.
void saveChosenImage(const Reply& reply, std::shared_ptr<const std::string> bytes, SaveFileChoice choice) {
  // Cancelling the dialog is not an error: the page gets false, while a written file gets true.
  if (choice.outcome == DialogOutcome::Failed) return reply.error(messages::kSaveDialogFailed);
  if (choice.outcome == DialogOutcome::Declined) return reply.value(false);
  runBlocking([reply, bytes, path = std::move(choice.path)] {
    if (writeFileReplacing(path, *bytes)) {
      reply.value(true);
    } else {
      reply.error(messages::kImageSaveFailed);
    }
  });
}

void registerSaveChartPng(Bridge& bridge, Dialogs& dialogs) {
  bridge.on("command.save_chart_png", [&dialogs](const nlohmann::json& args, Reply reply) {
    auto image = chartImageBytes(textArgument(args, "data"));
    if (!image.value) return reply.error(image.refusal);
    // The decoded image is shared between the dialog callback and the worker, so it is not copied
    // when either lambda is copied.
    auto bytes = std::make_shared<const std::string>(std::move(*image.value));
    const SaveFileRequest request{messages::kSaveDialogTitle, suggestedPngName(textArgument(args, "filename")),
                                  messages::kPngFilterName, "png"};
    dialogs.chooseSaveFile(request, [reply, bytes](SaveFileChoice choice) {
      saveChosenImage(reply, bytes, std::move(choice));
    });
  });
}

void registerSmokeCommands(Bridge& bridge, const CommandServices& services) {
  // Flags are captured by value at registration, so later changes to the options do not reach
  // these handlers.
  const bool smoke = services.options.nativeSmoke;
  const bool closeConfirm = services.options.closeConfirmSmoke;
  bridge.on("command.native_smoke_enabled", [smoke](const nlohmann::json&, Reply reply) { reply.value(smoke); });
  bridge.on("command.native_smoke_close_confirm", [closeConfirm](const nlohmann::json&, Reply reply) {
    reply.value(closeConfirm);
  });
  // vault binds to the store that services refers to, not to the services copy, so it stays valid
  // after registration returns.
  bridge.on("command.native_smoke_vault", [smoke, &vault = services.vault](const nlohmann::json&, Reply reply) {
    if (!smoke) return reply.error(messages::kSmokeOnly);
    runBlocking([&vault, reply] { answer(reply, probeVault(vault)); });
  });
  const auto reportPath = services.options.smokeReportPath;
  bridge.on("command.native_smoke_report", [smoke, reportPath, mainWindow = services.mainWindow](
                                               const nlohmann::json& args, Reply reply) {
    if (!smoke) return reply.error(messages::kSmokeOnly);
    // Only a JSON true counts: a missing field, false or a string such as "true" all give false.
    const bool success = args.value("success", nlohmann::json(false)) == true;
    const std::string detail = textArgument(args, "detail");
    // With no report path nothing is written and the check goes on; a failed write is reported
    // before any exit.
    if (reportPath && !writeSmokeReport(*reportPath, success, detail)) {
      return reply.error(messages::kReportWriteFailed);
    }
    if (!success) {
      std::fflush(nullptr);
      // A failed check ends the process at once with status 1, after flushing stdio, without
      // answering the reply.
      _exit(1);
    }
    MainWindow* window = mainWindow();
    if (window == nullptr) return reply.error(messages::kCheckWindowMissing);
    // The reply goes out before the window is asked to close.
    reply.value(nullptr);
    window->requestClose();
  });
}

}  // namespace

// services is taken by value, but its members are references to objects owned by the caller.
void registerHostCommands(Bridge& bridge, CommandServices services) {
  registerVaultCommands(bridge, services.vault);
  registerOpenExternal(bridge);
  registerConfirmExit(bridge, services.dialogs);
  registerSaveChartPng(bridge, services.dialogs);
  registerSmokeCommands(bridge, services);
}

}  // namespace ombrix
