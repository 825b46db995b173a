#include "password_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

namespace shell {

namespace {

// File layout: magic, ops limit and memory limit (little-endian), salt, key check, nonce,
// then the sealed entries; everything before the sealed part is its additional data, so a
// change of the header fails the seal as well.
constexpr char kMagic[8] = {'V', 'Z', 'S', 'T', 'O', 'R', 'E', '1'};
constexpr size_t kSaltSize = 16;
constexpr size_t kCheckSize = 32;
constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kHeaderSize = sizeof kMagic + 8 + 8 + kSaltSize + kCheckSize + kNonceSize;
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// A store holds a few hundred passwords at most; a larger file is not ours.
constexpr size_t kMaxFileSize = 1 << 20;
// A header may not make us spend more than this on the derivation.
constexpr uint64_t kMaxMemLimit = 1ull << 30;
constexpr uint64_t kMaxOpsLimit = 16;
constexpr char kCheckContext[] = "vodarezazuv master password check";

static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == 32);
static_assert(crypto_pwhash_SALTBYTES == kSaltSize);

void PutU64(unsigned char* out, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t GetU64(const unsigned char* in) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i));
}

bool GetU32(const std::string& in, size_t& at, uint32_t& value) {
    if (in.size() - at < 4)
        return false;
    value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    at += 4;
    return true;
}

void KeyCheck(const unsigned char* key, unsigned char* check) {
    crypto_generichash(check, kCheckSize, reinterpret_cast<const unsigned char*>(kCheckContext),
                       sizeof kCheckContext - 1, key, 32);
}

// Ok, NoFile, NotRegularFile or IoError. Without O_NONBLOCK the open of a FIFO in the
// store's place would wait for a writer for ever.
StoreStatus ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT  ? StoreStatus::NoFile
               : errno == ELOOP ? StoreStatus::NotRegularFile
                                : StoreStatus::IoError;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return StoreStatus::NotRegularFile;
    }
    // O_NONBLOCK changes nothing for a regular file.
    bool ok = static_cast<uint64_t>(status.st_size) <= kMaxFileSize;
    if (ok) {
        bytes.resize(static_cast<size_t>(status.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                done += static_cast<size_t>(n);
        }
    }
    close(fd);
    return ok ? StoreStatus::Ok : StoreStatus::IoError;
}

// Writes bytes to a new file beside path and renames it over path, so that a reader sees
// the old store or the new one and never a part.
bool ReplaceFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::string temp = path + ".new-" + std::to_string(getpid());
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    std::string folder = path.substr(0, path.rfind('/') + 1);
    int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

// The decrypted passwords of a read store are wiped when it goes, however the caller leaves.
template <typename Entries>
class WipedOnExit {
  public:
    explicit WipedOnExit(Entries& entries) : entries_(entries) {}
    ~WipedOnExit() {
        for (auto& entry : entries_)
            sodium_memzero(entry.second.data(), entry.second.size());
    }
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;

  private:
    Entries& entries_;
};

