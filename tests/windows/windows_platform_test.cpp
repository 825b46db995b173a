// The Windows implementation of the platform layer where it differs from Linux: the string
// tables and dialogs compiled by windres, the system's message texts, ANSI paths with "\"
// separators, long local names, files made beside others and put in their place, the
// settings file through Win32 files and its writers' copies, the certificate store, temporary
// files and the thread's last error.
#include <windows.h>
// After <windows.h>, which it needs.
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/certificate_store.h"
#include "platform/local_file.h"
#include "platform/native_path.h"
#include "platform/profile.h"
#include "platform/string_resources.h"
#include "platform/system_messages.h"
#include "platform/temp_file.h"
#include "platform/thread_error.h"
#include "platform/user_interface.h"
#include "resources/resource_table.h"
#include "temp_dir.h"

namespace vodarezazuv {
namespace {

using testsupport::U16;
using testsupport::U8;

const wchar_t* W(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The file the settings' writers take turns on, beside the settings file.
constexpr char kLockFile[] = ".vodarezazuv.ini.lock";

// The names in a folder.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::Utf8Path(folder))) {
        std::u8string name = entry.path().filename().u8string();
        names.insert(std::string(name.begin(), name.end()));
    }
    return names;
}

class LanguageGuard {
  public:
    ~LanguageGuard() { SetProcessLanguage(Language::English); }
};

// Every string of the data files reaches the DLL's string tables unchanged: quotation
// marks, line breaks, tabs and umlauts survive the resource script and its code page.
TEST(WindowsResources, EveryStringOfTheTablesLoadsAsWritten) {
    LanguageGuard guard;
    for (Language language : {Language::English, Language::German}) {
        SetProcessLanguage(language);
        const ResourceTables& tables = kResourceTables[static_cast<int>(language)];
        ASSERT_GT(tables.stringCount, 0u);
        for (size_t i = 0; i < tables.stringCount; ++i) {
            const StringResource& string = tables.strings[i];
            char16_t loaded[4096];
            LoadStringW(string.id, loaded, 4096);
            EXPECT_EQ(U8(loaded), U8(string.text))
                << (language == Language::German ? "German " : "English ") << string.id;
        }
    }
    // A cut keeps the start and the terminator; an unknown number gives "".
    SetProcessLanguage(Language::German);
    char16_t small[6];
    EXPECT_EQ(LoadStringW(12029, small, 6), 5u);
    EXPECT_EQ(U8(small), "Verbi");
    EXPECT_EQ(LoadStringW(99, small, 6), 0u);
    EXPECT_EQ(U8(small), "");
    char ansi[64];
    LoadStringA(12005, ansi, sizeof ansi);
    EXPECT_EQ(std::string(ansi), "Ung\xFCltige URL");  // Windows-1252
}

TEST(WindowsResources, TheDialogsAndTheVersionAreInTheModule) {
    HMODULE module = GetModuleHandleW(nullptr);
    for (WORD language :
         {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)}) {
        for (int dialog : {101, 103, 104})
            EXPECT_NE(FindResourceExW(module, MAKEINTRESOURCEW(5) /* RT_DIALOG */,
                                      MAKEINTRESOURCEW(dialog), language),
                      nullptr)
                << dialog << " in language " << language;
    }
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */),
              nullptr);
}

TEST(WindowsSystemMessages, TheSystemTextOrTheLookupsError) {
    char16_t text[780];
    uint32_t lookupError = 99;
    ASSERT_GT(SystemMessageText(ERROR_ACCESS_DENIED, text, 780, &lookupError), 0u);
    EXPECT_EQ(lookupError, 0u);
    std::string message = U8(text);
    EXPECT_GE(message.size(), 2u);
    EXPECT_EQ(message.substr(message.size() - 2), "\r\n") << "system texts keep their line end";
    EXPECT_EQ(SystemMessageText(12160, text, 780, &lookupError), 0u);
    EXPECT_EQ(lookupError, kMessageNotFound);
    EXPECT_EQ(U8(text), "");
    // Cut to the room given, terminated.
    char16_t four[4];
    EXPECT_EQ(SystemMessageText(ERROR_ACCESS_DENIED, four, 4, &lookupError), 3u);
    EXPECT_EQ(four[3], 0);
}

