// JobReport: how a job's stage messages reach its caller.
//
// A library-mode job calls the record's DecodeProgressCallback (stdcall, with
// the stage percent); an installer-mode job calls the settings'
// InstallerProgressCallback (cdecl, no stage percent). Either may be absent.
#pragma once
#include <cstdint>

#include "plenvok_decode.h"

namespace plenvok {

enum class DecodeMode { Library, Installer };

class JobReport {
 public:
  JobReport() = default;  // reports nothing

  static JobReport library(DecodeProgressCallback callback, uint32_t userData, WindowHandle owner) {
    JobReport r;
    r.mode_ = DecodeMode::Library;
    r.library_ = callback;
    r.userData_ = userData;
    r.owner_ = owner;
    return r;
  }
  static JobReport installer(InstallerProgressCallback callback, uintptr_t userData, WindowHandle owner) {
    JobReport r;
    r.mode_ = DecodeMode::Installer;
    r.installer_ = callback;
    r.userData_ = userData;
    r.owner_ = owner;
    return r;
  }

  DecodeMode mode() const { return mode_; }
  // Whether reports reach a callback (which may also cancel the job).
  bool delivers() const { return mode_ == DecodeMode::Library ? library_ != nullptr : installer_ != nullptr; }

  // Sends one report; true when the caller answered with its mode's cancel
  // value (only in-loop reports act on that).
  bool send(uint32_t messageId, double value, int32_t stagePercent) const {
    if (mode_ == DecodeMode::Library && library_) {
      return library_(messageId, 0, value, stagePercent, static_cast<uint32_t>(userData_), owner_) ==
             kDecodeCancel;
    }
    if (mode_ == DecodeMode::Installer && installer_) {
      return installer_(messageId, 0, 0.0, value, userData_, owner_) == kInstallerCancel;
    }
    return false;
  }

 private:
  DecodeMode mode_ = DecodeMode::Library;
  DecodeProgressCallback library_ = nullptr;
  InstallerProgressCallback installer_ = nullptr;
  uintptr_t userData_ = 0;
  WindowHandle owner_ = nullptr;
};

}  // namespace plenvok
