// Server presets of the connection dialog: the file "ferrit.inc" beside the library holds
// one line per kind of server, its name and the settings that suit it.
//
// The file is 8-bit text in the ANSI code page, read whole and cut into lines at carriage
// returns (a line feed right after one is skipped, empty lines vanish, so a file with line
// feeds alone is one line). A line starting with "#" is a comment; any other line is a list
// of fields separated by commas, without quoting or trimming, and one without a comma is
// ignored. The fields: name, server address, SSL, UTF-8 URLs, upload method ("2" one step,
// "1" three steps, anything else multi-step), delete before upload, directories with "/",
// keep modification dates; anything after the eighth is not read. Only the first character of the
// flags counts
// ("1" ticks the box, anything else clears it); an empty field, or one the line does not
// reach, changes nothing.
#pragma once

#include <cstddef>

#include "platform/dialog.h"

namespace vodarezazuv {

inline constexpr size_t kServerTypesPathSize = 1024;

// The presets file: the library's own file name with everything behind its last separator
// (a backslash or "/" on Windows) replaced by "ferrit.inc" ("/ferrit.inc" when the name is
// unknown or has no folder); cut to capacity - 1.
void ServerTypesFilePath(char16_t* out, size_t capacity);

// Fills the dialog's presets list from the file at path: "<Choose new server type from
// list>" and the names in file order, or "Could not find file ferrit.inc!" alone when the
// file is missing, empty or unreadable.
void FillServerPresets(DialogWindow& dialog, const char16_t* path);

// Applies the first line of the file at path whose name is exactly name (ANSI code page) to
// the connection dialog's controls; its server only when maySetServer. Nothing when there
// is no such line or no file.
void ApplyServerPreset(DialogWindow& dialog, const char16_t* path, const char* name,
                       bool maySetServer);

// Splits fields: returns the text up to the next separator (replaced by a NUL) and keeps
// the rest in *rest; called with text nullptr it goes on from *rest. Two separators in a
// row give an empty field; after the last field (the text behind the last separator) it
// returns nullptr.
char* NextField(char* text, char separator, char** rest);

}  // namespace vodarezazuv
