// The listings one command has made, by folder, with what the command itself changed written
// in, so that a later step of the same command decides on what is there now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "remote.h"

namespace shell {

struct Listing {
    ListResult result = ListResult::Ok;
    std::vector<Entry> entries;  // sorted by name
    uint64_t order = 0;          // when it was kept: the oldest goes first past the budget
};

class ListingCache {
  public:
    // Every listing counts its entries; past entryBudget the oldest listings are dropped (a
    // dropped one is listed again when it is needed), so a walk of a large tree holds no
    // more than a folder manager's view of it.
    explicit ListingCache(size_t entryBudget = kDefaultEntryBudget);

    // Nothing when the folder was not listed, or its listing was dropped since.
    const Listing* Find(const std::string& folder) const;
    // Keeps a listing (entries sorted by name) and returns it; nothing when it alone is
    // larger than the budget.
    const Listing* Keep(const std::string& folder, ListResult result,
                        const std::vector<Entry>& entries);

    // What the command did at path (below a connection): something is there now (entry, under
    // path's last name), nothing is there now, or the outcome is not known. Listings of path
    // and below are dropped in each case: they are not the truth any more.
    void Added(const std::string& path, const Entry& entry);
    void Removed(const std::string& path);
    void Forget(const std::string& path);

    size_t EntryCount() const { return entries_; }

    static constexpr size_t kDefaultEntryBudget = 200000;

  private:
    void DropTree(const std::string& key);
    void Drop(std::map<std::string, Listing>::iterator at);

    size_t budget_;
    size_t entries_ = 0;
    uint64_t nextOrder_ = 0;
    std::map<std::string, Listing> listings_;
};

}  // namespace shell
