/*
 * Carries an installer from the patch header it holds to an updated file. It reads the header from
 * the in-memory archive head, finds the file to update, and checks that the file's path is short
 * enough and that the file is the patch's source version. For a compressed archive it restores the
 * patch beside the file, then asks for confirmation. Last, it hands one settings record to
 * decodeInstallerFile. Every step reports a line through request.say, and each failure before the
 * decoder runs returns with the file untouched.
 */
#include "install_job.h"

#include <system_error>

#include "common/byte_stream.h"
#include "common/patch_header.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_identity.h"
#include "common/text.h"
#include "decoder/plenvok_decode.h"
#include "installer_result.h"
#include "unpacked_archive.h"

namespace plenvok::installer {
namespace {

// Widens the ASCII digits of std::to_string to UTF-16.
std::u16string numberText(uint64_t n) {
  std::u16string text;
  for (char c : std::to_string(n)) text.push_back(char16_t(c));
  return text;
}

// "NAME.bak", "NAME.1.bak", "NAME.2.bak", ...
NameFor backupNames(const NativePath& file) {
  // `base` is copied into the lambda, so the generator does not depend on `file` once this
  // returns. runInstall keeps the result alive through the decode.
  const std::u16string base = fromPath(file);
  return [base](unsigned n) { return toPath(n ? base + u"." + numberText(n) + u".bak" : base + u".bak"); };
}

// The file to update: the command line's, else the archive's source file name
// beside the installer, else in the current folder, else the user's choice.
// The name comes from the installer's file: it is looked for only when it is
// a bare file name, so that it can never reach outside those two folders.
NativePath findFileToUpdate(const InstallRequest& request, const std::u16string& expectedName) {
  // A file named on the command line is taken as given: neither the plain-name rule nor the
  // existence check applies to it.
  if (!request.fileFromCommandLine.empty()) return request.fileFromCommandLine;
  const bool plain = isPlainFileName(expectedName);
  if (plain) {
    // The installer's folder is tried before the current folder, and an empty folder is skipped.
    for (const NativePath& folder : {request.installerFile.folder(), request.currentFolder}) {
      if (folder.empty()) continue;
      const NativePath candidate = folder / toPath(expectedName);
      if (isRegularFile(candidate)) return candidate;
    }
  }
  // A name that is not plain is not shown to the user, and without a chooseFile callback the
  // result is empty, which the caller reports as no file found.
  return request.chooseFile ? request.chooseFile(plain ? expectedName : std::u16string()) : NativePath();
}

std::u16string resultText(int result) {
  switch (result) {
    case kDecodeFailed: return u"The update was cancelled, or the rebuilt file did not match its checksum.";
    case kDecodeBothCheckWordsFail: return u"The patch inside this installer is damaged.";
    case kDecodeNeedsNewerDecoder: return u"Newer version need to perform the update!";
    case kDecodeCannotOpen: return u"The file to update cannot be opened.";
    case kDecodeNotAnArchive: return u"The installer cannot read the patch it carries.";
    case kDecodeCannotCreateTarget:
      return u"The updated file cannot be created beside the original (is the folder writable?).";
    case kDecodeNoCommands: return u"The patch inside this installer is damaged.";
    case kResultBackupFailed: return u"The backup copy of the file could not be made.";
    case kResultReplaceFailed: return u"The updated file could not replace the original (is it in use?).";
    // The code's magnitude is shown, so a result of -7 reads "code 7".
    default: return u"The update failed (code " + numberText(static_cast<uint64_t>(result < 0 ? -result : result)) + u").";
  }
}

// Damaged and OutOfMemory reuse the installer image texts. Every other status reaching here gets
// the message about the folder.
std::u16string unpackFailureText(UnpackedArchive::Status status, const std::u16string& fileText) {
  switch (status) {
    case UnpackedArchive::Status::Damaged:
      return std::u16string(imageStatusText(ImageStatus::ArchiveDamaged)) + u" Nothing was changed.";
    case UnpackedArchive::Status::OutOfMemory:
      return std::u16string(imageStatusText(ImageStatus::OutOfMemory)) + u" Nothing was changed.";
    case UnpackedArchive::Status::Cancelled:
      return u"The update was cancelled. Nothing was changed.";
    default:
      return u"The patch could not be unpacked beside " + fileText +
             u" (is the folder writable, is the disk full?). Nothing was changed.";
  }
}

}  // namespace

std::u16string planText(const UpdatePlan& plan) {
  // An empty version falls back to the generic wording, and a named one becomes, for instance,
  // "version 1.2" with control characters escaped.
  auto version = [](const std::u16string& v, const char16_t* unnamed) {
    return v.empty() ? std::u16string(unnamed) : u"version " + escapeControls(v);
  };
  std::u16string text = u"Update " + escapeControls(fromPath(plan.file)) + u"\nfrom " +
                        version(plan.fromVersion, u"the old version") + u" to " +
                        version(plan.toVersion, u"the new version") + u"?\n";
  text += plan.keepBackup ? u"The current file will be kept as a backup beside it."
                          : u"No backup of the current file will be kept.";
  return text;
}

// Returns 0 both for a file it updated and for one already at the target version.
int runInstall(const InstallRequest& request, const InstallerImage& image) {
  const std::u16string installerText = fromPath(request.installerFile);

  PatchHeader header{};
  {
    MemoryStream head(image.archiveHead.data(), image.archiveHead.size());
    const int headerResult = readPatchHeader(head, header);
    if (headerResult != kHeaderOk) {
      // Only "needs a newer decoder" gets its own text; any other header failure is shown as a
      // damaged patch.
      request.say(resultText(headerResult == kHeaderNeedsNewerDecoder ? kDecodeNeedsNewerDecoder
                                                                       : kDecodeBothCheckWordsFail));
      // kHeaderNotAnArchive becomes kResultDamagedInstaller; other header codes are returned
      // unchanged as the exit status.
      return headerResult == kHeaderNotAnArchive ? kResultDamagedInstaller : headerResult;
    }
  }
  std::u16string expectedName;
  readField(header.sourceFileName, kPathUnits, expectedName);
  const bool plainName = isPlainFileName(expectedName);
  // A name that is not plain is never quoted to the user, since it was never looked for.
  const std::u16string shownName = plainName ? u"\"" + expectedName + u"\"" : u"the file to update";

  const NativePath file = findFileToUpdate(request, expectedName);
  if (file.empty()) {
    // An empty name counts as not found, not as a name that is not plain.
    if (!plainName && !expectedName.empty())
      request.say(u"The patch names its file \"" + escapeControls(expectedName) +
                  u"\", which is not a plain file name, so it was not looked for. Name the file to update on the "
                  u"command line. Nothing was changed.");
    else
      request.say(u"Could not find " + shownName +
                  u" next to the installer or in the current folder. Nothing was changed.");
    return kResultNoFileToUpdate;
  }
  const std::u16string fileText = fromPath(file);
  // Every name the update creates beside the file must fit: found out now,
  // before anything is read or unpacked.
  if (fileText.size() > kLongestFilePath) {
    request.say(u"The path of " + escapeControls(fileText) + u" is too long to update it (" +
                numberText(fileText.size()) + u" characters; at most " + numberText(kLongestFilePath) +
                u" leave room for the files made beside it). Nothing was changed.");
    // Reported as the decoder reports a target it cannot create, since the files beside the
    // original could not be named.
    return kDecodeCannotCreateTarget;
  }
  const FileVersionCheck check = checkFileVersion(fileText.c_str(), header);
  switch (check.version) {
    case FileVersion::Unreadable:
      request.say(u"Cannot open " + fileText + u". Nothing was changed.");
      return kResultNoFileToUpdate;
    case FileVersion::Target:
      request.say(fileText + u" is already up to date.");
      return 0;
    case FileVersion::Neither:
      request.say(fileText + u" is not the version this patch updates: it expects " + shownName + u" of " +
                  numberText(header.sourceSize) + u" bytes. Nothing was changed.");
      // A size other than the source's gives kDecodeSourceSizeDiffers. A matching size with
      // another checksum gives kDecodeSourceChecksumDiffers.
      return check.size != header.sourceSize ? kDecodeSourceSizeDiffers : kDecodeSourceChecksumDiffers;
    case FileVersion::Source:
      break;
  }
  // A null callback means never cancelled. On a cancel the lambda says the line itself, so callers
  // only return.
  auto cancelled = [&] {
    if (!request.cancelled || !request.cancelled()) return false;
    request.say(u"The update was cancelled. Nothing was changed.");
    return true;
  };

  // The installer's own file, held open from its check to the end of the
  // update (or opened now, for a caller that holds nothing).
  BinaryFile installer(1 << 16);
  // A handle held since the installer was checked is reused. Otherwise the file is opened by name
  // in ReadHeld mode.
  if (!(request.installerHandle != -1 ? installer.attach(request.installerHandle)
                                      : installer.open(request.installerFile, FileMode::ReadHeld))) {
    request.say(resultText(kDecodeNotAnArchive));
    return kResultDamagedInstaller;
  }
  // A compressed archive is restored beside the file, once, and checked
  // whole before the user is asked; the decoder then reads it from there.
  intptr_t container = installer.nativeHandle();
  // Without compression the decoder reads the archive in place, from the installer's own handle at
  // the payload offset.
  uint64_t archiveOffset = image.payloadOffset;
  UnpackedArchive unpacked;
  if (image.compressed) {
    request.say(u"Unpacking the patch...");
    const auto status = unpacked.unpack(installer, image, file, request.cancelled);
    // WrongSource comes from unpacking, later than checkFileVersion above, so the file changed in
    // between.
    if (status == UnpackedArchive::Status::WrongSource) {  // it changed since it was checked
      request.say(fileText + u" is not the version this patch updates. Nothing was changed.");
      return kDecodeSourceChecksumDiffers;
    }
    if (status != UnpackedArchive::Status::Ok) {
      request.say(unpackFailureText(status, fileText));
      return status == UnpackedArchive::Status::Damaged     ? kResultDamagedInstaller
             : status == UnpackedArchive::Status::Cancelled ? kResultCancelled
                                                            : kResultCannotUnpack;
    }
    // `unpacked` lives to the end of runInstall, so the handle it passes to the decoder stays open
    // through the decode.
    container = unpacked.handle();
    archiveOffset = unpacked.archiveOffset();
  }
  // Checked after unpacking and before the question, so a cancel during unpacking is not followed
  // by the question.
  if (cancelled()) return kResultCancelled;

  const bool keepBackup = image.settings.backUpTarget != 0;
  if (request.confirm) {
    // Reads a version field, which may have no terminator, up to kVersionTextUnits units.
    auto text = [](const char16_t* field) { return std::u16string(field, fieldLength(field, kVersionTextUnits)); };
    const UpdatePlan plan{absolutePath(file), text(header.sourceVersion), text(header.targetVersion), keepBackup};
    if (!request.confirm(plan)) {
      request.say(u"The update was cancelled. Nothing was changed.");
      return kResultCancelled;
    }
  }

  request.say(u"Updating " + fileText + u"...");
  // A copy of the record from the image, with the per-run fields (archive position, callbacks,
  // owner window and paths) written over it.
  InstallerSettings settings = image.settings;
  settings.archiveOffset = archiveOffset;
  settings.userData = request.userData;
  settings.ownerWindow = request.owner;
  settings.progressCallback = request.progress;
  // Source and target are the same path, since the file is updated in place under its own name.
  if (!writeField(settings.installerPath, kPathUnits, installerText) ||
      !writeField(settings.sourcePath, kPathUnits, fileText) || !writeField(settings.targetPath, kPathUnits, fileText)) {
    request.say(resultText(kDecodeCannotOpen) + u" Nothing was changed.");
    return kDecodeCannotOpen;  // the installer's own path is too long for the record
  }
  const NameFor backups = backupNames(file);
  TargetRules rules;
  rules.mayBeSource = true;
  // Backup names are offered only when the record asks for a backup; `backups` outlives the decode
  // call that reads it through this pointer.
  rules.backupNames = keepBackup ? &backups : nullptr;
  TargetOutcome outcome;
  const int result = decodeInstallerFile(settings, container, rules, &outcome);
  if (result == kDecodeOk) {
    std::u16string done = fileText + u" was updated successfully.";
    // A backup is mentioned only when the decoder reports one it made.
    if (!outcome.backup.empty()) done += u" The previous version was kept as " + fromPath(outcome.backup) + u".";
    request.say(done);
    return 0;
  }
  // The new version was right but could not take the file's place.
  if (outcome.verified) {
    const int status = outcome.placement == PlaceResult::BackupFailed ? kResultBackupFailed : kResultReplaceFailed;
    if (outcome.backup.empty())
      request.say(resultText(status) + u" " + fileText + u" was left unchanged.");
    else
      request.say(resultText(status) + u" " + fileText + u" could not be found where it was: its previous version is kept as " +
                  fromPath(outcome.backup) + u".");
    return status;
  }
  // Every other decoder result is shown through resultText and becomes the exit status as it is.
  request.say(resultText(result) + u" " + fileText + u" was left unchanged.");
  return result;
}

}  // namespace plenvok::installer
