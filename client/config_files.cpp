/*
 * Reads and writes the connection file's five keys in section "Connect Information" through the
 * profile functions, each key with its own length limit. Resolves where the connection file and
 * the language file live from environment variables with fallbacks. Translate looks texts up in a
 * parsed snapshot of the language file held in one process-wide cache under a mutex. The cache
 * re-parses the file only when its stat stamp or its path changes, and the reparse count is
 * exposed for tests.
 */
#include "client/config_files.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/profile.h"

namespace config_files {
namespace {

constexpr std::u16string_view kSection = u"Connect Information";

// Example: a limit of 99 for URL asks for a 100-unit buffer, so at most 99 characters come back.
std::u16string Read(const std::string& path, std::u16string_view key, std::size_t limitChars,
                    std::u16string_view def = u"") {
    // The limit is the number of characters kept; the buffer holds one more.
    return GetPrivateProfileString(kSection, key, def, limitChars + 1, path);
}

// ownerOnly makes every write leave the file at mode 0600, as the header promises for the
// password.
bool Write(const std::string& path, std::u16string_view key, const std::u16string& value) {
    return WritePrivateProfileString(kSection, key, &value, path, /*ownerOnly=*/true);
}

// What tells one version of a file from the next without reading it.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// A failed stat returns the all-default stamp, so a missing file equals any later missing file.
// The cached result of reading a missing file is therefore kept until the file appears.
FileStamp StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    // Nanosecond times let two changes within the same second still differ.
    const auto ns = [](const timespec& t) {
        return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
    };
    return {true, st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// The language file last read, shared by every thread that writes status lines.
struct LanguageCache {
    std::mutex lock;
    std::string path;
    FileStamp stamp;
    std::shared_ptr<const ProfileSnapshot> snapshot;
    std::size_t reads = 0;
};

LanguageCache& Cache() {
    static auto* cache = new LanguageCache;  // workers may translate while the process ends
    return *cache;
}

std::shared_ptr<const ProfileSnapshot> LanguageSnapshot(const std::string& path) {
    LanguageCache& c = Cache();
    // The stat happens outside the lock, so a slow file system does not hold up other translating
    // threads.
    const FileStamp stamp = StampOf(path);
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.snapshot == nullptr || c.path != path || !(c.stamp == stamp)) {
        // A new snapshot replaces the shared pointer instead of being changed in place, so threads
        // still holding the old one keep a complete, unchanging copy.
        c.snapshot = std::make_shared<const ProfileSnapshot>(ProfileSnapshot::FromFile(path));
        c.path = path;
        c.stamp = stamp;
        ++c.reads;
    }
    return c.snapshot;
}

}  // namespace

std::string ConnectionFilePath() {
    std::string dir;
    // Each variable counts only when it is set and non-empty; otherwise the next choice is tried.
    if (const char* d = std::getenv("QVELNOR_CONFIG_DIR"); d != nullptr && *d != '\0') {
        dir = d;
    } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x != '\0') {
        dir = std::string(x) + "/QVelnor";
    } else {
        const char* home = std::getenv("HOME");
        // Without HOME the folder is taken relative to the working directory.
        dir = std::string(home != nullptr ? home : ".") + "/.config/QVelnor";
    }
    return dir + "/QVelnorInfo.INF";
}

ConnectionForm LoadConnection(const std::string& path) {
    ConnectionForm form;
    form.url = Read(path, u"URL", 99);
    form.user = Read(path, u"USER", 49);
    form.password = Read(path, u"PASSWORD", kPasswordChars);
    form.port = Read(path, u"PORT", 19);
    // A missing key reads as "NTSC" and gives 1. Any stored value other than exactly "NTSC", "PAL"
    // included, gives 0.
    form.videoStandard = Read(path, u"DISPLAY TYPE", 9, u"NTSC") == u"NTSC" ? 1 : 0;
    return form;
}

bool SaveConnection(const std::string& path, const ConnectionForm& form) {
    // The folder is ours; create it on the first save.
    std::error_code ec;
    // A failure here is not reported on its own; it shows up as failed writes below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Each Write is called before `&& ok` is evaluated, so every key is still attempted after an
    // earlier one fails.
    bool ok = Write(path, u"URL", form.url.substr(0, 99));
    ok = Write(path, u"USER", form.user.substr(0, 49)) && ok;
    ok = Write(path, u"PASSWORD", form.password.substr(0, kPasswordChars)) && ok;
    ok = Write(path, u"PORT", form.port.substr(0, 19)) && ok;
    return Write(path, u"DISPLAY TYPE", form.videoStandard == 1 ? u"NTSC" : u"PAL") && ok;
}

std::string BuildLanguagePath(const std::string& modulePath) {
    if (const char* f = std::getenv("QVELNOR_LANGUAGE_FILE"); f != nullptr && *f != '\0') {
        return f;
    }
    // Example: "/opt/qv/bin/ctl.so" gives "/opt/qv/bin/LangQVelnorClient.inf".
    const std::size_t slash = modulePath.rfind('/');
    if (slash == std::string::npos) {
        return modulePath;
    }
    return modulePath.substr(0, slash + 1) + "LangQVelnorClient.inf";
}

std::u16string Translate(const std::string& languageFile, std::u16string_view section,
                         std::u16string_view key) {
    // A key missing from the file, or a missing file, yields the key itself as the text.
    std::u16string text =
        LanguageSnapshot(languageFile)->Find(section, key).value_or(std::u16string(key));
    constexpr std::size_t kMaxUnits = 259;  // a 260-unit buffer with its terminator
    // The limit counts UTF-16 units, not characters.
    if (text.size() > kMaxUnits) {
        text.resize(kMaxUnits);
    }
    return text;
}

std::size_t LanguageFileReads() {
    // Takes the same lock that LanguageSnapshot uses to count, so the value read is consistent.
    std::lock_guard<std::mutex> guard(Cache().lock);
    return Cache().reads;
}

}  // namespace config_files
