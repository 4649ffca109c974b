#include "launcher/site_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/textconv.h"

namespace {

constexpr char kFileName[] = "H264Site.ini";
// A save's temporary file: this, then six characters of mkstemp's.
constexpr std::string_view kTempPrefix = ".H264Site.ini.";
// The profile reader refuses bigger files, so nothing beyond can be a site.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{16} * 1024 * 1024;
constexpr std::string_view kBlanks = " \t\r\n\v\f";

// Text read from lines that are not UTF-8, each with the bytes it was read
// from: a value whose text is unchanged is written back with its bytes.
using KeptBytes = std::map<std::u16string, std::string, std::less<>>;

// The site file, read once.
struct SiteFile {
    ProfileSnapshot profile;
    KeptBytes kept;
};

// A line that is not UTF-8 was written in another code page (by hand, or by an
// older launcher) or damaged: it is read in the ANSI code page, on its own,
// so that the UTF-8 lines beside it stay UTF-8. The bytes of its value (after
// '=', trimmed as the profile trims it) are kept when they are not UTF-8
// themselves, by the text they read as.
void ReadLegacyLine(std::string_view line, std::string& utf8, KeptBytes& kept) {
    utf8 += ToUtf8(AnsiTextToWide(line));
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    std::string_view value = line.substr(eq + 1);
    value.remove_prefix(std::min(value.find_first_not_of(kBlanks), value.size()));
    value.remove_suffix(value.size() - (value.find_last_not_of(kBlanks) + 1));
    if (IsUtf8(value))
        return;
    std::u16string text = AnsiTextToWide(value);
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
        text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    kept.emplace(std::move(text), value);
}

SiteFile ReadSiteFile(const std::string& path) {
    SiteFile file;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec || bytes > kMaxFileBytes)
        return file;
    std::ifstream in(path, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF")) {
        file.profile = ProfileSnapshot::FromBytes(raw);  // UTF-16 holds any text
        return file;
    }
    std::string_view body = raw;
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    std::string utf8;
    utf8.reserve(body.size());
    for (std::size_t pos = 0; pos < body.size();) {
        const std::size_t end = std::min(body.find('\n', pos), body.size() - 1) + 1;
        const std::string_view line = body.substr(pos, end - pos);
        pos = end;
        if (IsUtf8(line))
            utf8 += line;
        else
            ReadLegacyLine(line, utf8, file.kept);
    }
    file.profile = ProfileSnapshot::FromBytes(utf8);
    return file;
}

// The site numbers n of the "DVRn" sections present, as the reader would
// match them (no leading zeros, within int).
std::set<int> SiteSectionsPresent(const ProfileSnapshot& profile) {
    std::set<int> present;
    for (const std::u16string& name : profile.Sections()) {
        const std::u16string_view digits =
            std::u16string_view(name).substr(name.size() < 3 ? 0 : 3);
        if (!name.starts_with(u"dvr") || digits.empty() || digits.size() > 10 || digits[0] == u'0')
            continue;
        long long n = 0;
        for (char16_t c : digits)
            n = c >= u'0' && c <= u'9' && n >= 0 ? n * 10 + (c - u'0') : -1;
        if (n > 0 && n <= INT_MAX)
            present.insert(static_cast<int>(n));
    }
    return present;
}

std::u16string SectionName(int i) {
    return FromUtf8("DVR" + std::to_string(i));
}

// Everything but the location; none when the section has no address (a NUL
// ends the text, as it ends the field: an address that starts with one is no
// address).
std::optional<SiteRecord> ReadSite(const ProfileSnapshot& profile, std::u16string_view section) {
    const auto text = [&](std::u16string_view key) {
        return profile.Find(section, key).value_or(u"");
    };
    SiteRecord r;
    SetFieldText(r.address, text(u"IP"));
    if (FieldText(r.address).empty())
        return std::nullopt;
    r.port = profile.FindInt(section, u"PORT", kDefaultSitePort);
    r.type = static_cast<std::uint8_t>(profile.FindInt(section, u"TYPE", 0));
    SetFieldText(r.ddnsMember, text(u"DDNS_MEMBER"));
    SetFieldText(r.ddnsName, text(u"DDNS_NAME"));
    SetFieldText(r.userId, text(u"ID"));
    SetFieldText(r.password, text(u"PWD"));
    return r;
}

