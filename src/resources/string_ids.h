// Numbers of the string resources the plugin loads by name.
#pragma once

#include <cstdint>

namespace vodarezazuv {

inline constexpr uint32_t kStringChooseServerType = 128;
inline constexpr uint32_t kStringNoServerTypesFile = 129;
inline constexpr uint32_t kStringHelpFileName = 130;
inline constexpr uint32_t kStringHelpText = 131;
inline constexpr uint32_t kStringChunkedWarning = 132;
inline constexpr uint32_t kStringHelpCaption = 144;
inline constexpr uint32_t kStringHelpThreeStepUpload = 145;
inline constexpr uint32_t kStringHelpUtf8Urls = 146;
inline constexpr uint32_t kStringHelpDeleteBeforeUpload = 147;
inline constexpr uint32_t kStringHelpProxy = 148;
inline constexpr uint32_t kStringHelpMultiStepUpload = 149;
inline constexpr uint32_t kStringNoProxy = 150;
inline constexpr uint32_t kStringSystemProxy = 151;
inline constexpr uint32_t kStringAddNewProxy = 152;
inline constexpr uint32_t kStringServerPasswordPrompt = 153;
inline constexpr uint32_t kStringProxyPasswordPrompt = 154;
inline constexpr uint32_t kStringProxyInUse = 155;
inline constexpr uint32_t kStringReservedName = 156;
inline constexpr uint32_t kStringErrorCaption = 157;
inline constexpr uint32_t kStringPasswordNotSaved = 158;
inline constexpr uint32_t kStringSettingsNotWritten = 159;
inline constexpr uint32_t kStringMoreOptions = 160;
inline constexpr uint32_t kStringApplySettings = 161;
inline constexpr uint32_t kStringSettingsBusy = 170;
inline constexpr uint32_t kStringSettingsTooLarge = 171;
inline constexpr uint32_t kStringRootNameTaken = 172;
inline constexpr uint32_t kStringUnknownValue = 173;
inline constexpr uint32_t kStringServerUserPrompt = 174;
inline constexpr uint32_t kStringProxyUserPrompt = 175;

}  // namespace vodarezazuv
