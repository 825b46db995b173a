// The listing exports: the root lists the help file and the registry's connections; below
// the root a connection's collection is listed, the connection opened on first use.
#include <cstring>
#include <memory>
#include <new>

#include "dav/listing.h"
#include "host/host_channel.h"
#include "http/connection.h"
#include "platform/clock.h"
#include "platform/host_conventions.h"
#include "platform/library_path.h"
#include "platform/local_file.h"
#include "platform/string_resources.h"
#include "platform/thread_error.h"
#include "plugin/export_guard.h"
#include "plugin/find_handle.h"
#include "plugin/host_path.h"
#include "plugin/plugin_state.h"
#include "plugin/registry.h"
#include "plugin/resolve_path.h"
#include "resources/string_ids.h"
#include "settings/settings_path.h"

using namespace vodarezazuv;

namespace {

constexpr size_t kHelpTextSize = 256;

// The time a root entry shows: the host's mark for none where hosts read it; elsewhere the
// last-write time of the file behind the entry (the settings file for the connections, the
// library for the help file), 0 when that cannot be read.
FsFileTime RootEntryTime(const char16_t* file) {
    if (HostsReadMissingTimeMark())
        return MissingLastWriteTime();
    uint64_t time = file != nullptr ? LocalFileLastWriteTime(file) : 0;
    return {static_cast<uint32_t>(time), static_cast<uint32_t>(time >> 32)};
}

FsFileTime HelpFileTime() {
    char16_t library[kLongPathLimit + 1];
    return RootEntryTime(LibraryPath(library, kLongPathLimit + 1) != 0 ? library : nullptr);
}

void* FailListing(uint32_t error) {
    SetThreadError(error);
    return FS_INVALID_HANDLE;
}

void FillConnectionEntry(FsFindData& record, const char16_t* name, FsFileTime time) {
    std::memset(&record, 0, sizeof record);
    record.attributes = FileAttributeDirectory;
    record.lastWriteTime = time;
    CopyBoundedW(record.name, name, kNameLimit);
}

void* FindFirstAtRoot(FsFindData& record) {
    char16_t helpText[kHelpTextSize];
    size_t helpLength = LoadStringW(kStringHelpText, helpText, kHelpTextSize);
    RefreshRegistry(Registry(), SettingsPath(), kQuickConnectionName);
    std::memset(&record, 0, sizeof record);
    record.lastWriteTime = HelpFileTime();
    record.sizeLow = static_cast<uint32_t>(helpLength);
    CopyBoundedW(record.name, Plugin().helpFileName, kNameLimit);
    auto* handle = new (std::nothrow) FindHandle;
    if (handle == nullptr)
        return FS_INVALID_HANDLE;
    handle->rootPending = 1;
    handle->entryTime = RootEntryTime(SettingsPath());
    return handle;
}

// Keeps the version of a file the host was just given (its entity tag and date), so that a
// later resume of that file continues the same version only.
void RememberVersion(const FindHandle& find, const FsFindData& record) {
    if ((record.attributes & FileAttributeDirectory) != 0)
        return;
    std::string tag = EntityTagOf(find.cursor);
    if (tag.empty())
        return;
    Connection* connection = FindConnection(Registry(), find.connectionName);
    if (connection == nullptr || connection->listedVersions.size() >= kListedVersions)
        return;
    // The connection's own folder ends with its separator; a folder below it does not.
    std::u16string path = find.remoteFolder;
    if (path.empty() || (path.back() != u'/' && path.back() != u'\\'))
        path += u'/';
    path += record.name;
    uint64_t time = (uint64_t{record.lastWriteTime.high} << 32) | record.lastWriteTime.low;
    connection->listedVersions[ListedVersionKey(path.c_str())] = {std::move(tag), time};
}

// Notes a record handed to the host in the connection's folder record, and at the end of
// the listing (record null) completes it: only a listing read to its end, without entries
// passed over, tells every name of the folder.
void RecordListed(const FindHandle& find, const FsFindData* record) {
    Connection* connection = FindConnection(Registry(), find.connectionName);
    if (connection == nullptr)
        return;
    FolderRecord& folder = connection->folderRecord;
    if (record != nullptr)
        AddListedName(folder, find.recordNumber, record->name);
    else if (find.cursor->skippedEntries == 0)
        CompleteFolderRecord(folder, find.recordNumber);
    else if (folder.listingNumber == find.recordNumber)
        DropFolderRecord(folder);
}

void* FindFirstBelowRoot(const HostPath& path, FsFindData& record) {
    RefreshRegistry(Registry(), SettingsPath(), kQuickConnectionName);
    // While the host deletes or moves connections, nothing below the root is listed.
    if (Plugin().rootOperationActive)
        return FailListing(FsErrorNoMoreFiles);
    if (RefusedPath(path))
        return FailListing(FsErrorPathNotFound);
    char16_t name[kNameLimit + 1];
    ConnectionNameOf(path.c_str(), name, kNameLimit);
    Connection* connection = FindConnection(Registry(), name);
    bool openedHere = false;
    if (connection == nullptr) {
        // Only a connection the registry lists can be held open.
        if (!HasEntry(Registry(), name))
            return FailListing(FsErrorPathNotFound);
        ConnectionPtr opened = OpenConnection(name, SettingsPath());
        if (!opened)
            return FailListing(FsErrorPathNotFound);
        connection = opened.get();
        SetConnection(Registry(), name, std::move(opened));
        openedHere = true;
    }
    if (HostAbortsStart(path.HostForm().c_str(), u"temp"))
        return FailListing(FsErrorPathNotFound);
    std::memset(&record, 0, sizeof record);
    RemotePath remotePath;
    ResolveRemote(path.c_str(), remotePath);
    ListingCursor* cursor = nullptr;
    uint32_t asked = TickCount();
    if (DavListCollection(*connection, remotePath, &cursor) != ListingResult::Listed) {
        DropFolderRecord(connection->folderRecord);
        if (openedHere) {
            // Dropped as the host's disconnect drops it, so that the host forgets it too.
            LogDisconnected(name);
            CloseSession(*connection);
            SetConnection(Registry(), name, nullptr);
        }
        return FailListing(FsErrorPathNotFound);
    }
    // Owned here until the handle takes it, whatever happens in between.
    std::unique_ptr<ListingCursor, decltype(&FreeListing)> owned(cursor, &FreeListing);
    std::unique_ptr<FindHandle> handle(new (std::nothrow) FindHandle);
    if (!handle)
        return FailListing(FsErrorPathNotFound);
    // Only the last listing's versions are kept: the host copies what it has just listed.
    connection->listedVersions.clear();
    CopyBoundedW(handle->connectionName, name, kNameLimit);
    handle->remoteFolder = remotePath;
    handle->cursor = owned.release();
    handle->recordNumber = BeginFolderRecord(connection->folderRecord, remotePath, asked);
    if (!FillFindData(handle->cursor, &record)) {
        RecordListed(*handle, nullptr);
        FreeListing(handle->cursor);
        return FailListing(FsErrorNoMoreFiles);
    }
    RecordListed(*handle, &record);
    RememberVersion(*handle, record);
    return handle.release();
}

}  // namespace

