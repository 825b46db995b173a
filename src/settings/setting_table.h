// The connection settings that are one key of the settings file, one field of the record and
// one control of the connection dialog each. Loading, showing, taking from the dialog and
// writing go through these rows; a new setting of that kind is one more row (and its control
// and text in the resources).
#pragma once

#include <cstdint>
#include <span>

#include "settings/connection_settings.h"

namespace vodarezazuv {

using TextField = char16_t (ConnectionSettings::*)[kNameLimit + 1];
using FlagField = bool ConnectionSettings::*;

// Exactly one of text and flag is set. A flag is kept in the file as "1" or "0" only when it
// differs from its default; at its default the key is removed.
struct ConnectionSettingRow {
    const char16_t* key;
    TextField text;
    FlagField flag;
    int32_t control;
    bool byDefault;
};

// In the order the connection dialog writes the keys of a new section.
extern const std::span<const ConnectionSettingRow> kConnectionSettingRows;

// The value a flag row writes for on: nullptr (remove the key) at its default, else "1"/"0".
const char16_t* FlagValue(const ConnectionSettingRow& row, bool on);

}  // namespace vodarezazuv
