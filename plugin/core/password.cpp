/*
 * Turns a typed password into a sealed text for storage and back, with a key kept in a file of the
 * user's own. Sealing loads that key, or makes it when there is none, pads the password to a fixed
 * size and encrypts it under a fresh nonce; revealing undoes these steps in reverse and never
 * makes a key. Both report through a PasswordResult, whose problem text is meant for the pilot.
 * Separately, the process is kept undumpable while a clear password is held, and the saved
 * dumpable state is shared by the guard and the wipe.
 */
#include "core/password.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/user_folders.h"

namespace {

constexpr const char* kKeyFolderName = "corvane";
constexpr const char* kKeyFileName = "password.key";
// Binds a sealed value to its use, so that no other text sealed with the
// same key passes for a password.
constexpr unsigned char kAssociatedData[] = "Corvane Password";
// Every password is padded to one block, so the stored form does not tell
// the password's length.
constexpr std::size_t kPaddedSize = 16;
// Sealing cuts a password to this length, and revealing rejects a longer one. It stays below the
// block size because the padding needs at least one byte.
constexpr std::size_t kMaxClearLength = 14;
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// The sealed bytes are the nonce, the encrypted block and the authentication tag: 24 + 16 + 16 =
// 56.
constexpr std::size_t kSealedSize = kNonceSize + kPaddedSize + crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kBase64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
constexpr std::size_t kMarkerLength = 6;

static_assert(kMaxClearLength < kPaddedSize, "sodium_pad needs room for its end mark");
static_assert(std::char_traits<char>::length(kProtectedPasswordMarker) == kMarkerLength);
// The 56 sealed bytes become 75 base64 characters; with the marker's 6 and the terminating NUL,
// the stored form takes 82 bytes.
static_assert(kMarkerLength + sodium_base64_ENCODED_LEN(kSealedSize, kBase64Variant) <=
                  static_cast<std::size_t>(kStoredPasswordSize),
              "the read buffer must hold the protected form");

// Secret bytes that are wiped when they go out of scope.
template <std::size_t N> struct Secret {
    unsigned char bytes[N] = {};
    Secret() = default;
    // Copying is barred so that a secret has one place to wipe.
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    // sodium_memzero is used because an ordinary fill of memory that is about to die may be
    // optimised away.
    ~Secret() { sodium_memzero(bytes, N); }
};
using Key = Secret<kKeySize>;

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Closes the descriptor on every return path; a failed open leaves a negative value, which is
    // skipped.
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

PasswordResult fail(std::string problem)
{
    PasswordResult r;
    r.problem = std::move(problem);
    return r;
}

PasswordResult success()
{
    PasswordResult r;
    r.ok = true;
    return r;
}

std::string keyPathIn(const std::string& folder)
{
    return folder + "/" + kKeyFileName;
}

std::string errorText(int error)
{
    return std::strerror(error);
}

// Creates the folder and any missing parent with mode 0700.
bool makeFolder(const std::string& folder, std::string& problem)
{
    // The search starts at 1 to pass over the leading slash. For /a/b/c the parts made are /a,
    // /a/b and /a/b/c; the last comes when no slash is left and substr takes the whole path.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = "Corvane: cannot make the password key folder " + part + ": " + errorText(errno);
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    // mkdir also reports EEXIST when the name belongs to something other than a folder, so the
    // final path is checked once more.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        problem = "Corvane: the password key folder " + folder + " is not a folder";
        return false;
    }
    return true;
}

// Only missing lets ProtectPassword make a new key; refused stops it, so a key file that is
// present but unacceptable is not replaced.
enum class KeyStatus { ok, missing, refused };

// Reads the key, refusing a file that anyone but its owner, the current
// user, could read or change.
KeyStatus loadKey(const std::string& path, Key& key, std::string& problem)
{
    // O_NOFOLLOW makes the open fail when the key's name is a symbolic link, which then counts as
    // refused, not missing.
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) {
        if (errno == ENOENT)
            return KeyStatus::missing;
        problem = "Corvane: cannot open the password key " + path + ": " + errorText(errno);
        return KeyStatus::refused;
    }
    struct stat st {};
    // The checks use fstat on the open descriptor, so they apply to the very file that is read,
    // even if the path is changed meanwhile.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "Corvane: the password key " + path + " is not a plain file; password not used";
        return KeyStatus::refused;
    }
    if (st.st_uid != ::geteuid()) {
        problem = "Corvane: the password key " + path + " belongs to another user; password not used";
        return KeyStatus::refused;
    }
    // A single permission bit for group or others is enough to refuse: 0640 fails, 0600 passes.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        problem = "Corvane: the password key " + path +
                  " is open to other users (chmod 600 it, then type the password again); password not used";
        return KeyStatus::refused;
    }
    // The size must match exactly, so a longer file is refused as well as a short one.
    if (st.st_size != static_cast<off_t>(kKeySize) ||
        ::read(file.fd, key.bytes, kKeySize) != static_cast<ssize_t>(kKeySize)) {
        problem =
            "Corvane: the password key " + path + " is damaged (remove it, then type the password again)";
        return KeyStatus::refused;
    }
    return KeyStatus::ok;
}

