// The results of the patch-set jobs of both libraries (making a set, looking
// at a folder with one, applying one), and their texts.
#pragma once
#include <cstdint>

namespace plenvok {

enum class SetResult : int32_t {
  Ok = 0,
  Cancelled = 1,
  BadArguments = 2,       // a folder or file name missing, too many old versions, ...
  CannotReadFolder = 3,   // a folder cannot be listed
  LinkInFolder = 4,       // a link or junction where a file or folder is expected
  UnsupportedName = 5,    // a name a set cannot carry (see the path rules), or two equal but for case
  CannotReadFile = 6,
  FileChanged = 7,        // a file changed while it was being read
  CannotWriteSet = 8,
  NoMemory = 9,
  EncodeFailed = 10,      // the encoder could not make a member archive
  CannotOpenSet = 11,
  NotASet = 12,
  NewerFormat = 13,       // made by a newer version of Plenvok
  DamagedSet = 14,        // a checksum, length or index does not hold, or the set is cut short
  UnsafePath = 15,        // a path in the set breaks the path rules
  NoMatchingVersion = 16, // files match no version the set knows (the report lists them)
  NotEnoughSpace = 17,
  CannotStage = 18,       // the new files cannot be written beside the old ones
  BuildFailed = 19,       // a new file did not come out as the set says
  FileInUse = 20,         // a file to replace or remove is held open by another program
  CommitFailed = 21,      // a step of the update failed; everything was put back
  RecoveryFailed = 22,    // an interrupted update could not be finished or undone; run again
  TargetExists = 23,      // the folder to build the new version into exists
  WorkFolderBlocked = 24, // the update's work folder (.plenvok) cannot be used
  FolderBusy = 25,        // another update of the folder is running
};

// A sentence for a result, in English.
const char* setResultText(SetResult result);

}  // namespace plenvok