// UTF-8 is this file's narrow code page: it holds any location text. A value
// read from a line that was not UTF-8 keeps that line's bytes.
std::string Line(std::string_view key, std::u16string_view value, const KeptBytes& kept) {
    const auto it = kept.find(value);
    return std::string(key) + "=" + (it != kept.end() ? it->second : ToUtf8(value)) + "\r\n";
}
std::string Line(std::string_view key, long value) {
    return std::string(key) + "=" + std::to_string(value) + "\r\n";
}

std::string FileText(const std::vector<SiteRecord>& sites, const KeptBytes& kept) {
    std::string out = "[SETUP_INFO]\r\n" + Line("NUMBER", static_cast<long>(sites.size()));
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const SiteRecord& s = sites[i];
        out += "\r\n[DVR" + std::to_string(i + 1) + "]\r\n";
        out += Line("TYPE", static_cast<long>(s.type));
        out += Line("IP", FieldText(s.address), kept);
        out += Line("PORT", static_cast<long>(s.port));
        out += Line("ID", FieldText(s.userId), kept);
        out += Line("PWD", FieldText(s.password), kept);
        out += Line("DDNS_MEMBER", FieldText(s.ddnsMember), kept);
        out += Line("DDNS_NAME", FieldText(s.ddnsName), kept);
        out += Line("LOCATION", FieldText(s.location), kept);
    }
    return out;
}

// A save killed between making its temporary file and renaming it leaves the
// file behind; the next save clears such files away.
void RemoveLeftTemporaries(const std::string& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == kTempPrefix.size() + 6 && name.starts_with(kTempPrefix) &&
            it->is_regular_file(ec))
            std::filesystem::remove(it->path(), ec);
    }
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void SetFieldText(char16_t* field, std::size_t capacity, std::u16string_view text) {
    if (capacity == 0)
        return;
    const std::u16string_view kept = Utf16Prefix(text.substr(0, text.find(u'\0')), capacity - 1);
    std::copy(kept.begin(), kept.end(), field);
    std::fill(field + kept.size(), field + capacity, u'\0');
}

std::string SiteFolder() {
    if (const char* dir = std::getenv("QVELNOR_SITE_DIR"); dir && *dir)
        return dir;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = ".";
    return base + "/QVelnor/CONFIG";
}

std::string SiteFilePath(const std::string& folder) {
    return folder + "/" + kFileName;
}

std::string SiteFileText(const std::vector<SiteRecord>& sites) {
    return FileText(sites, {});
}

std::vector<SiteRecord> LoadSiteList(const std::string& folder) {
    const SiteFile file = ReadSiteFile(SiteFilePath(folder));
    const int number = file.profile.FindInt(u"SETUP_INFO", u"NUMBER", 0);
    std::vector<SiteRecord> sites;
    if (number <= 0)
        return sites;
    // NUMBER is only a bound: walk the sections that exist, not the count
    // the file claims.
    for (int i : SiteSectionsPresent(file.profile)) {
        if (i > number)
            break;
        const std::u16string section = SectionName(i);
        std::optional<SiteRecord> r = ReadSite(file.profile, section);
        if (!r)
            continue;
        SetFieldText(r->location, file.profile.Find(section, u"LOCATION").value_or(u""));
        sites.push_back(*r);
    }
    return sites;
}

bool LoadFirstSite(const std::string& folder, SiteRecord& out) {
    const SiteFile file = ReadSiteFile(SiteFilePath(folder));
    if (file.profile.FindInt(u"SETUP_INFO", u"NUMBER", 0) == 0)
        return false;
    const std::optional<SiteRecord> r = ReadSite(file.profile, u"DVR1");
    if (r)
        out = *r;
    return r.has_value();
}

bool SaveSiteList(const std::string& folder, const std::vector<SiteRecord>& sites,
                  std::string* error) {
    const std::string path = SiteFilePath(folder);
    const auto fail = [&](const char* what, int err) {
        if (error)
            *error = path + ": " + what + ": " + std::strerror(err);
        return false;
    };
    std::error_code ec;
    if (std::filesystem::create_directories(folder, ec))
        ::chmod(folder.c_str(), 0700);  // the folder of a file with passwords

    // A new file beside the old one, renamed over it only once it is whole:
    // a failed save never loses the sites already saved.
    RemoveLeftTemporaries(folder);
    const KeptBytes kept = ReadSiteFile(path).kept;
    std::string temp = folder + "/" + std::string(kTempPrefix) + "XXXXXX";
    const int fd = ::mkstemp(temp.data());  // created 0600
    if (fd < 0)
        return fail("cannot create a file", errno);
    bool ok = WriteAll(fd, FileText(sites, kept)) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (ok)
        return true;
    ::unlink(temp.c_str());
    return fail("cannot save", err);
}
