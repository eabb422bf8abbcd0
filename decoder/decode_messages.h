// The decoder's message identifiers and texts, and its component versions.
#pragma once
#include <cstdint>

#include "common/patch_format.h"
#include "plenvok_decode.h"

namespace plenvok {

// The ids one engine reports, in the order a job sends them.
struct EngineMessages {
  uint32_t startProcessing;  // stage percent 5
  uint32_t writingHeader;    // 16
  uint32_t startLoading;     // 21
  uint32_t processing;       // 48, also the in-loop progress report
  uint32_t finalizing;       // 69
  uint32_t completed;        // 100
  uint32_t finishedOk;       // 100
  uint32_t finishedErrors;   // 100
};

inline constexpr EngineMessages kStandardMessages{
    kDecodeMsgStandardStart,      kDecodeMsgStandardWritingHeader, kDecodeMsgStandardLoading,
    kDecodeMsgStandardProcessing, kDecodeMsgStandardFinalizing,    kDecodeMsgStandardCompleted,
    kDecodeMsgStandardFinishedOk, kDecodeMsgStandardFinishedErrors};
inline constexpr EngineMessages kThalvexMessages{
    kDecodeMsgThalvexStart,      kDecodeMsgThalvexWritingHeader, kDecodeMsgThalvexLoading,
    kDecodeMsgThalvexProcessing, kDecodeMsgThalvexFinalizing,    kDecodeMsgThalvexCompleted,
    kDecodeMsgThalvexFinishedOk, kDecodeMsgThalvexFinishedErrors};

// The source checksum pass sends the same ids for both engines.
inline constexpr uint32_t kMsgSourceCheck = kDecodeMsgStandardLoading;  // stage percent 21
inline constexpr uint32_t kMsgSourceChecked = kDecodeMsgSourceChecked;  // stage percent 32

inline constexpr int32_t kStageStart = 5;
inline constexpr int32_t kStageHeader = 16;
inline constexpr int32_t kStageLoading = 21;
inline constexpr int32_t kStageChecked = 32;
inline constexpr int32_t kStageProcessing = 48;
inline constexpr int32_t kStageFinalizing = 69;
inline constexpr int32_t kStageDone = 100;

inline const EngineMessages& messagesFor(uint8_t engine) { return engine ? kThalvexMessages : kStandardMessages; }

// Text of a message id; "Unknown Callback Message ID" for ids not in the table.
const char16_t* decodeMessageText(int messageId);

// Texts of the two "newer version" notices.
inline constexpr const char16_t* kNewerVersionText =
    u"A Newer version of Plenvok for Windows is needed to extract the package!";
inline constexpr const char16_t* kNewerVersionCaption = u"Plenvok\u2122 Error!";
inline constexpr const char16_t* kInstallerNewerVersionText = u"Newer version need to perform the update!";
inline constexpr const char16_t* kInstallerNewerVersionCaption = u"Plenvok\u2122 v" PLENVOK_PRODUCT_VERSION_TEXT;

// Rows of the component version table: DLL, LIB, ENGINE, TEST App.
struct ComponentVersion {
  uint16_t component;
  uint32_t version;
  uint32_t build;
};
inline constexpr ComponentVersion kComponentVersions[4] = {{0x100, kPackedVersion, 810},
                                                           {0x200, kPackedVersion, 1648},
                                                           {0x300, kPackedVersion, 2856},
                                                           {0x400, kPackedVersion, kBuildNumber}};

}  // namespace plenvok
