// EncodePage: the Encode page. The user picks a
// source (old) and a target (new) file and the patch archive to write, the
// engine and the process priority; the page checks the choice as it changes,
// composes the patch path, and runs the encoder library's job.
#pragma once
#include <cstdint>
#include <string>

#include "pages/operation_page.h"

namespace plenvok::app {

// The patch path for a source and target: the target's file name (or the
// source's) in the folder of the current patch path (or of the target, or of
// the source), followed by ".Plenvok". Empty when there is no name.
std::wstring composePatchPath(const std::wstring& source, const std::wstring& target, const std::wstring& patch);

// The patch path after choosing the engine: ".tvn" appended for Thalvex, cut
// off again at its first occurrence for the standard engine.
std::wstring patchPathForEngine(const std::wstring& patch, bool thalvex);

// The line the page adds when a job failed without the library saying why
// (the page asks the library for no stage messages, which carry the reasons).
std::wstring encodeFailureText(int result);

// A file's version resource as "%d.%02d.%03d.%04d"; empty when it has none.
std::wstring fileVersionText(const std::wstring& path, uint32_t* high = nullptr, uint32_t* low = nullptr);

class EncodePage : public OperationPage {
 public:
  explicit EncodePage(SharedState& shared);
  ~EncodePage() override;  // a running job uses the record

  // The record the last job was started with.
  const plenvok::EncodeJobParams& lastJob() const { return job_; }

 protected:
  BOOL onInitDialog() override;
  bool onSetActive() override;
  bool onKillActive() override;
  bool onCommand(int id, UINT code, HWND control) override;

 private:
  struct FileCheck {
    int comboId;
    int versionId;
    const wchar_t* emptyText;
    const wchar_t* missingText;
    const wchar_t* defaultVersion;
  };
  static const FileCheck kSourceCheck, kTargetCheck;
  // The check of the source or the target file; the edit of its version
  // shows the file's version resource, or the default text for typing.
  bool checkFile(const FileCheck& check, uint32_t version[2]);
  // One file's check alone with its hints; composes the patch path when the
  // file is valid and the encoder is bound. True when Encode may be pressed.
  bool validateFile(const FileCheck& check, uint32_t version[2]);
  bool validatePatch();
  bool validateAll();
  void composePatchPath();
  void onEngineChosen();
  void browseForFile(ui::HistoryCombo& combo, bool source);
  void browseForPatchFolder();
  void startJob();
  std::wstring failureText(int result) const override { return encodeFailureText(result); }
  bool succeeded(int result) const override { return result == plenvok::kEncodeOk; }

  static int32_t PLENVOK_STDCALL onEncodeCallback(uint32_t messageId, uint32_t reserved, double stagePercent,
                                                  uint32_t overallPercent, void* context);

  ui::HistoryCombo sourceCombo_;
  ui::HistoryCombo targetCombo_;
  ui::HistoryCombo patchCombo_;
  uint32_t sourceFileVersion_[2] = {};
  uint32_t targetFileVersion_[2] = {};
  plenvok::EncodeJobParams job_{};
};

}  // namespace plenvok::app
