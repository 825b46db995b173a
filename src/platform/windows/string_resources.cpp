#include "platform/string_resources.h"

#include "platform/codepage.h"
#include "platform/portable/system_parts.h"
#include "platform/windows/win32.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

Language SystemLanguage() {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN ? Language::German
                                                                    : Language::English;
}

namespace {

// String `id` of the module's string table in language, as LoadStringW finds it: blocks of
// sixteen counted strings, block id / 16 + 1. The language is named rather than left to the
// thread's user-interface language, so that it is the process language and nothing else.
// Only kernel calls: this also runs while the library is being loaded.
bool FindTableString(Language language, uint32_t id, const wchar_t** text, size_t* length) {
    HMODULE module = ThisModule();
    HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(6) /* RT_STRING */,
                                  MAKEINTRESOURCEW((id >> 4) + 1), ResourceLanguage(language));
    if (found == nullptr)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    const auto* block =
        loaded != nullptr ? static_cast<const wchar_t*>(LockResource(loaded)) : nullptr;
    if (block == nullptr)
        return false;
    const wchar_t* end = block + SizeofResource(module, found) / sizeof(wchar_t);
    const wchar_t* p = block;
    for (uint32_t i = 0; i < (id & 15); ++i) {
        if (p >= end)
            return false;
        p += 1 + *p;
    }
    if (p >= end || *p == 0 || p + 1 + *p > end)
        return false;
    *length = *p;
    *text = p + 1;
    return true;
}

}  // namespace

WORD ResourceLanguage(Language language) {
    return language == Language::German ? MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)
                                        : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

size_t LoadStringW(uint32_t id, char16_t* buffer, size_t capacity) {
    if (capacity == 0)
        return 0;
    buffer[0] = 0;
    const wchar_t* text = nullptr;
    size_t length = 0;
    if (!FindTableString(ProcessLanguage(), id, &text, &length))
        return 0;
    if (length > capacity - 1)
        length = capacity - 1;
    for (size_t i = 0; i < length; ++i)
        buffer[i] = static_cast<char16_t>(text[i]);
    buffer[length] = 0;
    return length;
}

size_t LoadStringA(uint32_t id, char* buffer, size_t capacity) {
    char16_t wide[4096];
    LoadStringW(id, wide, sizeof wide / sizeof wide[0]);
    return WideToAnsi(wide, buffer, capacity);
}

}  // namespace vodarezazuv
