// The protected form of the pilot's network password.
//
// The password is encrypted with a random key that belongs to the current
// user account: the file "password.key" in the plug-in's folder "corvane"
// of the user's configuration folder (platform/user_folders.h).
// The key is made on the first write, mode 0600 in a 0700 folder, and is
// refused when other users could read it. A settings file copied to another
// account therefore holds a value that account cannot decrypt.
//
// The protected form is text: kProtectedPasswordMarker followed by the
// nonce and the sealed, padded password in URL-safe base64, so that it
// survives any settings file and tells itself apart from a clear password.
#pragma once

#include <cstddef>
#include <string>

constexpr const char* kProtectedPasswordMarker = "CVPW1:";
// Read buffer for the stored value, roomy for the protected form (81
// characters) and for a long clear value of an earlier version.
constexpr int kStoredPasswordSize = 128;

// Outcome of protecting or revealing; on failure `problem` is one console
// line that names the cause (never the password).
struct PasswordResult {
    bool ok = false;
    std::string problem;
};

// The plug-in's folder "corvane" of the user's configuration folder (""
// when no folder is known).
std::string PluginFolder();
// The path of the current account's key file ("" when no folder is known).
std::string PasswordKeyPath();

// True when `stored` carries the marker of the protected form.
bool IsProtectedPassword(const char* stored);

// Encrypts the first 14 characters of `clear` into `stored`, making the key
// file when there is none. An empty password is stored as empty text.
PasswordResult ProtectPassword(const char* clear, std::string& stored);

// While a clear password is held (`clear` not empty) the process cannot be
// dumped, nor read or traced by other processes of the same user; with an
// empty one it is as it was before. Host's thread.
void GuardHeldPassword(const char* clear);
// Wipes the held password and lets the guard go.
void WipeHeldPassword(char* clear, std::size_t size);

// Puts the clear password for `stored` into `clear` (`size` bytes, at most
// size - 1 characters and the NUL). A value without the marker is a clear
// password kept by an earlier version and is copied as it is. On failure
// `clear` is empty. Never creates the key file.
PasswordResult RevealPassword(const char* stored, char* clear, std::size_t size);
