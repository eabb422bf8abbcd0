/*
 * Gives each SetResult the sentence shown to a user. The texts fall into two groups: results met
 * while making a set from folders and files, and results met while opening, checking and applying
 * one. Several texts in the second group state whether anything was changed or whether everything
 * was put back.
 */
#include "patch_set_result.h"

namespace plenvok {

// Returns a pointer to a string literal, so the text lasts for the whole program and needs no
// freeing.
const char* setResultText(SetResult result) {
  switch (result) {
    case SetResult::Ok: return "done";
    case SetResult::Cancelled: return "cancelled; nothing was changed";
    case SetResult::BadArguments: return "the job is missing a folder or a file, or names too many";
    case SetResult::CannotReadFolder: return "a folder cannot be read";
    case SetResult::LinkInFolder: return "a folder holds a link or junction, which a set never follows";
    case SetResult::UnsupportedName: return "a name cannot be carried by a set";
    case SetResult::CannotReadFile: return "a file cannot be read";
    case SetResult::FileChanged: return "a file changed while it was being read";
    case SetResult::CannotWriteSet: return "the set cannot be written";
    case SetResult::NoMemory: return "not enough memory";
    case SetResult::EncodeFailed: return "a file's patch could not be made";
    case SetResult::CannotOpenSet: return "the set cannot be opened";
    case SetResult::NotASet: return "not a patch set";
    case SetResult::NewerFormat: return "the set needs a newer version of Plenvok";
    case SetResult::DamagedSet: return "the set is damaged or incomplete";
    case SetResult::UnsafePath: return "the set names a path that is not allowed; it was refused";
    case SetResult::NoMatchingVersion: return "files in the folder match no version the set knows";
    case SetResult::NotEnoughSpace: return "not enough free space on the folder's disk";
    case SetResult::CannotStage: return "the new files cannot be written in the folder";
    case SetResult::BuildFailed: return "a new file did not come out as the set says; nothing was changed";
    case SetResult::FileInUse: return "a file to replace is in use by another program; nothing was changed";
    case SetResult::CommitFailed: return "a file could not be replaced; everything was put back as it was";
    case SetResult::RecoveryFailed:
      return "an interrupted update could not be completed or undone; run the command again";
    case SetResult::TargetExists: return "the folder for the new version exists already";
    case SetResult::WorkFolderBlocked: return "the folder's .plenvok work folder cannot be used";
    case SetResult::FolderBusy: return "another update of the folder is running; nothing was changed";
  }
  // Reached only for a value that matches no case of the switch.
  return "unknown result";
}

}  // namespace plenvok
