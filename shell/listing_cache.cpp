#include "listing_cache.h"

#include <algorithm>

#include "host_path.h"

namespace shell {

namespace {

// Connection names compare without case, as the plugin compares them: "/Conn/x" and
// "/conn/x" are one folder, and a change made through one name must reach the other's
// listing. Below the connection the server's names are taken as they are.
std::string KeyOf(const std::string& path) {
    std::string key = path;
    for (size_t i = 1; i < key.size() && key[i] != '/'; ++i) {
        if (key[i] >= 'A' && key[i] <= 'Z')
            key[i] = static_cast<char>(key[i] - 'A' + 'a');
    }
    return key;
}

bool ByName(const Entry& a, const std::string& name) {
    return a.name < name;
}

}  // namespace

ListingCache::ListingCache(size_t entryBudget) : budget_(entryBudget) {}

const Listing* ListingCache::Find(const std::string& folder) const {
    auto found = listings_.find(KeyOf(folder));
    return found == listings_.end() ? nullptr : &found->second;
}

const Listing* ListingCache::Keep(const std::string& folder, ListResult result,
                                  const std::vector<Entry>& entries) {
    std::string key = KeyOf(folder);
    auto old = listings_.find(key);
    if (old != listings_.end())
        Drop(old);
    if (entries.size() > budget_)
        return nullptr;
    while (entries_ + entries.size() > budget_) {
        auto oldest = std::min_element(
            listings_.begin(), listings_.end(),
            [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
        Drop(oldest);
    }
    Listing& kept = listings_[key];
    kept = {result, entries, nextOrder_++};
    entries_ += entries.size();
    return &kept;
}

void ListingCache::Added(const std::string& path, const Entry& entry) {
    std::string key = KeyOf(path);
    DropTree(key);
    auto parent = listings_.find(ParentPath(key));
    if (parent == listings_.end())
        return;
    // A folder that could not be listed holds something now: what else, is not known.
    if (parent->second.result != ListResult::Ok) {
        Drop(parent);
        return;
    }
    std::vector<Entry>& entries = parent->second.entries;
    Entry added = entry;
    added.name = BaseName(path);
    auto at = std::lower_bound(entries.begin(), entries.end(), added.name, ByName);
    if (at != entries.end() && at->name == added.name) {
        *at = std::move(added);
    } else {
        entries.insert(at, std::move(added));
        ++entries_;
    }
}

void ListingCache::Removed(const std::string& path) {
    std::string key = KeyOf(path);
    DropTree(key);
    auto parent = listings_.find(ParentPath(key));
    if (parent == listings_.end())
        return;
    std::vector<Entry>& entries = parent->second.entries;
    std::string name = BaseName(path);
    auto at = std::lower_bound(entries.begin(), entries.end(), name, ByName);
    if (at != entries.end() && at->name == name) {
        entries.erase(at);
        --entries_;
    }
}

void ListingCache::Forget(const std::string& path) {
    std::string key = KeyOf(path);
    DropTree(key);
    auto parent = listings_.find(ParentPath(key));
    if (parent != listings_.end())
        Drop(parent);
}

void ListingCache::DropTree(const std::string& key) {
    // "/a/b c" sorts between "/a/b" and "/a/b/x": the whole map is looked at.
    std::string below = key == "/" ? key : key + "/";
    for (auto it = listings_.begin(); it != listings_.end();) {
        auto next = std::next(it);
        if (it->first == key || it->first.compare(0, below.size(), below) == 0)
            Drop(it);
        it = next;
    }
}

void ListingCache::Drop(std::map<std::string, Listing>::iterator at) {
    entries_ -= at->second.entries.size();
    listings_.erase(at);
}

}  // namespace shell