TEST(WindowsPaths, TheFileNameStartsBehindEitherSeparator) {
    struct Case {
        const char16_t* path;
        size_t offset;
    } cases[] = {
        {u"C:\\Users\\me\\file.txt", 12},
        {u"C:/Users/me/file.txt", 12},
        {u"C:\\dir/mixed\\name", 13},
        {u"\\\\server\\share\\x", 15},
        {u"name.txt", 0},
        {u"C:\\dir\\", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalNameOffset(c.path), c.offset) << U8(c.path);
}

TEST(WindowsPaths, NarrowPathsAreAnsi) {
    char16_t wide[32];
    EXPECT_EQ(NativePathToWide("C:\\M\xF6rlo\\wincmd.ini", wide, 32), 19u);
    EXPECT_EQ(U8(wide), "C:\\Mörlo\\wincmd.ini");
    EXPECT_EQ(WideToNativePath(u"C:\\Mörlo"), "C:\\M\xF6rlo");
    EXPECT_EQ(NativePathToWide("C:\\abcdef", wide, 5), 4u);
    EXPECT_EQ(U8(wide), "C:\\a");
}

// Names beyond MAX_PATH reach the file system through the long-name prefix.
TEST(WindowsLocalFiles, LongNamesOpenWriteReadAndDelete) {
    testsupport::TempDir dir;
    std::u16string folder = U16(dir.path());
    for (int i = 0; i < 6; ++i) {
        folder += u"\\" + std::u16string(50, static_cast<char16_t>(u'a' + i));
        ASSERT_TRUE(CreateDirectoryW(
            reinterpret_cast<const wchar_t*>((u"\\\\?\\" + folder).c_str()), nullptr));
    }
    std::u16string name = folder + u"\\Ж file.bin";
    ASSERT_GT(name.size(), 300u);
    LocalFile file;
    ASSERT_EQ(OpenLocalFile(name.c_str(), LocalAccess::Write, LocalCreation::CreateNew, file),
              LocalOpenError::None);
    ASSERT_TRUE(file.Write("0123456789", 10));
    ASSERT_TRUE(file.SetLastWriteTime(132000000000000000ULL));
    file.Close();
    EXPECT_TRUE(LocalFileExists(name.c_str()));
    EXPECT_EQ(OpenLocalFile(name.c_str(), LocalAccess::Write, LocalCreation::CreateNew, file),
              LocalOpenError::Exists);
    ASSERT_EQ(OpenLocalFile(name.c_str(), LocalAccess::Read, LocalCreation::OpenExisting, file),
              LocalOpenError::None);
    EXPECT_EQ(file.Size(), 10);
    char read[16];
    EXPECT_EQ(file.Read(read, sizeof read), 10);
    file.Close();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(reinterpret_cast<const wchar_t*>((u"\\\\?\\" + name).c_str()),
                                     GetFileExInfoStandard, &data));
    EXPECT_EQ((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                  data.ftLastWriteTime.dwLowDateTime,
              132000000000000000ULL);
    EXPECT_TRUE(DeleteLocalFile(name.c_str()));
    EXPECT_FALSE(LocalFileExists(name.c_str()));
}

TEST(WindowsLocalFiles, OpenFailuresAreToldApart) {
    testsupport::TempDir dir;
    std::u16string base = U16(dir.path());
    LocalFile file;
    EXPECT_EQ(OpenLocalFile((base + u"\\missing").c_str(), LocalAccess::Read,
                            LocalCreation::OpenExisting, file),
              LocalOpenError::NotFound);
    EXPECT_EQ(OpenLocalFile((base + u"\\no\\such\\folder").c_str(), LocalAccess::Write,
                            LocalCreation::CreateOrEmpty, file),
              LocalOpenError::NotFound);
    EXPECT_EQ(OpenLocalFile(base.c_str(), LocalAccess::Write, LocalCreation::CreateOrEmpty, file),
              LocalOpenError::NotRegular)
        << "a folder in the file's place";
    // A device and a pipe (waiting for its client): refused at once.
    std::u16string pipe = u"\\\\.\\pipe\\vodarezazuv-" + U16(std::to_string(GetCurrentProcessId()));
    HANDLE server =
        CreateNamedPipeW(W(pipe), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    for (const std::u16string& name : {std::u16string(u"NUL"), pipe})
        EXPECT_EQ(
            OpenLocalFile(name.c_str(), LocalAccess::Write, LocalCreation::OpenExisting, file),
            LocalOpenError::NotRegular)
            << U8(name);
    CloseHandle(server);
    EXPECT_EQ(OpenLocalFile(std::u16string(1100, u'x').c_str(), LocalAccess::Read,
                            LocalCreation::OpenExisting, file),
              LocalOpenError::TooLong);
}

// The settings file through Win32 files: UTF-8 written, non-Latin text kept (the system's
// profile functions would read the file as Windows-1252 and write "?"), UTF-16 read, and
// the atomic replacement leaves no file behind.
TEST(WindowsSettingsFile, WritesUtf8AndReadsItBack) {
    testsupport::TempDir dir;
    std::u16string path = U16(dir.File("vodarezazuv.ini"));
    ASSERT_TRUE(ProfileWriteString(u"Жук", u"url", u"https://примеры.example/ä", path.c_str()));
    char16_t value[64];
    ProfileGetString(u"Жук", u"url", u"", value, 64, path.c_str());
    EXPECT_EQ(U8(value), "https://примеры.example/ä");
    EXPECT_EQ(testsupport::ReadFile(dir.File("vodarezazuv.ini")),
              "[Жук]\nurl=https://примеры.example/ä\n");
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"vodarezazuv.ini", kLockFile}))
        << "no temporary file stays, only the writers' lock file";

    testsupport::WriteFile(dir.File("utf16.ini"),
                           std::string("\xFF\xFE[\0a\0]\0\r\0\n\0k\0=\0\x16\x04\r\0\n\0", 22));
    ProfileGetString(u"a", u"k", u"", value, 64, U16(dir.File("utf16.ini")).c_str());
    EXPECT_EQ(U8(value), "Ж");
}