extern "C" {

// The host's record is ours under its own name (the system's on Windows, of the same layout).
void* FsFindFirstW(char16_t* rawPath, WIN32_FIND_DATAW* hostRecord) {
    auto* findData = reinterpret_cast<FsFindData*>(hostRecord);
    if (rawPath == nullptr || findData == nullptr)
        return FailListing(FsErrorPathNotFound);
    if (!HostPath(rawPath).IsRoot()) {
        SetThreadError(FsErrorPathNotFound);
        return Guarded(FS_INVALID_HANDLE,
                       [&] { return FindFirstBelowRoot(HostPath(rawPath), *findData); });
    }
    void* handle = Guarded(FS_INVALID_HANDLE, [&] { return FindFirstAtRoot(*findData); });
    if (handle == FS_INVALID_HANDLE)
        SetThreadError(FsErrorPathNotFound);
    return handle;
}

int32_t FsFindNextW(void* handle, WIN32_FIND_DATAW* hostRecord) {
    auto* findData = reinterpret_cast<FsFindData*>(hostRecord);
    if (handle == FS_INVALID_HANDLE || handle == nullptr || findData == nullptr)
        return 0;
    auto& find = *static_cast<FindHandle*>(handle);
    if (find.cursor != nullptr) {
        return Guarded(0, [&] {
            if (!FillFindData(find.cursor, findData)) {
                RecordListed(find, nullptr);
                return 0;
            }
            RecordListed(find, findData);
            RememberVersion(find, *findData);
            return 1;
        });
    }
    char16_t name[kNameLimit + 1];
    if (find.rootPending != 0) {
        find.entry = FirstEntryName(Registry(), name, kNameLimit);
        if (!find.entry)
            return 0;
        find.rootPending = 0;
    } else if (find.entry) {
        find.entry = NextEntryName(find.entry, name, kNameLimit);
        if (!find.entry)
            return 0;
    } else {
        return 0;
    }
    FillConnectionEntry(*findData, name, find.entryTime);
    return 1;
}

int32_t FsFindClose(void* handle) {
    if (handle == FS_INVALID_HANDLE || handle == nullptr)
        return 0;
    auto* find = static_cast<FindHandle*>(handle);
    FreeListing(find->cursor);
    find->cursor = nullptr;
    delete find;
    return 0;
}

}  // extern "C"
