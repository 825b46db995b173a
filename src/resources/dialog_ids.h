// Numbers of the dialog resources and of their controls, shared by the dialog procedures
// and the front ends that present them.
#pragma once

#include <cstdint>

namespace vodarezazuv {

inline constexpr int32_t kDialogConnection = 101;
inline constexpr int32_t kDialogProxy = 103;
inline constexpr int32_t kDialogProperties = 104;

// Buttons every dialog has.
inline constexpr int32_t kIdOk = 1;
inline constexpr int32_t kIdCancel = 2;

// The connection dialog.
inline constexpr int32_t kIdDeleteLastProxy = 3;
inline constexpr int32_t kIdServer = 1000;
inline constexpr int32_t kIdUser = 1001;
inline constexpr int32_t kIdPassword = 1002;
inline constexpr int32_t kIdSsl = 1003;
inline constexpr int32_t kIdUtf8Urls = 1004;
inline constexpr int32_t kIdThreeStepUpload = 1005;
inline constexpr int32_t kIdThreeStepHelp = 1006;
inline constexpr int32_t kIdDetailedLog = 1007;
inline constexpr int32_t kIdUtf8Help = 1008;
inline constexpr int32_t kIdDeleteBeforeUpload = 1009;
inline constexpr int32_t kIdDeleteBeforeHelp = 1010;
inline constexpr int32_t kIdPresets = 1011;
inline constexpr int32_t kIdMultiStepUpload = 1019;
inline constexpr int32_t kIdMultiStepHelp = 1020;
inline constexpr int32_t kIdDirWithSlash = 1021;
inline constexpr int32_t kIdKeepMtime = 1045;
inline constexpr int32_t kIdKeepMtimeHelp = 1046;
inline constexpr int32_t kIdCertificates = 1022;
inline constexpr int32_t kIdProxyList = 1025;
inline constexpr int32_t kIdEditProxy = 1026;

// Shared by the connection and the proxy dialog: the password kept in the host's store.
inline constexpr int32_t kIdProtectPassword = 1024;
inline constexpr int32_t kIdChangePassword = 1038;

// The proxy dialog.
inline constexpr int32_t kIdProxyUser = 1012;
inline constexpr int32_t kIdProxyPassword = 1013;
inline constexpr int32_t kIdProxyHelp = 1014;
inline constexpr int32_t kIdProxyAsSystem = 1015;
inline constexpr int32_t kIdProxyNone = 1016;
inline constexpr int32_t kIdProxyNamed = 1017;
inline constexpr int32_t kIdProxyServer = 1018;

// The properties dialog.
inline constexpr int32_t kIdPropertyName = 1030;
inline constexpr int32_t kIdPropertyOwner = 1031;
inline constexpr int32_t kIdPropertyGroup = 1032;
inline constexpr int32_t kIdPropertySize = 1034;
inline constexpr int32_t kIdPropertyModified = 1035;
inline constexpr int32_t kIdPropertyCreated = 1036;
inline constexpr int32_t kIdPropertyLockedBy = 1037;
inline constexpr int32_t kIdPropertyQuotaFree = 1047;
inline constexpr int32_t kIdPropertyQuotaUsed = 1048;
// Their labels, shown with them when the server tells a folder's quota.
inline constexpr int32_t kIdPropertyQuotaFreeLabel = 1049;
inline constexpr int32_t kIdPropertyQuotaUsedLabel = 1050;

}  // namespace vodarezazuv
