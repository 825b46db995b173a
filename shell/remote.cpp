#include "remote.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "host.h"
#include "host_path.h"
#include "listing_cache.h"
#include "text.h"

namespace shell {

namespace {
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
}  // namespace

Entry EntryOf(const WIN32_FIND_DATAW& record) {
    Entry entry;
    size_t length = 0;
    while (length < 260 && record.name[length] != 0)
        ++length;
    entry.name = Utf8Of(std::u16string_view(record.name, length));
    entry.attributes = record.attributes;
    entry.size = (static_cast<uint64_t>(record.sizeHigh) << 32) | record.sizeLow;
    entry.lastWrite = record.lastWriteTime;
    return entry;
}

FsRemoteInfo InfoOf(const Entry& entry) {
    FsRemoteInfo info{};
    info.sizeLow = static_cast<uint32_t>(entry.size);
    info.sizeHigh = static_cast<uint32_t>(entry.size >> 32);
    info.lastWriteTime = entry.lastWrite;
    info.attributes = static_cast<int32_t>(entry.attributes);
    return info;
}

int64_t UnixTimeOf(FILETIME time) {
    uint64_t value = (static_cast<uint64_t>(time.high) << 32) | time.low;
    if (value == 0 || (time.low == 0xFFFFFFFEu && time.high == 0xFFFFFFFFu) ||
        value < kUnixEpochAsFileTime)
        return -1;
    return static_cast<int64_t>((value - kUnixEpochAsFileTime) / 10000000);
}

std::string FormatFileTime(FILETIME time) {
    int64_t seconds = UnixTimeOf(time);
    if (seconds < 0)
        return "-";
    time_t t = static_cast<time_t>(seconds);
    tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return "-";
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

namespace {

// The running command's listings; none between commands.
ListingCache* commandListings = nullptr;

ListResult ListFromPlugin(const std::string& hostPath, std::vector<Entry>& entries) {
    Host& host = TheHost();
    entries.clear();
    std::u16string path = PluginPath(hostPath);
    WIN32_FIND_DATAW record{};
    MarkConnects();
    errno = 0;
    void* handle = host.api.findFirst(path.data(), &record);
    if (handle == FS_INVALID_HANDLE) {
        if (errno == FsErrorNoMoreFiles)
            return ListResult::Ok;
        // A listing that fails right after it opened its connection closes it again.
        for (const std::string& name : host.connectedSinceMark)
            host.openConnections.erase(name);
        return ListResult::NotFound;
    }
    do {
        Entry entry = EntryOf(record);
        if (entry.name.find('/') != std::string::npos) {
            LogHostLine("left out a name with \"/\": " + entry.name);
            continue;
        }
        entries.push_back(std::move(entry));
    } while (host.api.findNext(handle, &record) != 0);
    host.api.findClose(handle);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return ListResult::Ok;
}

// The command's listing of a folder below the root, if it has one that still holds: the
// root is the plugin's own list and costs no request, and a connection closed since (by
// the user or the plugin) may come back as another server's view.
const Listing* CommandListing(const std::string& hostPath) {
    if (commandListings == nullptr || Depth(hostPath) == 0)
        return nullptr;
    std::string connection = ConnectionOf(hostPath);
    if (TheHost().openConnections.count(connection) == 0) {
        commandListings->Forget(ChildPath("/", connection));
        return nullptr;
    }
    return commandListings->Find(hostPath);
}

// The listing of a folder: the command's, or the plugin's (kept for the rest of the command
// where it may be). uncached holds it when it is not kept.
const Listing& ListingOf(const std::string& hostPath, Listing& uncached) {
    if (const Listing* listed = CommandListing(hostPath))
        return *listed;
    uncached.result = ListFromPlugin(hostPath, uncached.entries);
    if (commandListings != nullptr && Depth(hostPath) > 0) {
        if (const Listing* kept =
                commandListings->Keep(hostPath, uncached.result, uncached.entries))
            return *kept;
    }
    return uncached;
}

const Entry* Named(const Listing& listing, const std::string& name) {
    auto at = std::lower_bound(listing.entries.begin(), listing.entries.end(), name,
                               [](const Entry& a, const std::string& b) { return a.name < b; });
    return at != listing.entries.end() && at->name == name ? &*at : nullptr;
}

}  // namespace

ListResult ListFolder(const std::string& hostPath, std::vector<Entry>& entries) {
    Listing uncached;
    const Listing& listing = ListingOf(hostPath, uncached);
    entries = listing.entries;
    return listing.result;
}

LookupResult LookUp(const std::string& hostPath, Entry& entry) {
    entry = Entry{};
    if (Depth(hostPath) == 0) {
        entry.attributes = FileAttributeDirectory;
        return LookupResult::Found;
    }
    Listing uncached;
    const Listing& listing = ListingOf(ParentPath(hostPath), uncached);
    if (listing.result != ListResult::Ok)
        return LookupResult::ParentMissing;
    std::string name = BaseName(hostPath);
    if (const Entry* found = Named(listing, name)) {
        entry = *found;
        return LookupResult::Found;
    }
    // Connection names compare without regard to case, as the plugin compares them.
    if (Depth(hostPath) == 1) {
        for (const Entry& candidate : listing.entries) {
            if (candidate.IsDirectory() && !NoCaseLess()(candidate.name, name) &&
                !NoCaseLess()(name, candidate.name)) {
                entry = candidate;
                return LookupResult::Found;
            }
        }
    }
    return LookupResult::Missing;
}

bool ListedEntry(const std::string& hostPath, Entry& entry) {
    const Listing* listing = Depth(hostPath) >= 2 ? CommandListing(ParentPath(hostPath)) : nullptr;
    const Entry* found = listing != nullptr ? Named(*listing, BaseName(hostPath)) : nullptr;
    if (found != nullptr)
        entry = *found;
    return found != nullptr;
}

CommandListings::CommandListings()
    : cache_(std::make_unique<ListingCache>()), outer_(commandListings) {
    commandListings = cache_.get();
}

CommandListings::~CommandListings() {
    commandListings = outer_;
}

void NoteAdded(const std::string& hostPath, const Entry& entry) {
    if (commandListings != nullptr)
        commandListings->Added(hostPath, entry);
}

void NoteNewFolder(const std::string& hostPath) {
    if (commandListings == nullptr)
        return;
    Entry folder;
    folder.attributes = FileAttributeDirectory;
    commandListings->Added(hostPath, folder);
    // Made just now by this command: it holds nothing, and a path in it needs no listing.
    commandListings->Keep(hostPath, ListResult::Ok, {});
}

void NoteRemoved(const std::string& hostPath) {
    if (commandListings != nullptr)
        commandListings->Removed(hostPath);
}

void NoteUnknown(const std::string& hostPath) {
    if (commandListings != nullptr)
        commandListings->Forget(hostPath);
}

StatusScope::StatusScope(const std::string& hostFolder, int32_t operation)
    : folder_(PluginPath(hostFolder)), operation_(operation) {
    TheHost().api.statusInfo(folder_.data(), StatusStart, operation_);
}

StatusScope::~StatusScope() {
    TheHost().api.statusInfo(folder_.data(), StatusEnd, operation_);
}

}  // namespace shell
