// Exit statuses of an installer. Besides these, an installer exits with the
// decoder's own result (0 success, 1 checksum mismatch or cancel, negative
// codes for unusable inputs, see decoder/plenvok_decode.h); -4 and -5 also
// mean that the file found is neither the old nor the new version.
#pragma once

namespace plenvok::installer {

inline constexpr int kResultDamagedInstaller = 90;  // the installer's own file is damaged or incomplete
inline constexpr int kResultNoFileToUpdate = 91;    // no file to update was found or chosen
inline constexpr int kResultBackupFailed = 92;      // the backup copy could not be made; nothing changed
inline constexpr int kResultReplaceFailed = 93;     // the updated file could not take the original's place
inline constexpr int kResultBadCommandLine = 94;
inline constexpr int kResultCancelled = 95;         // the user did not agree to the update; nothing changed
inline constexpr int kResultCannotUnpack = 96;      // a compressed patch could not be unpacked beside the file
                                                    // (no room, or no memory); nothing changed

}  // namespace plenvok::installer
