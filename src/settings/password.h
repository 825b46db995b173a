// Passwords in the settings file: scrambled into decimal digits, or kept in the host's
// password store with a marker in the file. The scrambling only hides a password from a
// casual look at the file; it is no encryption.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/connection_settings.h"

namespace vodarezazuv {

// The file value of a password kept in the host's store.
inline constexpr char16_t kStoredMarkerText[] = u"!";
// The record value of such a password until it is fetched from the store.
inline constexpr char16_t kStoreMarker[] = u"\u0001";

// True when the record field holds exactly the store marker.
bool IsStoreMarker(const char16_t* password);

// The longest password whose scrambled form can be read back: the file value is read with
// at most 259 characters, that is 86 groups of three digits.
inline constexpr size_t kMaxScrambledPasswordLength = 86;

// True when ScramblePassword stores this password in a form that reads back as the same
// password: at most 86 code units, each scrambling to three digits (which every character
// below U+0300 does). The dialogs call it before they save a password to the file; one that
// does not survive goes to the host's store when the host has one, and otherwise is not
// saved at all (the user is told and is asked for it when connecting).
bool PasswordSurvivesScrambling(const char16_t* password);

enum class ScrambleResult {
    Done,
    // The password would not read back (see PasswordSurvivesScrambling): the output is
    // empty, never a value that reads back as another password.
    NotRestorable,
};

// Writes the scrambled form of password into out (capacity elements, 3 per code unit plus
// the terminator suffice for every password that survives): per code unit the decimal value
// of the unit XOR the key unit, three digits, zero-padded. Too small a buffer gives an
// empty output and NotRestorable as well.
ScrambleResult ScramblePassword(const char16_t* password, char16_t* out, size_t capacity);

// Reads a file value back into out (size elements): "!" gives the store marker when the
// host has a password store and "" otherwise; a group with a non-digit gives ""; characters
// after the last whole group of three are ignored.
void UnscramblePassword(const char16_t* scrambled, char16_t* out, int32_t size);

// Copies or moves the stored password of connection oldName to newName in the
// host's store. True when the host reported success; false otherwise or without a store.
bool CopyStoredPassword(const char16_t* oldName, const char16_t* newName,
                        ConnectionTransfer transfer);

// How a dialog keeps a password it saves.
enum class KeptPassword {
    Scrambled,  // in the file, scrambled: the value to write is the scrambled text
    Stored,     // in the host's store: the value to write is "!"
    Dropped,    // nowhere: the file's key is to be removed
};

// Saves a non-empty password for a dialog and gives the file value in value. The host's
// store keeps it under storeKey when the user asked for that (protect) or when its
// scrambled form would not read back; a store that refuses it leaves it nowhere. Saving to
// the store marks the store as guarded by a master password. A password that cannot be
// scrambled faithfully and has no store to go to is not saved, and the user is told.
KeptPassword KeepPassword(const char16_t* password, const char16_t* storeKey, bool protect,
                          char16_t* value, size_t capacity);

// The host-store key of proxy definition number (1 or less: "proxy$$pass", else
// "proxyN$$pass"), cut to limit characters.
void ProxyStoreKey(int32_t number, char16_t* out, size_t limit);

}  // namespace vodarezazuv
