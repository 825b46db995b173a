#include "settings/server_presets.h"

#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/library_path.h"
#include "platform/local_file.h"
#include "platform/native_path.h"
#include "platform/string_resources.h"
#include "resources/dialog_ids.h"
#include "resources/string_ids.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

constexpr char16_t kServerTypesFileName[] = u"ferrit.inc";
// The file is a short list written by hand; anything larger is not it, and is not read.
constexpr int64_t kMaxServerTypesFile = 1 << 20;
constexpr size_t kFieldText = kNameLimit;  // names and servers: at most 258 characters

// The whole file, or an empty text when it cannot be opened or read, is empty or too large.
std::string ReadServerTypes(const char16_t* path) {
    LocalFile file;
    if (OpenLocalFile(path, LocalAccess::Read, LocalCreation::OpenExisting, file) !=
        LocalOpenError::None)
        return {};
    int64_t size = file.Size();
    if (size <= 0 || size > kMaxServerTypesFile)
        return {};
    std::string text(static_cast<size_t>(size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        int64_t read = file.Read(text.data() + got, text.size() - got);
        if (read < 0)
            return {};
        if (read == 0)
            break;
        got += static_cast<size_t>(read);
    }
    text.resize(got);
    // The lines are C texts: a NUL byte ends the file's text.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Calls visit with every preset line of text (comments and lines without a comma left out),
// each a terminated text inside text, until visit returns false.
template <typename Visit>
void ForEachPresetLine(std::string& text, Visit visit) {
    char* p = text.data();
    char* end = p + text.size();
    while (p < end) {
        char* line = p;
        while (p < end && *p != '\r')
            ++p;
        if (p < end) {
            *p++ = 0;
            if (p < end && *p == '\n')
                ++p;
        }
        if (*line == 0 || *line == '#' || std::strchr(line, ',') == nullptr)
            continue;
        if (!visit(line))
            return;
    }
}

bool IsSet(const char* field) {
    return field != nullptr && field[0] != 0;
}

void Tick(DialogWindow& dialog, int32_t id, const char* field) {
    if (IsSet(field))
        dialog.CheckItem(id, field[0] == '1');
}

void ApplyFields(DialogWindow& dialog, char** rest, bool maySetServer) {
    const char* server = NextField(nullptr, ',', rest);
    if (IsSet(server) && maySetServer) {
        char16_t wide[kFieldText + 1];
        AnsiToWide(server, wide, kFieldText);
        dialog.SetItemText(kIdServer, wide);
    }
    const char* ssl = NextField(nullptr, ',', rest);
    if (IsSet(ssl)) {
        dialog.CheckItem(kIdSsl, ssl[0] == '1');
        dialog.EnableItem(kIdCertificates, dialog.IsItemChecked(kIdSsl));
    }
    Tick(dialog, kIdUtf8Urls, NextField(nullptr, ',', rest));
    const char* upload = NextField(nullptr, ',', rest);
    if (IsSet(upload)) {
        if (upload[0] == '2') {
            dialog.CheckItem(kIdMultiStepUpload, false);
            dialog.EnableItem(kIdThreeStepUpload, false);
        } else {
            dialog.EnableItem(kIdThreeStepUpload, true);
            dialog.CheckItem(kIdMultiStepUpload, true);
            dialog.CheckItem(kIdThreeStepUpload, upload[0] == '1');
        }
    }
    Tick(dialog, kIdDeleteBeforeUpload, NextField(nullptr, ',', rest));
    Tick(dialog, kIdDirWithSlash, NextField(nullptr, ',', rest));
    Tick(dialog, kIdKeepMtime, NextField(nullptr, ',', rest));
}

}  // namespace

void ServerTypesFilePath(char16_t* out, size_t capacity) {
    if (capacity == 0)
        return;
    char16_t module[kServerTypesPathSize];
    LibraryPath(module, kServerTypesPathSize);
    size_t folder = LocalNameOffset(module);
    if (folder > 0)
        module[folder] = 0;
    else
        CopyBoundedW(module, u"/", kServerTypesPathSize - 1);
    CopyBoundedW(out, module, capacity - 1);
    AppendBoundedW(out, kServerTypesFileName, capacity - 1);
}

char* NextField(char* text, char separator, char** rest) {
    if (text == nullptr)
        text = *rest;
    if (text == nullptr)
        return nullptr;
    char* end = std::strchr(text, separator);
    if (end != nullptr) {
        *end = 0;
        *rest = end + 1;
    } else {
        *rest = nullptr;
    }
    return text;
}

void FillServerPresets(DialogWindow& dialog, const char16_t* path) {
    dialog.ClearList(kIdPresets);
    char16_t text[kFieldText + 1];
    std::string file = ReadServerTypes(path);
    if (file.empty()) {
        LoadStringW(kStringNoServerTypesFile, text, kFieldText + 1);
        dialog.AddListEntry(kIdPresets, text);
        return;
    }
    LoadStringW(kStringChooseServerType, text, kFieldText + 1);
    dialog.AddListEntry(kIdPresets, text);
    ForEachPresetLine(file, [&](char* line) {
        char* rest = nullptr;
        AnsiToWide(NextField(line, ',', &rest), text, kFieldText);
        dialog.AddListEntry(kIdPresets, text);
        return true;
    });
}

void ApplyServerPreset(DialogWindow& dialog, const char16_t* path, const char* name,
                       bool maySetServer) {
    std::string file = ReadServerTypes(path);
    ForEachPresetLine(file, [&](char* line) {
        char* rest = nullptr;
        if (std::strcmp(NextField(line, ',', &rest), name) != 0)
            return true;
        ApplyFields(dialog, &rest, maySetServer);
        return false;
    });
}

}  // namespace vodarezazuv