// A download over an existing file: the copy made beside it replaces it whole, keeping its
// attributes; a read-only file is not replaced; a new name is simply taken.
TEST(WindowsLocalFiles, AFileMadeBesideTakesTheOldOnesPlace) {
    testsupport::TempDir dir;
    std::u16string target = U16(dir.File("report.txt"));
    testsupport::WriteFile(dir.File("report.txt"), "old");
    ASSERT_TRUE(SetFileAttributesW(W(target), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(LocalFileKindOf(target.c_str()), LocalFileKind::Regular);
    EXPECT_EQ(LocalFileKindOf(U16(dir.path()).c_str()), LocalFileKind::Other);
    EXPECT_EQ(LocalFileKindOf(U16(dir.File("none")).c_str()), LocalFileKind::Missing);
    EXPECT_EQ(LocalFileKindOf(u"NUL"), LocalFileKind::Other);

    LocalFile file;
    std::u16string beside;
    ASSERT_EQ(CreateFileBeside(target.c_str(), file, beside), LocalOpenError::None);
    EXPECT_EQ(U8(beside).rfind(dir.File(".report.txt.vodarezazuv-"), 0), 0u) << U8(beside);
    EXPECT_EQ(U8(beside).size(), dir.File(".report.txt.vodarezazuv-").size() + 6);
    ASSERT_TRUE(file.Write("new content", 11));
    ASSERT_TRUE(file.SetLastWriteTime(132000000000000000ULL));
    ASSERT_TRUE(file.Flush());
    file.Close();
    EXPECT_EQ(testsupport::ReadFile(dir.File("report.txt")), "old") << "untouched until put";
    ASSERT_TRUE(PutFileInPlace(beside.c_str(), target.c_str()));
    EXPECT_EQ(testsupport::ReadFile(dir.File("report.txt")), "new content");
    EXPECT_NE(GetFileAttributesW(W(target)) & FILE_ATTRIBUTE_HIDDEN, 0u) << "still hidden";
    EXPECT_EQ(LocalFileLastWriteTime(target.c_str()), 132000000000000000ULL);
    EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"report.txt"});

    // Read-only: refused, and both files stay as they were.
    ASSERT_TRUE(SetFileAttributesW(W(target), FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(CreateFileBeside(target.c_str(), file, beside), LocalOpenError::None);
    ASSERT_TRUE(file.Write("newer", 5));
    file.Close();
    EXPECT_FALSE(PutFileInPlace(beside.c_str(), target.c_str()));
    EXPECT_EQ(testsupport::ReadFile(dir.File("report.txt")), "new content");
    EXPECT_TRUE(DeleteLocalFile(beside.c_str()));
    SetFileAttributesW(W(target), FILE_ATTRIBUTE_NORMAL);

    std::u16string fresh = U16(dir.File("fresh.txt"));
    ASSERT_EQ(CreateFileBeside(fresh.c_str(), file, beside), LocalOpenError::None);
    file.Close();
    EXPECT_TRUE(PutFileInPlace(beside.c_str(), fresh.c_str()));
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"fresh.txt", "report.txt"}));
    EXPECT_EQ(LocalFileLastWriteTime(U16(dir.File("none")).c_str()), 0u);
}

