// The host's password store: one file of key and password pairs, encrypted under a key that
// Argon2id derives from the master password, sealed with XChaCha20-Poly1305. Every write
// takes a fresh nonce and replaces the file atomically (mode 0600).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace shell {

enum class StoreStatus {
    Ok,
    NoFile,          // there is no store yet
    NotFound,        // no password under that key
    Locked,          // the master password was not given in this process
    WrongMaster,     // the master password does not open the store
    Changed,         // the file was changed or damaged since it was written
    Replaced,        // another program made a new store meanwhile
    IoError,         // the file cannot be read or written
    NotRegularFile,  // a FIFO, a device, a folder or a link is in the file's place
};

const char* Describe(StoreStatus status);

// The cost of the key derivation: what libsodium calls interactive, or the least it allows
// (for tests).
enum class KdfCost { Interactive, Minimum };

class PasswordStore {
  public:
    explicit PasswordStore(std::string path, KdfCost cost = KdfCost::Interactive);
    ~PasswordStore();
    PasswordStore(const PasswordStore&) = delete;
    PasswordStore& operator=(const PasswordStore&) = delete;

    const std::string& Path() const { return path_; }
    bool Exists() const;
    // NoFile, NotRegularFile or Ok, from what is at the path, without opening it.
    StoreStatus Probe() const;
    bool Unlocked() const { return unlocked_; }

    // Opens an existing store with master, or prepares a new one that the first Save
    // writes. WrongMaster or Changed leave the store locked.
    StoreStatus Unlock(const std::string& master);

    // Keys compare without regard to the case of A to Z, as the plugin's connection names.
    StoreStatus Load(const std::string& key, std::string& password);
    StoreStatus Save(const std::string& key, const std::string& password);
    StoreStatus Copy(const std::string& from, const std::string& to);
    StoreStatus Move(const std::string& from, const std::string& to);
    StoreStatus Delete(const std::string& key);

  private:
    struct KeyLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Entries = std::map<std::string, std::string, KeyLess>;

    StoreStatus Read(Entries& entries);
    StoreStatus Write(const Entries& entries);
    StoreStatus Change(const std::function<bool(Entries&)>& change);

    std::string path_;
    KdfCost cost_;
    bool unlocked_ = false;
    unsigned char key_[32] = {};
    unsigned char salt_[16] = {};
    uint64_t opsLimit_ = 0;
    uint64_t memLimit_ = 0;
};

}  // namespace shell
