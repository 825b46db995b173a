#include "settings/setting_table.h"

#include "resources/dialog_ids.h"

namespace vodarezazuv {

namespace {

constexpr ConnectionSettingRow Text(const char16_t* key, TextField field, int32_t control) {
    return {key, field, nullptr, control, false};
}

constexpr ConnectionSettingRow Flag(const char16_t* key, FlagField field, int32_t control,
                                    bool byDefault = false) {
    return {key, nullptr, field, control, byDefault};
}

constexpr ConnectionSettingRow kRows[] = {
    Text(u"server", &ConnectionSettings::server, kIdServer),
    Text(u"user", &ConnectionSettings::user, kIdUser),
    Flag(u"ssl", &ConnectionSettings::ssl, kIdSsl),
    Flag(u"utf8urls", &ConnectionSettings::utf8urls, kIdUtf8Urls),
    Flag(u"3stepupload", &ConnectionSettings::threeStepUpload, kIdThreeStepUpload),
    Flag(u"multistepupload", &ConnectionSettings::multistepupload, kIdMultiStepUpload, true),
    Flag(u"deletebeforeupload", &ConnectionSettings::deletebeforeupload, kIdDeleteBeforeUpload),
    Flag(u"detailedlog", &ConnectionSettings::detailedlog, kIdDetailedLog),
    Flag(u"apacheDirWithSlash", &ConnectionSettings::apacheDirWithSlash, kIdDirWithSlash),
    Flag(u"keepmtime", &ConnectionSettings::keepmtime, kIdKeepMtime),
};

}  // namespace

const std::span<const ConnectionSettingRow> kConnectionSettingRows{kRows};

const char16_t* FlagValue(const ConnectionSettingRow& row, bool on) {
    if (on == row.byDefault)
        return nullptr;
    return on ? u"1" : u"0";
}

}  // namespace vodarezazuv
