#include "http/folder_record.h"

#include "http/connection.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

// Folders are keyed as the listed versions are: "/" only, no trailing "/".
std::u16string KeyOf(const char16_t* path) {
    return ListedVersionKey(path);
}

std::u16string Folded(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

bool IsAscii(const std::u16string& text) {
    for (char16_t c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

struct Place {
    std::u16string folder;
    std::u16string name;
};

Place PlaceOf(const std::u16string& key) {
    size_t slash = key.rfind(u'/');
    if (slash == std::u16string::npos)
        return {u"", key};
    return {slash == 0 ? u"/" : key.substr(0, slash), key.substr(slash + 1)};
}

// Whether two folder keys may name one folder: a server on a case-blind file system takes
// "/dav/Docs" for "/dav/docs".
bool MaySameFolder(const std::u16string& a, const std::u16string& b) {
    return Folded(a) == Folded(b);
}

// Whether the recorded folder is at path or below it.
bool RecordWithin(const FolderRecord& record, const std::u16string& path) {
    std::u16string folder = Folded(record.folder);
    std::u16string at = Folded(path);
    if (at == u"/" || folder == at)
        return true;
    return folder.size() > at.size() && folder.compare(0, at.size(), at) == 0 &&
           folder[at.size()] == u'/';
}

const std::u16string& SpellingOf(const std::pair<const std::u16string, RecordedName>& entry) {
    return entry.second.spelling.empty() ? entry.first : entry.second.spelling;
}

void AddName(FolderRecord& record, const std::u16string& name) {
    std::u16string folded = Folded(name);
    auto found = record.names.find(folded);
    if (found != record.names.end()) {
        if (SpellingOf(*found) != name)
            found->second.severalSpellings = true;
        return;
    }
    size_t units = folded.size() + (folded == name ? 0 : name.size());
    if (record.names.size() >= kFolderRecordNames || record.units + units > kFolderRecordUnits) {
        DropFolderRecord(record);
        return;
    }
    RecordedName recorded{folded == name ? u"" : name, false};
    record.names.emplace(std::move(folded), std::move(recorded));
    record.units += units;
}

}  // namespace

uint32_t BeginFolderRecord(FolderRecord& record, const char16_t* folderPath, uint32_t now) {
    uint32_t number = record.listingNumber + 1;
    DropFolderRecord(record);
    record.folder = KeyOf(folderPath);
    record.listingNumber = number;
    record.takenAt = now;
    return number;
}

void AddListedName(FolderRecord& record, uint32_t listingNumber, const char16_t* name) {
    if (!record.folder.empty() && record.listingNumber == listingNumber)
        AddName(record, name);
}

void CompleteFolderRecord(FolderRecord& record, uint32_t listingNumber) {
    if (!record.folder.empty() && record.listingNumber == listingNumber)
        record.complete = true;
}

void RecordEmptyFolder(FolderRecord& record, const char16_t* folderPath, uint32_t now) {
    BeginFolderRecord(record, folderPath, now);
    record.complete = true;
}

void DropFolderRecord(FolderRecord& record) {
    // A new number, so that a listing still being read does not fill what comes next.
    ++record.listingNumber;
    record.folder.clear();
    record.complete = false;
    record.units = 0;
    record.names.clear();
}

Existence KnownExistence(const FolderRecord& record, const char16_t* remotePath, uint32_t now) {
    if (record.folder.empty() || !record.complete)
        return Existence::Unknown;
    Place place = PlaceOf(KeyOf(remotePath));
    // A name longer than a listing's entry can hold was never listed.
    if (place.folder != record.folder || place.name.empty() || place.name.size() > kNameLimit)
        return Existence::Unknown;
    auto found = record.names.find(Folded(place.name));
    if (found != record.names.end()) {
        return !found->second.severalSpellings && SpellingOf(*found) == place.name
                   ? Existence::Present
                   : Existence::Unknown;
    }
    // Beyond ASCII, servers tell names apart in ways of their own (case, normalisation).
    if (!IsAscii(place.name) || now - record.takenAt > kFolderRecordTrust)
        return Existence::Unknown;
    return Existence::Absent;
}

bool IsRecordedFolderOf(const FolderRecord& record, const char16_t* remotePath) {
    return !record.folder.empty() && record.complete &&
           PlaceOf(KeyOf(remotePath)).folder == record.folder;
}

void NotePresent(FolderRecord& record, const char16_t* remotePath) {
    if (record.folder.empty())
        return;
    std::u16string key = KeyOf(remotePath);
    Place place = PlaceOf(key);
    if (RecordWithin(record, key)) {
        DropFolderRecord(record);  // the folder itself was replaced
    } else if (place.folder == record.folder) {
        AddName(record, place.name);
    } else if (MaySameFolder(place.folder, record.folder)) {
        DropFolderRecord(record);
    }
}

void NoteGone(FolderRecord& record, const char16_t* remotePath) {
    if (record.folder.empty())
        return;
    std::u16string key = KeyOf(remotePath);
    Place place = PlaceOf(key);
    if (RecordWithin(record, key)) {
        DropFolderRecord(record);
        return;
    }
    if (place.folder != record.folder) {
        if (MaySameFolder(place.folder, record.folder))
            DropFolderRecord(record);
        return;
    }
    auto found = record.names.find(Folded(place.name));
    if (found == record.names.end())
        return;
    // Of several spellings the others may remain; another spelling went on a server that
    // is blind to case, or the record missed a name: either way it no longer knows.
    if (found->second.severalSpellings || SpellingOf(*found) != place.name) {
        DropFolderRecord(record);
        return;
    }
    record.units -= found->first.size() + found->second.spelling.size();
    record.names.erase(found);
}

void NoteUnknownChange(FolderRecord& record, const char16_t* remotePath) {
    if (record.folder.empty())
        return;
    std::u16string key = KeyOf(remotePath);
    if (RecordWithin(record, key) || MaySameFolder(PlaceOf(key).folder, record.folder))
        DropFolderRecord(record);
}

}  // namespace vodarezazuv