// A process killed while it writes the settings leaves its copy (passwords scrambled in it);
// the next write removes such copies, and only those: not one a writer holds open.
TEST(WindowsSettingsFile, AWriteRemovesTheCopiesOfKilledWritersAndNothingElse) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("vodarezazuv.ini"), "[a]\nserver=x\n");
    std::vector<std::string> stale = {".vodarezazuv.ini.write-AbC123",
                                      ".vodarezazuv.ini.write-zzzzzz"};
    std::vector<std::string> kept = {
        ".vodarezazuv.ini.write-held01",   // a writer of another process holds it
        ".vodarezazuv.ini.write-toolong",  // not six characters after the mark
        ".vodarezazuv.ini.backup",         // another pattern
        ".other.ini.write-abcdef",         // the copy of another file
    };
    for (const std::string& name : stale)
        testsupport::WriteFile(dir.File(name), "[a]\npassword=0123\n");
    for (const std::string& name : kept)
        testsupport::WriteFile(dir.File(name), "mine");
    // Held as a writer holds its copy: shared with nobody but a rename.
    HANDLE held = CreateFileW(W(U16(dir.File(kept[0]))), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::u16string path = U16(dir.File("vodarezazuv.ini"));
    EXPECT_TRUE(ProfileWriteString(u"a", u"user", u"u", path.c_str()));
    CloseHandle(held);
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"vodarezazuv.ini", kLockFile});
    EXPECT_EQ(NamesIn(dir.path()), expected);
    EXPECT_EQ(testsupport::ReadFile(dir.File("vodarezazuv.ini")), "[a]\nserver=x\nuser=u\n");
}

// Writers take turns on LockFileEx of the lock file: one that another process keeps locked
// makes a write wait for a bounded time and then fail without touching the file.
TEST(WindowsSettingsFile, AWriteWaitsForTheLockForABoundedTimeOnly) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("vodarezazuv.ini"), "[a]\nserver=x\n");
    std::u16string path = U16(dir.File("vodarezazuv.ini"));
    HANDLE held = CreateFileW(W(U16(dir.File(kLockFile))), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    OVERLAPPED range{};
    ASSERT_TRUE(LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range));
    ProfileChange change{u"a", u"user", u"u"};
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(ProfileWrite(&change, 1, path.c_str()), ProfileResult::Busy);
    EXPECT_GE(GetTickCount64() - start, kProfileLockWaitMilliseconds - 100);
    EXPECT_EQ(testsupport::ReadFile(dir.File("vodarezazuv.ini")), "[a]\nserver=x\n");
    UnlockFileEx(held, 0, 1, 0, &range);
    CloseHandle(held);
    EXPECT_EQ(ProfileWrite(&change, 1, path.c_str()), ProfileResult::Done);
    EXPECT_EQ(testsupport::ReadFile(dir.File("vodarezazuv.ini")), "[a]\nserver=x\nuser=u\n");
}

