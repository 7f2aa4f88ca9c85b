// Native dialogs the host commands show. Each shows its dialog without blocking the window's event
// loop and reports the user's decision through a callback on the main thread.
#pragma once

#include <functional>
#include <string>

namespace ombrix {

enum class DialogOutcome { Accepted, Declined, Failed };

struct ConfirmRequest {
  std::string title;
  std::string text;
  std::string detail;
};

struct SaveFileRequest {
  std::string title;
  std::string suggestedName;
  std::string filterName;   // e.g. "PNG图片"; no filter when `extension` is empty
  std::string extension;    // without the dot, e.g. "png"
};

// A save-file choice: Accepted with the chosen path, Declined when cancelled, Failed when the dialog
// could not be shown.
struct SaveFileChoice {
  DialogOutcome outcome = DialogOutcome::Failed;
  std::string path;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A Yes/No question, modal to the main window: Accepted means Yes.
  virtual void confirm(const ConfirmRequest& request, std::function<void(DialogOutcome)> done) = 0;
  virtual void chooseSaveFile(const SaveFileRequest& request, std::function<void(SaveFileChoice)> done) = 0;
};

}  // namespace ombrix