// Writes a fresh key next to its final name and links it into place, so
// that the key file is never seen half written and a key made at the same
// moment by another process is kept rather than replaced.
KeyStatus createKey(const std::string& folder, const std::string& path, Key& key, std::string& problem)
{
    if (!makeFolder(folder, problem))
        return KeyStatus::refused;
    // The temporary file shares the key's folder because a hard link cannot cross file systems.
    // mkstemp replaces the six X characters in place.
    std::string temp = path + ".XXXXXX";
    Fd file(::mkstemp(temp.data()));
    if (file.fd < 0) {
        problem = "Corvane: cannot write the password key " + path + ": " + errorText(errno);
        return KeyStatus::refused;
    }
    crypto_aead_xchacha20poly1305_ietf_keygen(key.bytes);
    // The mode and the bytes are settled and flushed to disk before the file gets its final name.
    const bool written = ::fchmod(file.fd, 0600) == 0 &&
                         ::write(file.fd, key.bytes, kKeySize) == static_cast<ssize_t>(kKeySize) &&
                         ::fsync(file.fd) == 0;
    // errno is saved after each stage because the link and unlink calls that follow may overwrite
    // it.
    const int writeError = errno;
    // link fails when the name exists, where rename would replace the other key and make values
    // sealed with it unreadable.
    const int linked = written ? ::link(temp.c_str(), path.c_str()) : -1;
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (!written) {
        problem = "Corvane: cannot write the password key " + path + ": " + errorText(writeError);
        return KeyStatus::refused;
    }
    if (linked != 0) {
        // Another process was first: its key overwrites the fresh one in memory, after the same
        // checks as any key file.
        if (linkError == EEXIST)
            return loadKey(path, key, problem);
        problem = "Corvane: cannot write the password key " + path + ": " + errorText(linkError);
        return KeyStatus::refused;
    }
    return KeyStatus::ok;
}

bool cryptoReady()
{
    // sodium_init returns 0 the first time and 1 when it has already run, so repeated calls
    // succeed; only a negative value is a failure.
    return sodium_init() >= 0;
}

constexpr const char* kCryptoFailure = "Corvane: the encryption library cannot start; password not used";

} // namespace

std::string PluginFolder()
{
    const std::string config = platform::UserFolder(platform::UserFolderKind::Config, "");
    // An empty result means that no configuration folder is known, and PasswordKeyPath passes it
    // on as empty too.
    return config.empty() ? config : config + "/" + kKeyFolderName;
}

std::string PasswordKeyPath()
{
    const std::string folder = PluginFolder();
    return folder.empty() ? folder : keyPathIn(folder);
}

namespace {
// The process's dumpable state before the guard, -1 while unguarded.
int dumpableBefore = -1;
} // namespace

void GuardHeldPassword(const char* clear)
{
    const bool held = clear != nullptr && clear[0] != '\0';
    // The state is saved only on the first call with a password. A second one would read the 0 set
    // here and lose the value to restore.
    if (held && dumpableBefore < 0) {
        dumpableBefore = ::prctl(PR_GET_DUMPABLE);
        ::prctl(PR_SET_DUMPABLE, 0);
    } else if (!held && dumpableBefore >= 0) {
        // 2 (dumpable by root alone) cannot be set again: the process stays
        // undumpable then.
        if (dumpableBefore == 1)
            ::prctl(PR_SET_DUMPABLE, 1);
        dumpableBefore = -1;
    }
}

void WipeHeldPassword(char* clear, std::size_t size)
{
    // The bytes are wiped before the guard is lifted, so the process does not become dumpable
    // while they are still there.
    if (clear != nullptr)
        sodium_memzero(clear, size);
    GuardHeldPassword(nullptr);
}

bool IsProtectedPassword(const char* stored)
{
    return stored != nullptr && std::strncmp(stored, kProtectedPasswordMarker, kMarkerLength) == 0;
}