// The client certificates of a system store of the user: those with a private key, by their
// display names, with their serials least significant byte first and their thumbprints. The
// test uses a store of its own, as "MY" is shared with the tests running beside it.
TEST(WindowsCertificateStore, ListsTheCertificatesWithAKey) {
    std::u16string storeName = u"vodarezazuv-test-" + U16(std::to_string(GetCurrentProcessId()));
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, W(storeName));
    ASSERT_NE(store, nullptr);
    struct Made {
        std::string name;
        std::vector<BYTE> serial;  // least significant first
        std::string thumbprint;
    };
    std::vector<Made> made;
    std::vector<std::u16string> containers;
    auto add = [&](const std::string& name, bool withKey) {
        std::u16string container = storeName + u"-" + U16(std::to_string(containers.size()));
        containers.push_back(container);
        HCRYPTPROV provider = 0;
        ASSERT_TRUE(
            CryptAcquireContextW(&provider, W(container), nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
        HCRYPTKEY key = 0;
        ASSERT_TRUE(CryptGenKey(provider, AT_SIGNATURE, 1024u << 16, &key));
        CryptDestroyKey(key);
        std::u16string subject = u"CN=" + U16(name);
        BYTE encoded[256];
        DWORD size = sizeof encoded;
        ASSERT_TRUE(CertStrToNameW(X509_ASN_ENCODING, W(subject), CERT_X500_NAME_STR, nullptr,
                                   encoded, &size, nullptr));
        CERT_NAME_BLOB blob{size, encoded};
        CRYPT_KEY_PROV_INFO info{};
        info.pwszContainerName = const_cast<wchar_t*>(W(container));
        info.dwProvType = PROV_RSA_FULL;
        info.dwKeySpec = AT_SIGNATURE;
        PCCERT_CONTEXT certificate = CertCreateSelfSignCertificate(
            provider, &blob, 0, &info, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(certificate, nullptr);
        if (withKey) {
            ASSERT_TRUE(CertSetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID,
                                                          0, &info));
            ASSERT_TRUE(CertAddCertificateContextToStore(store, certificate, CERT_STORE_ADD_ALWAYS,
                                                         nullptr));
            const CRYPT_INTEGER_BLOB& serial = certificate->pCertInfo->SerialNumber;
            BYTE hash[20];
            DWORD hashSize = sizeof hash;
            ASSERT_TRUE(CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, hash,
                                                          &hashSize));
            std::string thumbprint;
            for (BYTE b : hash) {
                const char digits[] = "0123456789ABCDEF";
                thumbprint += digits[b >> 4];
                thumbprint += digits[b & 15];
            }
            made.push_back({name, std::vector<BYTE>(serial.pbData, serial.pbData + serial.cbData),
                            thumbprint});
        } else {
            // The certificate alone: no key to sign with, so no client certificate.
            ASSERT_TRUE(CertAddEncodedCertificateToStore(
                store, X509_ASN_ENCODING, certificate->pbCertEncoded, certificate->cbCertEncoded,
                CERT_STORE_ADD_ALWAYS, nullptr));
        }
        CertFreeCertificateContext(certificate);
        CryptReleaseContext(provider, 0);
    };
    add("client.example", true);
    add("client.example", true);
    add("other.example", true);
    add("keyless.example", false);
    CertCloseStore(store, 0);

    std::vector<Made> listed;
    EXPECT_TRUE(ForEachStoredCertificate(storeName.c_str(), [&](const StoredCertificate& stored) {
        listed.push_back({U8(stored.displayName),
                          std::vector<BYTE>(stored.serial, stored.serial + stored.serialLength),
                          U8(stored.path)});
        return true;
    }));
    auto key = [](const Made& m) { return m.name + "|" + m.thumbprint; };
    std::multiset<std::string> expected, got;
    for (const Made& m : made)
        expected.insert(key(m));
    for (const Made& m : listed)
        got.insert(key(m));
    EXPECT_EQ(got, expected) << "the three with a key, not the keyless one";
    for (const Made& m : listed) {
        for (const Made& e : made) {
            if (e.thumbprint == m.thumbprint) {
                EXPECT_EQ(m.serial, e.serial) << m.name;
            }
        }
    }
    char16_t folder[16];
    CertificateStoreFolder(u"C:\\any\\vodarezazuv.ini", folder, 16);
    EXPECT_EQ(U8(folder), "MY") << "the settings use the user's personal store";

    CertUnregisterSystemStore(W(storeName),
                              CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_DELETE_FLAG);
    for (const std::u16string& container : containers) {
        HCRYPTPROV gone = 0;
        CryptAcquireContextW(&gone, W(container), nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
    }
}

// The dialog model's promises kept by a real dialog of the resources: an edit field's new
// text reaches the procedure at once, also during the initialisation; commands posted then
// come after it and before the dialog says it is shown; list entries keep their order and
// values and a selection tells nothing; a missing control reads as nothing; the result is the
// procedure's. Nothing here is the user's: the procedure ends the dialog itself.
constexpr int32_t kIdEndTrace = 4000;

struct DialogTrace {
    std::vector<std::string> events;
    std::string readBack;
};

intptr_t TracingProcedure(DialogWindow& dialog, DialogMessage message, int32_t id,
                          int32_t notification, void* param) {
    auto& trace = *static_cast<DialogTrace*>(param);
    switch (message) {
        case DialogMessage::Init: {
            trace.events.push_back("init");
            dialog.SetItemText(1000, u"typed");
            dialog.ClearList(1011);
            int32_t second = dialog.AddListEntry(1011, u"zulu");
            int32_t first = dialog.AddListEntry(1011, u"alpha");
            dialog.SetListEntryData(1011, first, 0xBEEF);
            dialog.SelectListEntry(1011, first);
            char16_t text[16];
            dialog.GetListEntryText(1011, first, text, 16);
            trace.readBack = std::to_string(second) + std::to_string(first) + U8(text) + "," +
                             std::to_string(dialog.ListEntryData(1011, first)) + "," +
                             std::to_string(dialog.ListSelection(1011)) + "," +
                             std::to_string(dialog.ListCount(1011));
            // A missing control, and a list call on an edit field.
            trace.readBack += "," + std::to_string(dialog.GetItemText(4242, text, 16)) +
                              std::to_string(dialog.ListSelection(4242)) +
                              std::to_string(dialog.ListCount(4242)) +
                              std::to_string(dialog.IsItemEnabled(4242)) +
                              std::to_string(dialog.AddListEntry(1000, u"x"));
            // Hidden by the resource, shown now; disabled by it, enabled now; a check mark.
            trace.readBack += "," + std::to_string(dialog.IsItemVisible(1038));
            dialog.ShowItem(1038, true);
            dialog.EnableItem(1022, true);
            dialog.CheckItem(1003, true);
            trace.readBack += std::to_string(dialog.IsItemVisible(1038)) +
                              std::to_string(dialog.IsItemEnabled(1022)) +
                              std::to_string(dialog.IsItemChecked(1003));
            dialog.PostCommand(1026, kNotifyClicked);
            trace.events.push_back("init done");
            return 1;
        }
        case DialogMessage::Shown:
            trace.events.push_back("shown");
            return 0;
        case DialogMessage::Command:
            if (id == 1000 && notification == kNotifyEditChange) {
                char16_t text[16];
                dialog.GetItemText(1000, text, 16);
                trace.events.push_back("changed " + U8(text));
            } else if (id == 1026) {
                trace.events.push_back("posted");
                dialog.PostCommand(kIdEndTrace, kNotifyClicked);
            } else if (id == kIdEndTrace) {
                trace.events.push_back("end");
                dialog.End(7);
            }
            return 0;
    }
    return 0;
}

// A window of the calling thread, which a dialog needs to be shown natively.
class ThreadWindow {
  public:
    ThreadWindow() {
        window_ = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    }
    ~ThreadWindow() { DestroyWindow(window_); }

  private:
    HWND window_;
};

TEST(WindowsDialogs, ARealDialogKeepsTheModelsPromises) {
    ThreadWindow owner;
    DialogTrace trace;
    EXPECT_EQ(RunNativeDialog(101, TracingProcedure, &trace), 7);
    EXPECT_EQ(trace.events, (std::vector<std::string>{"init", "changed typed", "init done",
                                                      "posted", "shown", "end"}));
    EXPECT_EQ(trace.readBack, "01alpha,48879,1,2,0-100-1,0111");
}

intptr_t FailingProcedure(DialogWindow&, DialogMessage message, int32_t, int32_t, void*) {
    if (message == DialogMessage::Shown)
        throw std::runtime_error("out of memory, say");
    return 1;
}

// An exception of the procedure closes the dialog and reaches the caller there, not through
// the system's code; a thread without a window shows no dialog at all (its host is asked).
TEST(WindowsDialogs, AFailureReachesTheCallerAndAThreadWithoutAWindowGetsNone) {
    {
        ThreadWindow owner;
        EXPECT_THROW(RunNativeDialog(103, FailingProcedure, nullptr), std::runtime_error);
    }
    int32_t result = 0;
    std::thread([&] { result = RunNativeDialog(101, FailingProcedure, nullptr); }).join();
    EXPECT_EQ(result, kDialogUnavailable);
}

TEST(WindowsTempFiles, NamedInTheSystemsTemporaryFolder) {
    wchar_t folder[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    char16_t name[780];
    ASSERT_GT(TempFileName(u"DAV", 0xBEEF, name, 780), 0u);
    EXPECT_EQ(U8(name), U8(reinterpret_cast<const char16_t*>(folder)) + "DAVBEEF.tmp");
    uint32_t number = 0;
    LocalFile file;
    ASSERT_TRUE(OpenTempFile(u"DAV", &number, file));
    EXPECT_NE(number, 0u);
    EXPECT_TRUE(file.Write("x", 1));
    file.Close();
    EXPECT_TRUE(DeleteTempFile(u"DAV", number));
    EXPECT_FALSE(DeleteTempFile(u"DAV", number));
}

TEST(WindowsThreadError, TheHostReadsItWithGetLastError) {
    SetThreadError(18);
    EXPECT_EQ(GetLastError(), 18u);
    SetLastError(3);
    EXPECT_EQ(ThreadError(), 3u);
}

}  // namespace
}  // namespace vodarezazuv
