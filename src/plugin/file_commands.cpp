// Disconnecting and the file commands. At the root they manage connections: their sections
// of the settings file and their passwords in the host's store, and the connection dialog.
// Below a connection they run the namespace operations and the properties on its open
// connection; a connection that is not open fails.
#include "dav/listing.h"
#include "dav/modification_time.h"
#include "dav/namespace_ops.h"
#include "dav/properties.h"
#include "host/host_channel.h"
#include "host/password_store.h"
#include "http/connection.h"
#include "platform/clock.h"
#include "plugin/export_guard.h"
#include "plugin/host_path.h"
#include "plugin/plugin_state.h"
#include "plugin/registry.h"
#include "plugin/resolve_path.h"
#include "settings/connection_settings.h"
#include "settings/password.h"
#include "settings/settings_path.h"
#include "util/bounded_text.h"

using namespace vodarezazuv;

namespace {

// Whether the root shows an entry of that name that is no connection: the help file (the
// quick connection's name is reserved in the settings). Names compare as the root's do.
bool TakenByRootEntry(const char16_t* name) {
    return WideEqualNoCase(name, Plugin().helpFileName);
}

// Whether a connection may be made under that name, by the dialog, a rename or a copy; says
// why not. A section of the help file's name can still be renamed away or removed.
bool MayNameConnection(const char16_t* name) {
    if (IsReservedSectionName(name)) {
        RefuseReservedName(name);
        return false;
    }
    if (TakenByRootEntry(name)) {
        RefuseRootEntryName(name);
        return false;
    }
    return true;
}

int32_t RenameConnection(const char16_t* oldName, const char16_t* newName,
                         ConnectionTransfer transfer, ExistingSection existing) {
    // The proxy definitions and the quick connection's section are no connections to move,
    // copy or overwrite.
    if (IsReservedSectionName(oldName)) {
        RefuseReservedName(oldName);
        return FileOpNotFound;
    }
    if (!MayNameConnection(newName))
        return FileOpNotFound;
    // Only a password that the store keeps follows the section: asking the store for one
    // it does not keep would only make the host ask for its master password.
    bool stored = PasswordKeptInStore(oldName, SettingsPath());
    switch (CopyConnectionSection(oldName, newName, transfer, existing, SettingsPath())) {
        case CopySectionResult::Done:
            // Names equal but for case leave the section as it is, and with it the key of
            // its stored password.
            if (stored && !WideEqualNoCase(oldName, newName))
                CopyStoredPassword(oldName, newName, transfer);
            return FileOpOk;
        case CopySectionResult::TargetExists:
            return FileOpExists;
        default:
            return FileOpNotFound;
    }
}

// What a move or copy did to the folders it touched, for the record of the last one.
void NoteMoveOrCopy(FolderRecord& record, const char16_t* source, const char16_t* target, bool move,
                    int32_t result) {
    if (result == NamespaceDone) {
        if (move)
            NoteGone(record, source);
        NotePresent(record, target);
    } else if (result == NamespaceTargetExists) {
        NotePresent(record, target);
    } else {
        if (move)
            NoteUnknownChange(record, source);
        NoteUnknownChange(record, target);
    }
}

int32_t MoveOrCopyRemote(const HostPath& oldPath, const HostPath& newPath, bool move,
                         ExistingTarget existing, const FsRemoteInfo* info) {
    // Between a connection and the root there is nothing to move or copy.
    if (oldPath.RootLevelName() != nullptr || newPath.RootLevelName() != nullptr ||
        !NamesRemoteObject(oldPath.c_str()) || !NamesRemoteObject(newPath.c_str()))
        return FileOpNotFound;
    RemotePath source, target;
    Connection* connection = ResolveRemote(oldPath.c_str(), source);
    if (connection == nullptr || ResolveRemote(newPath.c_str(), target) != connection)
        return FileOpNotFound;
    ResourceKind kind = info != nullptr && (info->attributes & FileAttributeDirectory) != 0
                            ? ResourceKind::Collection
                            : ResourceKind::File;
    int32_t result = move ? DavMove(*connection, source, target, existing, kind)
                          : DavCopy(*connection, source, target, existing, kind);
    NoteMoveOrCopy(connection->folderRecord, source, target, move, result);
    switch (result) {
        case NamespaceDone:
            return FileOpOk;
        case NamespaceTargetExists:
            return FileOpExists;
        default:
            return FileOpNotFound;
    }
}

bool DeleteRemote(const HostPath& path, ResourceKind kind) {
    if (!NamesRemoteObject(path.c_str()))
        return false;
    RemotePath remote;
    Connection* connection = ResolveRemote(path.c_str(), remote);
    if (connection == nullptr)
        return false;
    if (DavDelete(*connection, remote, kind) != NamespaceDone) {
        NoteUnknownChange(connection->folderRecord, remote);
        return false;
    }
    NoteGone(connection->folderRecord, remote);
    return true;
}

// MKCOL. A collection just made is empty: the uploads into it that follow need not ask.
bool MakeRemoteCollection(Connection& connection, const char16_t* remote) {
    uint32_t asked = TickCount();
    if (DavMakeCollection(connection, remote) != NamespaceDone) {
        NoteUnknownChange(connection.folderRecord, remote);
        return false;
    }
    NotePresent(connection.folderRecord, remote);
    RecordEmptyFolder(connection.folderRecord, remote, asked);
    return true;
}

bool DeleteConnection(const char16_t* name) {
    if (IsReservedSectionName(name)) {
        RefuseReservedName(name);
        return false;
    }
    bool stored = PasswordKeptInStore(name, SettingsPath());
    if (DeleteSection(name, SettingsPath()) == 0)
        return false;
    // Only once the section is gone: a connection that stays keeps its password.
    if (stored)
        StoreDeletePassword(name);
    return true;
}

// A new connection at the root: the connection dialog for that name. Success only when
// the dialog wrote the section.
bool MakeConnection(const char16_t* name) {
    if (name[0] == 0 || !MayNameConnection(name))
        return false;
    RefreshRegistry(Registry(), SettingsPath(), kQuickConnectionName);
    if (EditConnection(name, SettingsPath()) == 0)
        return false;
    RefreshRegistry(Registry(), SettingsPath(), kQuickConnectionName);
    return true;
}

// The properties of a connection (at the root: its dialog) or of a remote resource.
int32_t ShowPropertiesOf(const HostPath& path) {
    const char16_t* rootName = path.RootLevelName();
    if (rootName != nullptr && !WideEqual(rootName, Plugin().helpFileName)) {
        if (EditConnection(rootName, SettingsPath()) != 0)
            RefreshRegistry(Registry(), SettingsPath(), kQuickConnectionName);
        return ExecDone;
    }
    char16_t name[kNameLimit + 1];
    ConnectionNameOf(path.c_str(), name, kNameLimit);
    if (FindConnection(Registry(), name) == nullptr)
        return ExecError;
    RemotePath remote;
    Connection* connection = ResolveRemote(path.c_str(), remote);
    ListingCursor* cursor = nullptr;
    if (connection == nullptr ||
        DavQueryResource(*connection, remote, &cursor) != ListingResult::Listed)
        return ExecError;
    FsFindData record;
    int32_t result = ExecError;
    if (FillFindData(cursor, &record)) {
        FolderQuota quota;
        if ((record.attributes & FileAttributeDirectory) != 0)
            quota = DavQueryQuota(*connection, remote);
        ShowProperties(record, *cursor, quota);
        result = ExecDone;
    }
    FreeListing(cursor);
    return result;
}

}  // namespace

