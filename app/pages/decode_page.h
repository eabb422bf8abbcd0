// DecodePage: the Decode page. The user picks a
// source (old) file, a patch archive and the file to rebuild; the page checks
// the choice as it changes and runs the decoder library's job.
#pragma once
#include <cstdint>
#include <string>

#include "pages/operation_page.h"

namespace plenvok::app {

// The line the page adds when a job failed without saying why itself.
std::wstring decodeFailureText(int result);

class DecodePage : public OperationPage {
 public:
  explicit DecodePage(SharedState& shared);
  ~DecodePage() override;  // a running job uses the record

  const plenvok::DecodeJobParams& lastJob() const { return job_; }

 protected:
  BOOL onInitDialog() override;
  bool onSetActive() override;
  bool onKillActive() override;
  bool onCommand(int id, UINT code, HWND control) override;

 private:
  bool validateAll();
  void startJob();
  std::wstring failureText(int result) const override { return decodeFailureText(result); }
  bool succeeded(int result) const override { return result == plenvok::kDecodeOk; }

  static int PLENVOK_STDCALL onDecodeCallback(uint32_t messageId, uint32_t reserved, double stagePercent,
                                              int32_t overallPercent, uint32_t context, plenvok::WindowHandle owner);

  ui::HistoryCombo sourceCombo_;
  ui::HistoryCombo patchCombo_;
  ui::HistoryCombo targetCombo_;
  plenvok::DecodeJobParams job_{};
};

}  // namespace plenvok::app
