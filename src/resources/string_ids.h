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
inline constexpr uint32_t kStringSettingsBusy = 170;
inline constexpr uint32_t kStringSettingsTooLarge = 171;
inline constexpr uint32_t kStringRootNameTaken = 172;
inline constexpr uint32_t kStringUnknownValue = 173;
inline constexpr uint32_t kStringServerUserPrompt = 174;
inline constexpr uint32_t kStringProxyUserPrompt = 175;

// The dialogs as a conversation: the list of settings and its words.
inline constexpr uint32_t kStringSettingsToChange = 2400;
inline constexpr uint32_t kStringOn = 2401;
inline constexpr uint32_t kStringOff = 2402;
inline constexpr uint32_t kStringPasswordSet = 2403;
inline constexpr uint32_t kStringNoValue = 2404;
inline constexpr uint32_t kStringEditChosenProxy = 2405;

// The system's proxy settings as the Linux build takes them (from the environment), and
// the proxy dialog's choice of them, which the resources word for Windows.
inline constexpr uint32_t kStringSystemProxyLinux = 2410;
inline constexpr uint32_t kStringHelpProxyLinux = 2411;
inline constexpr uint32_t kStringProxyAsSystemChoice = 2412;
inline constexpr uint32_t kStringProxyAsSystemChoiceLinux = 2413;

// Questions of a request: an untrusted certificate, a redirect.
inline constexpr uint32_t kStringSecurityWarning = 2420;
inline constexpr uint32_t kStringCertificateNotTrusted = 2421;
inline constexpr uint32_t kStringConnectAnyway = 2422;
inline constexpr uint32_t kStringContinue = 2423;

inline constexpr uint32_t kStringLocalTime = 2424;

// Modification times and quota
inline constexpr uint32_t kStringHelpKeepMtime = 2500;
inline constexpr uint32_t kStringQuotaNotComputed = 2501;
inline constexpr uint32_t kStringQuotaUnknown = 2502;
inline constexpr uint32_t kStringQuotaUnlimited = 2503;

}  // namespace vodarezazuv
