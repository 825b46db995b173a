#include "platform/string_resources.h"

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/portable/system_parts.h"
#include "resources/string_ids.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

Language SystemLanguage() {
    return LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                              std::getenv("LANG"));
}

namespace {

// Texts that name what the Windows build uses where the Linux build uses something else:
// the system's proxy settings here are the environment's (libcurl reads http_proxy,
// https_proxy and no_proxy), not Internet Explorer's.
struct Rewording {
    uint32_t id;
    uint32_t linuxId;
};
constexpr Rewording kLinuxWording[] = {
    {kStringSystemProxy, kStringSystemProxyLinux},
    {kStringHelpProxy, kStringHelpProxyLinux},
    {kStringProxyAsSystemChoice, kStringProxyAsSystemChoiceLinux},
};

const char16_t* LinuxString(Language language, uint32_t id) {
    for (const Rewording& rewording : kLinuxWording) {
        if (rewording.id == id)
            return FindString(language, rewording.linuxId);
    }
    return FindString(language, id);
}

}  // namespace

size_t LoadStringW(uint32_t id, char16_t* buffer, size_t capacity) {
    if (capacity == 0)
        return 0;
    const char16_t* text = LinuxString(ProcessLanguage(), id);
    CopyBoundedW(buffer, text != nullptr ? text : u"", capacity - 1);
    return WideLength(buffer);
}

size_t LoadStringA(uint32_t id, char* buffer, size_t capacity) {
    const char16_t* text = LinuxString(ProcessLanguage(), id);
    return WideToAnsi(text != nullptr ? text : u"", buffer, capacity);
}

}  // namespace vodarezazuv
