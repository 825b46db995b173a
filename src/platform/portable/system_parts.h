// What each system gives the code that Linux and Windows share: the clock, the user's
// language, the temporary folder and the opening of a temporary file. Only the platform
// layer includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/string_resources.h"

namespace vodarezazuv {

// Milliseconds of the system's monotonic clock, wrapping at 2^32.
uint32_t SystemTickCount();

// The language the user's environment asks for.
Language SystemLanguage();

// The system's temporary folder with its separator at the end, into folder (capacity
// elements); 0 when it cannot be had or does not fit, else its length.
size_t SystemTempFolder(char16_t* folder, size_t capacity);

// The number temporary names start from in this process.
uint32_t SystemProcessNumber();

// Opens the temporary file of that name for writing, emptied, private to the user and never
// through a link; with createNew only if no file has the name yet. The system's file, or -1.
intptr_t OpenSystemTempFile(const char16_t* name, bool createNew);

// Whether the last OpenSystemTempFile failed because the name was taken.
bool SystemTempNameTaken();

}  // namespace vodarezazuv