// Shells that change the store at the same time take turns: each reads, changes and
// replaces it while holding a lock on the store's folder (not on the store itself, which
// the rename replaces; nor on a file of its own, which would stay beside the store).
// Without the lock the later writer would drop the earlier one's change.
class ChangeLock {
  public:
    explicit ChangeLock(const std::string& storePath) {
        std::string folder = storePath.substr(0, storePath.rfind('/') + 1);
        fd_ = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~ChangeLock() {
        if (fd_ >= 0)
            close(fd_);  // releases the lock
    }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace

const char* Describe(StoreStatus status) {
    switch (status) {
        case StoreStatus::Ok:
            return "done";
        case StoreStatus::NoFile:
            return "there is no password store yet";
        case StoreStatus::NotFound:
            return "no password is stored under that name";
        case StoreStatus::Locked:
            return "the master password was not entered";
        case StoreStatus::WrongMaster:
            return "wrong master password";
        case StoreStatus::Changed:
            return "the password store was changed or damaged since it was written";
        case StoreStatus::Replaced:
            return "another program replaced the password store meanwhile";
        case StoreStatus::IoError:
            return "the password store cannot be read or written";
        case StoreStatus::NotRegularFile:
            return "the password store is not a regular file";
    }
    return "unknown";
}

bool PasswordStore::KeyLess::operator()(const std::string& a, const std::string& b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

PasswordStore::PasswordStore(std::string path, KdfCost cost)
    : path_(std::move(path)), cost_(cost) {}

PasswordStore::~PasswordStore() {
    sodium_memzero(key_, sizeof key_);
}

bool PasswordStore::Exists() const {
    struct stat status {};
    return lstat(path_.c_str(), &status) == 0;
}

StoreStatus PasswordStore::Probe() const {
    struct stat status {};
    if (lstat(path_.c_str(), &status) != 0)
        return StoreStatus::NoFile;
    return S_ISREG(status.st_mode) ? StoreStatus::Ok : StoreStatus::NotRegularFile;
}

StoreStatus PasswordStore::Unlock(const std::string& master) {
    if (sodium_init() < 0)
        return StoreStatus::IoError;
    std::vector<unsigned char> bytes;
    StoreStatus read = ReadWholeFile(path_, bytes);
    bool missing = read == StoreStatus::NoFile;
    if (read != StoreStatus::Ok) {
        if (!missing)
            return read;
        // A new store: its salt and costs are fixed now and written with the first entry.
        randombytes_buf(salt_, sizeof salt_);
        bool minimum = cost_ == KdfCost::Minimum;
        opsLimit_ = minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
        memLimit_ = minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    } else {
        if (bytes.size() < kHeaderSize + kTagSize ||
            std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
            return StoreStatus::Changed;
        opsLimit_ = GetU64(bytes.data() + 8);
        memLimit_ = GetU64(bytes.data() + 16);
        if (opsLimit_ < crypto_pwhash_OPSLIMIT_MIN || opsLimit_ > kMaxOpsLimit ||
            memLimit_ < crypto_pwhash_MEMLIMIT_MIN || memLimit_ > kMaxMemLimit)
            return StoreStatus::Changed;
        std::memcpy(salt_, bytes.data() + 24, kSaltSize);
    }
    unsigned char key[32];
    if (crypto_pwhash(key, sizeof key, master.data(), master.size(), salt_, opsLimit_,
                      static_cast<size_t>(memLimit_), crypto_pwhash_ALG_ARGON2ID13) != 0)
        return StoreStatus::IoError;
    if (!missing) {
        unsigned char check[kCheckSize];
        KeyCheck(key, check);
        if (sodium_memcmp(check, bytes.data() + 24 + kSaltSize, kCheckSize) != 0) {
            sodium_memzero(key, sizeof key);
            return StoreStatus::WrongMaster;
        }
    }
    std::memcpy(key_, key, sizeof key_);
    sodium_memzero(key, sizeof key);
    unlocked_ = true;
    if (!missing) {
        // A store whose seal does not hold is refused now, not at the first load.
        Entries entries;
        WipedOnExit wiped(entries);
        StoreStatus status = Read(entries);
        if (status != StoreStatus::Ok) {
            unlocked_ = false;
            sodium_memzero(key_, sizeof key_);
            return status;
        }
    }
    return StoreStatus::Ok;
}

StoreStatus PasswordStore::Read(Entries& entries) {
    entries.clear();
    std::vector<unsigned char> bytes;
    StoreStatus read = ReadWholeFile(path_, bytes);
    if (read != StoreStatus::Ok)
        return read;
    if (bytes.size() < kHeaderSize + kTagSize ||
        std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return StoreStatus::Changed;
    if (GetU64(bytes.data() + 8) != opsLimit_ || GetU64(bytes.data() + 16) != memLimit_ ||
        std::memcmp(bytes.data() + 24, salt_, kSaltSize) != 0)
        return StoreStatus::Replaced;
    unsigned char check[kCheckSize];
    KeyCheck(key_, check);
    if (sodium_memcmp(check, bytes.data() + 24 + kSaltSize, kCheckSize) != 0)
        return StoreStatus::Changed;
    std::string plain(bytes.size() - kHeaderSize - kTagSize, '\0');
    unsigned long long plainSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &plainSize, nullptr,
            bytes.data() + kHeaderSize, bytes.size() - kHeaderSize, bytes.data(), kHeaderSize,
            bytes.data() + kHeaderSize - kNonceSize, key_) != 0) {
        sodium_memzero(plain.data(), plain.size());
        return StoreStatus::Changed;
    }
    size_t at = 0;
    bool ok = true;
    while (ok && at < plain.size()) {
        uint32_t keySize = 0, valueSize = 0;
        ok = GetU32(plain, at, keySize) && plain.size() - at >= keySize;
        if (!ok)
            break;
        std::string key = plain.substr(at, keySize);
        at += keySize;
        ok = GetU32(plain, at, valueSize) && plain.size() - at >= valueSize;
        if (ok) {
            entries[key] = plain.substr(at, valueSize);
            at += valueSize;
        }
    }
    sodium_memzero(plain.data(), plain.size());
    if (!ok) {
        entries.clear();
        return StoreStatus::Changed;
    }
    return StoreStatus::Ok;
}

StoreStatus PasswordStore::Write(const Entries& entries) {
    std::string plain;
    for (const auto& [key, value] : entries) {
        PutU32(plain, static_cast<uint32_t>(key.size()));
        plain += key;
        PutU32(plain, static_cast<uint32_t>(value.size()));
        plain += value;
    }
    std::vector<unsigned char> bytes(kHeaderSize + plain.size() + kTagSize);
    if (bytes.size() > kMaxFileSize) {
        sodium_memzero(plain.data(), plain.size());
        return StoreStatus::IoError;
    }
    unsigned char* p = bytes.data();
    std::memcpy(p, kMagic, sizeof kMagic);
    PutU64(p + 8, opsLimit_);
    PutU64(p + 16, memLimit_);
    std::memcpy(p + 24, salt_, kSaltSize);
    KeyCheck(key_, p + 24 + kSaltSize);
    unsigned char* nonce = p + kHeaderSize - kNonceSize;
    randombytes_buf(nonce, kNonceSize);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(p + kHeaderSize, &sealedSize,
                                               reinterpret_cast<const unsigned char*>(plain.data()),
                                               plain.size(), p, kHeaderSize, nullptr, nonce, key_);
    sodium_memzero(plain.data(), plain.size());
    return ReplaceFile(path_, bytes) ? StoreStatus::Ok : StoreStatus::IoError;
}

StoreStatus PasswordStore::Load(const std::string& key, std::string& password) {
    if (!unlocked_)
        return StoreStatus::Locked;
    Entries entries;
    WipedOnExit wiped(entries);
    StoreStatus status = Read(entries);
    if (status != StoreStatus::Ok)
        return status;
    auto found = entries.find(key);
    if (found == entries.end())
        return StoreStatus::NotFound;
    password = found->second;
    return StoreStatus::Ok;
}

// Reads the store as it is now (another shell may have written it), changes it and writes
// it back; a store that does not exist yet starts empty.
StoreStatus PasswordStore::Change(const std::function<bool(Entries&)>& change) {
    if (!unlocked_)
        return StoreStatus::Locked;
    ChangeLock lock(path_);
    if (!lock.held())
        return StoreStatus::IoError;
    Entries entries;
    WipedOnExit wiped(entries);
    StoreStatus status = Read(entries);
    if (status != StoreStatus::Ok && status != StoreStatus::NoFile)
        return status;
    return change(entries) ? Write(entries) : StoreStatus::NotFound;
}

namespace {

// A key that differs from an existing one only in case takes the new spelling.
template <typename Entries>
bool Erase(Entries& entries, const std::string& key) {
    auto found = entries.find(key);
    if (found == entries.end())
        return false;
    sodium_memzero(found->second.data(), found->second.size());
    entries.erase(found);
    return true;
}

template <typename Entries>
void Put(Entries& entries, const std::string& key, std::string value) {
    Erase(entries, key);
    entries[key] = std::move(value);
}

template <typename Entries>
bool CopyEntry(Entries& entries, const std::string& from, const std::string& to, bool move) {
    auto found = entries.find(from);
    if (found == entries.end())
        return false;
    std::string value = found->second;
    if (move)
        Erase(entries, from);
    Put(entries, to, std::move(value));
    return true;
}

}  // namespace

StoreStatus PasswordStore::Save(const std::string& key, const std::string& password) {
    return Change([&](Entries& entries) {
        Put(entries, key, password);
        return true;
    });
}

StoreStatus PasswordStore::Copy(const std::string& from, const std::string& to) {
    return Change([&](Entries& entries) { return CopyEntry(entries, from, to, false); });
}

StoreStatus PasswordStore::Move(const std::string& from, const std::string& to) {
    return Change([&](Entries& entries) { return CopyEntry(entries, from, to, true); });
}

StoreStatus PasswordStore::Delete(const std::string& key) {
    return Change([&](Entries& entries) { return Erase(entries, key); });
}

}  // namespace shell
