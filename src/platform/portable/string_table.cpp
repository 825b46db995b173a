// The parts of the string resources that every system shares: the process language, the
// language a locale name stands for, and the strings and dialogs of the table generated
// from src/resources.
#include <algorithm>
#include <cstring>

#include "platform/portable/system_parts.h"
#include "platform/string_resources.h"
#include "resources/resource_table.h"

namespace vodarezazuv {

namespace {

// Chosen on first use, which is the library's load: it may run before other initialisers.
Language& LanguageSlot() {
    static Language language = SystemLanguage();
    return language;
}

}  // namespace

Language ProcessLanguage() {
    return LanguageSlot();
}

void SetProcessLanguage(Language language) {
    LanguageSlot() = language;
}

Language LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value != nullptr && value[0] != 0) {
            return std::strncmp(value, "de", 2) == 0 ? Language::German : Language::English;
        }
    }
    return Language::English;
}

const char16_t* FindString(Language language, uint32_t id) {
    const ResourceTables& table = kResourceTables[static_cast<int>(language)];
    const StringResource* end = table.strings + table.stringCount;
    const StringResource* found = std::lower_bound(
        table.strings, end, id, [](const StringResource& r, uint32_t key) { return r.id < key; });
    return found != end && found->id == id ? found->text : nullptr;
}

const DialogResource* FindDialogResource(Language language, int32_t id) {
    const ResourceTables& table = kResourceTables[static_cast<int>(language)];
    for (size_t i = 0; i < table.dialogCount; ++i) {
        if (table.dialogs[i].id == id)
            return &table.dialogs[i];
    }
    return nullptr;
}

const DialogResource* FindDialogResource(int32_t id) {
    return FindDialogResource(ProcessLanguage(), id);
}

}  // namespace vodarezazuv
