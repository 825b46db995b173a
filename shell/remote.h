// The plugin's tree through the exports: listings, the entry of one path, and the status
// notices a file manager sends around each command.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vodarezazuv/fs_plugin.h"

namespace shell {

struct Entry {
    std::string name;
    uint32_t attributes = 0;
    uint64_t size = 0;
    FILETIME lastWrite{};
    bool IsDirectory() const { return (attributes & FileAttributeDirectory) != 0; }
};

Entry EntryOf(const WIN32_FIND_DATAW& record);
FsRemoteInfo InfoOf(const Entry& entry);

// "YYYY-MM-DD HH:MM:SS" in local time, or "-" for no date (0, or the no-date pair).
std::string FormatFileTime(FILETIME time);
// Seconds since 1970, or -1 for no date.
int64_t UnixTimeOf(FILETIME time);

enum class ListResult { Ok, NotFound };

// The entries of a folder, sorted by name. Opens the connection on first use. A folder that
// lists nothing is Ok and empty. Names the shell cannot address (holding "/") are left out
// with a note in the log. While a command runs, a folder it listed already is answered from
// that listing (see CommandListings).
ListResult ListFolder(const std::string& hostPath, std::vector<Entry>& entries);

enum class LookupResult { Found, Missing, ParentMissing };

// The entry of hostPath, from its parent's listing; the root is a folder of its own.
LookupResult LookUp(const std::string& hostPath, Entry& entry);
// The same from a listing the running command made already, without asking the plugin;
// false when there is none or it does not name hostPath.
bool ListedEntry(const std::string& hostPath, Entry& entry);

class ListingCache;

// A file manager lists a folder once and works from that view: for the length of one command
// (this object's life) each folder is listed once, whatever number of paths in it the
// command looks up. What the command changes is noted into its listings (below), so a later
// step sees it; the next command lists anew, since another client may change the server
// in between. A listing of a connection that was closed since is not used.
class CommandListings {
  public:
    CommandListings();
    ~CommandListings();
    CommandListings(const CommandListings&) = delete;
    CommandListings& operator=(const CommandListings&) = delete;

  private:
    std::unique_ptr<ListingCache> cache_;
    ListingCache* outer_;
};

// What the running command did at a path: made or put something there (entry), found it
// made and empty (a new folder), took it away, or cannot tell (a failure halfway).
void NoteAdded(const std::string& hostPath, const Entry& entry);
void NoteNewFolder(const std::string& hostPath);
void NoteRemoved(const std::string& hostPath);
void NoteUnknown(const std::string& hostPath);

// FsStatusInfoW start now, end when the scope ends.
class StatusScope {
  public:
    StatusScope(const std::string& hostFolder, int32_t operation);
    ~StatusScope();
    StatusScope(const StatusScope&) = delete;
    StatusScope& operator=(const StatusScope&) = delete;

  private:
    std::u16string folder_;
    int32_t operation_;
};

}  // namespace shell
