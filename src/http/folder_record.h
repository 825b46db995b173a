// What a connection knows of the names in one folder of its server, so that an upload can
// tell without a request whether its target exists: the last listing of a folder that the
// host read to its end, or a folder the plugin has just made (empty), kept current by the
// plugin's own changes and dropped as soon as it may be wrong.
//
// A listing is a snapshot: anyone else may create a file in the folder a moment later. A
// name the record holds is trusted at any age (the worst a stale "exists" costs is a
// question to the user), but a name it lacks means "absent" only for kFolderRecordTrust
// after the listing was asked for, a few seconds in which a host lists the target folder
// and copies into it. After that, the upload asks the server. Losing a user's file is the
// failure we fear most; one PROPFIND per file is the cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vodarezazuv {

// How long a listing's "absent" is trusted, in milliseconds.
inline constexpr uint32_t kFolderRecordTrust = 5000;
// The record holds at most this many names and characters of names; a larger folder is
// not recorded, and every upload into it asks the server.
inline constexpr size_t kFolderRecordNames = 50000;
inline constexpr size_t kFolderRecordUnits = size_t{1} << 20;

struct RecordedName {
    std::u16string spelling;        // as listed; empty when the folded form is the name itself
    bool severalSpellings = false;  // names that differ only in the case of A to Z
};

struct FolderRecord {
    std::u16string folder;       // remote path with "/" only, no trailing "/"; empty: no record
    uint32_t listingNumber = 0;  // tells the listing that fills the record from older ones
    uint32_t takenAt = 0;        // TickCount when the listing was asked for
    bool complete = false;       // the host read the listing to its end
    size_t units = 0;            // characters of names held
    // By the name with A to Z folded to a to z: servers on case-blind file systems take
    // "README" and "readme" for one file.
    std::unordered_map<std::u16string, RecordedName> names;
};

enum class Existence { Present, Absent, Unknown };

// Starts a record of the folder whose listing was asked for at now; the listing's names
// follow with AddListedName and its end with CompleteFolderRecord. Returns the number the
// listing passes to both.
uint32_t BeginFolderRecord(FolderRecord& record, const char16_t* folderPath, uint32_t now);
void AddListedName(FolderRecord& record, uint32_t listingNumber, const char16_t* name);
void CompleteFolderRecord(FolderRecord& record, uint32_t listingNumber);

// A folder the plugin made at now: empty and complete.
void RecordEmptyFolder(FolderRecord& record, const char16_t* folderPath, uint32_t now);

void DropFolderRecord(FolderRecord& record);

// What the record says of the resource at remotePath: Present when it holds the name as
// spelt, Absent when it holds no name like it and is young enough, Unknown otherwise (a
// name that differs only in case, a name with characters beyond ASCII, which servers
// compare in ways of their own, another folder, no complete record).
Existence KnownExistence(const FolderRecord& record, const char16_t* remotePath, uint32_t now);

// Whether the record is complete and of the folder that holds remotePath (spelt as listed).
bool IsRecordedFolderOf(const FolderRecord& record, const char16_t* remotePath);

// The plugin's own changes. A resource now exists at remotePath (stored, made, moved or
// copied there); none does any longer (deleted, moved away); or what happened there is not
// known (a failure, an answer that never came), which drops the record when it may concern
// its folder.
void NotePresent(FolderRecord& record, const char16_t* remotePath);
void NoteGone(FolderRecord& record, const char16_t* remotePath);
void NoteUnknownChange(FolderRecord& record, const char16_t* remotePath);

}  // namespace vodarezazuv
