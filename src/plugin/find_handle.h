// The handle of one listing, from FsFindFirstW to FsFindClose.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plugin/registry.h"
#include "vodarezazuv/fs_plugin.h"

namespace vodarezazuv {

struct ListingCursor;

struct FindHandle {
    ListingCursor* cursor = nullptr;  // the remote listing; none for the root
    // The listed connection's name and remote folder, where the versions of the files
    // handed out are kept (the connection is found by name each time: the host may
    // disconnect it while the listing is open).
    char16_t connectionName[kNameLimit + 1] = u"";
    std::u16string remoteFolder;
    uint32_t recordNumber = 0;             // the connection's folder record this listing fills
    std::shared_ptr<RegistryEntry> entry;  // the root listing's current connection entry
    int32_t rootPending = 0;               // 1: the connection entries have not been started
    FsFileTime entryTime = {0, 0};         // the time the root's connection entries show
};

}  // namespace vodarezazuv