PasswordResult ProtectPassword(const char* clear, std::string& stored)
{
    stored.clear();
    // An empty or null password is stored as empty text, without touching the key file.
    const std::size_t length = clear == nullptr ? 0 : strnlen(clear, kMaxClearLength);
    if (length == 0)
        return success();
    if (!cryptoReady())
        return fail(kCryptoFailure);

    const std::string folder = PluginFolder();
    if (folder.empty())
        return fail("Corvane: no home folder for the password key; password not stored");
    const std::string path = keyPathIn(folder);
    Key key;
    std::string problem;
    KeyStatus status = loadKey(path, key, problem);
    if (status == KeyStatus::missing)
        status = createKey(folder, path, key, problem);
    if (status != KeyStatus::ok)
        return fail(problem);

    // The padding adds an end mark and then zeros: a password of 5 characters gets the mark at
    // index 5 and fills 16 bytes, as one of 14 does.
    Secret<kPaddedSize> padded;
    std::memcpy(padded.bytes, clear, length);
    std::size_t paddedLength = 0;
    if (sodium_pad(&paddedLength, padded.bytes, length, kPaddedSize, kPaddedSize) != 0 ||
        paddedLength != kPaddedSize)
        return fail(kCryptoFailure);

    unsigned char sealed[kSealedSize];
    unsigned char* nonce = sealed;
    // A new random nonce for each sealing makes the same password give a different text every
    // time. It is not secret and travels in front, where RevealPassword reads it.
    randombytes_buf(nonce, kNonceSize);
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed + kNonceSize, nullptr, padded.bytes, kPaddedSize,
                                               kAssociatedData, sizeof kAssociatedData - 1, nullptr, nonce,
                                               key.bytes);

    char text[sodium_base64_ENCODED_LEN(kSealedSize, kBase64Variant)];
    sodium_bin2base64(text, sizeof text, sealed, sizeof sealed, kBase64Variant);
    stored = std::string(kProtectedPasswordMarker) + text;
    return success();
}

PasswordResult RevealPassword(const char* stored, char* clear, std::size_t size)
{
    if (clear == nullptr || size == 0)
        return fail("Corvane: no room for the password");
    // The output is emptied before anything can fail, so a failure from here on leaves an empty
    // string and not old contents.
    clear[0] = '\0';
    if (stored == nullptr)
        return success();
    // Text without the marker is taken as a clear password and copied, cut to the buffer; no key
    // is needed.
    if (!IsProtectedPassword(stored)) {
        const std::size_t length = strnlen(stored, size - 1);
        std::memcpy(clear, stored, length);
        clear[length] = '\0';
        return success();
    }
    const char* damaged = "Corvane: the stored password is damaged; please type it again";

    unsigned char sealed[kSealedSize];
    std::size_t sealedLength = 0;
    const char* text = stored + kMarkerLength;
    const char* end = nullptr;
    // Decoding can stop early at a foreign character without failing, so the end pointer must also
    // have reached the terminating NUL.
    if (sodium_base642bin(sealed, sizeof sealed, text, std::strlen(text), nullptr, &sealedLength, &end,
                          kBase64Variant) != 0 ||
        sealedLength != kSealedSize || *end != '\0')
        return fail(damaged);
    if (!cryptoReady())
        return fail(kCryptoFailure);

    const std::string path = PasswordKeyPath();
    if (path.empty())
        return fail("Corvane: no home folder for the password key; please type the password again");
    Key key;
    std::string problem;
    const KeyStatus status = loadKey(path, key, problem);
    // No key is made here, since a fresh one could not open a value sealed earlier.
    if (status == KeyStatus::missing)
        return fail("Corvane: the stored password was protected for another user account (no key " + path +
                    "); please type it again");
    if (status != KeyStatus::ok)
        return fail(problem);

    Secret<kPaddedSize> padded;
    unsigned long long paddedLength = 0;
    // Decryption checks the tag first, so a wrong key, a changed byte or different associated data
    // all end here and cannot be told apart.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(padded.bytes, &paddedLength, nullptr, sealed + kNonceSize,
                                                   kSealedSize - kNonceSize, kAssociatedData,
                                                   sizeof kAssociatedData - 1, sealed, key.bytes) != 0)
        return fail("Corvane: the stored password was protected for another user account or is damaged; "
                    "please type it again");
    std::size_t length = 0;
    // The unpadded length can reach 15, one more than sealing allows. A NUL inside the password
    // would silently shorten the C string, so that is rejected too.
    if (paddedLength != kPaddedSize || sodium_unpad(&length, padded.bytes, kPaddedSize, kPaddedSize) != 0 ||
        length > kMaxClearLength || std::memchr(padded.bytes, '\0', length) != nullptr)
        return fail(damaged);
    // A small buffer cuts the password: with a size of 10, 9 characters and the NUL are written.
    length = std::min(length, size - 1);
    std::memcpy(clear, padded.bytes, length);
    clear[length] = '\0';
    return success();
}
