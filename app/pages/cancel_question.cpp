/*
 * Puts the cancel question through the runner, keeping the Yes or No the callback records in a
 * local.
 */
#include "pages/cancel_question.h"

#include "product_names.h"
#include "ui/message_box.h"

namespace plenvok::app {

bool askToCancelJob(plenvok::JobRunner& runner, HWND page) {
  bool cancel = false;
  runner.askToCancel([page, &cancel] {
    cancel = ui::showMessageBox(page, L"Cancel current operation?", kProductTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
    return cancel;
  });
  return cancel;
}

}  // namespace plenvok::app