extern "C" {

int32_t FsDisconnectW(char16_t* disconnectRoot) {
    if (disconnectRoot == nullptr)
        return 1;
    char16_t name[kLongPathLimit + 1];
    ConnectionNameOf(disconnectRoot, name, kLongPathLimit);
    Connection* connection = FindConnection(Registry(), name);
    if (connection == nullptr)
        return 1;
    LogDisconnected(name);
    CloseSession(*connection);
    SetConnection(Registry(), name, nullptr);
    return 1;
}

int32_t FsMkDirW(char16_t* rawPath) {
    if (rawPath == nullptr)
        return 0;
    return Guarded(0, [&] {
        HostPath path(rawPath);
        if (RefusedPath(path))
            return 0;
        if (const char16_t* name = path.RootLevelName())
            return MakeConnection(name) ? 1 : 0;
        RemotePath remote;
        Connection* connection = ResolveRemote(path.c_str(), remote);
        if (connection == nullptr)
            return 0;
        return MakeRemoteCollection(*connection, remote) ? 1 : 0;
    });
}

int32_t FsExecuteFileW(void*, char16_t* rawPath, char16_t* verb) {
    if (verb != nullptr && WideEqualNoCase(verb, u"open"))
        return ExecByHost;
    if (rawPath == nullptr || verb == nullptr || !WideEqualNoCase(verb, u"properties"))
        return ExecError;
    return Guarded<int32_t>(ExecError, [&] {
        HostPath path(rawPath);
        if (RefusedPath(path))
            return static_cast<int32_t>(ExecError);
        return ShowPropertiesOf(path);
    });
}

int32_t FsRenMovFileW(char16_t* oldName, char16_t* newName, int32_t move, int32_t overwrite,
                      FsRemoteInfo* info) {
    if (oldName == nullptr || newName == nullptr)
        return FileOpNotFound;
    return Guarded<int32_t>(FileOpNotFound, [&] {
        HostPath oldPath(oldName), newPath(newName);
        if (RefusedPath(oldPath) || RefusedPath(newPath))
            return static_cast<int32_t>(FileOpNotFound);
        const char16_t* oldRoot = oldPath.RootLevelName();
        const char16_t* newRoot = newPath.RootLevelName();
        if (oldRoot != nullptr && newRoot != nullptr)
            return RenameConnection(
                oldRoot, newRoot, move != 0 ? ConnectionTransfer::Move : ConnectionTransfer::Copy,
                overwrite != 0 ? ExistingSection::Replace : ExistingSection::Keep);
        return MoveOrCopyRemote(oldPath, newPath, move != 0,
                                overwrite != 0 ? ExistingTarget::Replace : ExistingTarget::Keep,
                                info);
    });
}

int32_t FsDeleteFileW(char16_t* rawPath) {
    if (rawPath == nullptr || WideLength(rawPath) < 3)
        return 0;
    return Guarded(0, [&] {
        HostPath path(rawPath);
        // A root-level name is a connection or the help file, never a remote file.
        if (path.RootLevelName() != nullptr || RefusedPath(path))
            return 0;
        return DeleteRemote(path, ResourceKind::File) ? 1 : 0;
    });
}

int32_t FsRemoveDirW(char16_t* rawPath) {
    if (rawPath == nullptr || rawPath[0] == 0)
        return 0;
    return Guarded(0, [&] {
        HostPath path(rawPath);
        if (RefusedPath(path))
            return 0;
        if (const char16_t* name = path.RootLevelName())
            return DeleteConnection(name) ? 1 : 0;
        return DeleteRemote(path, ResourceKind::Collection) ? 1 : 0;
    });
}

int32_t FsSetAttrW(char16_t* rawPath, int32_t newAttr) {
    if (rawPath == nullptr)
        return 0;
    return Guarded(0, [&] {
        HostPath path(rawPath);
        RemotePath remote;
        if (Connection* connection = ResolveRemote(path.c_str(), remote))
            DavSetAttributes(*connection, remote, newAttr);
        return 0;
    });
}

int32_t FsSetTimeW(char16_t* rawPath, FILETIME* creationTime, FILETIME* lastAccessTime,
                   FILETIME* lastWriteTime) {
    if (rawPath == nullptr)
        return 0;
    return Guarded(0, [&] {
        HostPath path(rawPath);
        RemotePath remote;
        Connection* connection = ResolveRemote(path.c_str(), remote);
        if (connection == nullptr)
            return 0;
        TimesResult set =
            DavSetTimes(*connection, remote, reinterpret_cast<const FsFileTime*>(creationTime),
                        reinterpret_cast<const FsFileTime*>(lastAccessTime),
                        reinterpret_cast<const FsFileTime*>(lastWriteTime));
        return set == TimesResult::Set ? 1 : 0;
    });
}

}  // extern "C"
