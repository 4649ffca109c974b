#include "launcher/site_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/profile.h"
#include "platform/textconv.h"

namespace {

constexpr char kFileName[] = "H264Site.ini";
// The profile reader refuses bigger files, so nothing beyond can be a site.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{16} * 1024 * 1024;
// "IP" is read a little longer than its field, then cut to it.
constexpr std::size_t kAddressReadChars = 64;

// UTF-8 is this file's narrow code page: it holds any location text.
std::string Line(std::string_view key, std::u16string_view value) {
    return std::string(key) + "=" + ToUtf8(value) + "\r\n";
}
std::string Line(std::string_view key, long value) {
    return std::string(key) + "=" + std::to_string(value) + "\r\n";
}

// The section names of the file, ASCII-folded to lower case (a UTF-16 file
// keeps its ASCII; other characters cannot be part of "dvr<n>").
std::vector<std::string> SectionNames(const std::string& path) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec || bytes > kMaxFileBytes)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
    if (raw.size() >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
        const bool little = u(0) == 0xFF;
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
            const unsigned unit = little ? u(i) | (u(i + 1) << 8) : (u(i) << 8) | u(i + 1);
            text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
    } else {
        text = std::move(raw);
    }
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] != '[')
            continue;
        const auto close = line.find(']', first);
        if (close == std::string_view::npos)
            continue;
        std::string_view name = line.substr(first + 1, close - first - 1);
        const auto b = name.find_first_not_of(" \t");
        const auto e = name.find_last_not_of(" \t");
        std::string lower(b == std::string_view::npos ? std::string_view{}
                                                      : name.substr(b, e - b + 1));
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        names.push_back(std::move(lower));
    }
    return names;
}

// The site numbers n of the "DVRn" sections present, as the reader would
// match them (no leading zeros, within int).
std::set<int> SiteSectionsPresent(const std::string& path) {
    std::set<int> present;
    for (const std::string& name : SectionNames(path)) {
        if (name.size() < 4 || name.size() > 13 || name.compare(0, 3, "dvr") != 0 || name[3] == '0')
            continue;
        const std::string digits = name.substr(3);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long long n = std::stoll(digits);
        if (n <= 0x7fffffff)
            present.insert(static_cast<int>(n));
    }
    return present;
}

std::u16string SectionName(int i) {
    return FromUtf8("DVR" + std::to_string(i));
}

// Fills everything but the location from an already-found address.
SiteRecord ReadSite(const std::string& path, std::u16string_view section,
                    std::u16string_view address) {
    SiteRecord r;
    SetFieldText(r.address, address);
    r.port = GetPrivateProfileInt(section, u"PORT", kDefaultSitePort, path);
    r.type = static_cast<std::uint8_t>(GetPrivateProfileInt(section, u"TYPE", 0, path));
    const auto text = [&](char16_t(&field)[30], std::u16string_view key) {
        SetFieldText(field, GetPrivateProfileString(section, key, u"", 30, path));
    };
    text(r.ddnsMember, u"DDNS_MEMBER");
    text(r.ddnsName, u"DDNS_NAME");
    text(r.userId, u"ID");
    text(r.password, u"PWD");
    return r;
}

std::u16string ReadAddress(const std::string& path, std::u16string_view section) {
    std::u16string address = GetPrivateProfileString(section, u"IP", u"", kAddressReadChars, path);
    // A NUL ends the text, as it ends the field the address is kept in: an
    // address that starts with one is no address.
    address.resize(std::min(address.find(u'\0'), address.size()));
    return address;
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
    std::size_t n = std::min(text.size(), capacity - 1);
    n = std::min(n, text.find(u'\0'));
    // A high surrogate whose partner was cut off would be half a character.
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        --n;
    std::copy_n(text.data(), n, field);
    std::fill(field + n, field + capacity, u'\0');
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
    std::string out = "[SETUP_INFO]\r\n" + Line("NUMBER", static_cast<long>(sites.size()));
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const SiteRecord& s = sites[i];
        out += "\r\n[DVR" + std::to_string(i + 1) + "]\r\n";
        out += Line("TYPE", static_cast<long>(s.type));
        out += Line("IP", FieldText(s.address));
        out += Line("PORT", static_cast<long>(s.port));
        out += Line("ID", FieldText(s.userId));
        out += Line("PWD", FieldText(s.password));
        out += Line("DDNS_MEMBER", FieldText(s.ddnsMember));
        out += Line("DDNS_NAME", FieldText(s.ddnsName));
        out += Line("LOCATION", FieldText(s.location));
    }
    return out;
}

std::vector<SiteRecord> LoadSiteList(const std::string& folder) {
    const std::string path = SiteFilePath(folder);
    const int number = GetPrivateProfileInt(u"SETUP_INFO", u"NUMBER", 0, path);
    std::vector<SiteRecord> sites;
    if (number <= 0)
        return sites;
    // NUMBER is only a bound: walk the sections that exist, not the count
    // the file claims.
    for (int i : SiteSectionsPresent(path)) {
        if (i > number)
            break;
        const std::u16string section = SectionName(i);
        const std::u16string address = ReadAddress(path, section);
        if (address.empty())
            continue;
        SiteRecord r = ReadSite(path, section, address);
        SetFieldText(r.location, GetPrivateProfileString(section, u"LOCATION", u"", 31, path));
        sites.push_back(r);
    }
    return sites;
}

bool LoadFirstSite(const std::string& folder, SiteRecord& out) {
    const std::string path = SiteFilePath(folder);
    if (GetPrivateProfileInt(u"SETUP_INFO", u"NUMBER", 0, path) == 0)
        return false;
    const std::u16string address = ReadAddress(path, u"DVR1");
    if (address.empty())
        return false;
    out = ReadSite(path, u"DVR1", address);
    return true;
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
    std::string temp = folder + "/.H264Site.ini.XXXXXX";
    const int fd = ::mkstemp(temp.data());  // created 0600
    if (fd < 0)
        return fail("cannot create a file", errno);
    bool ok = WriteAll(fd, SiteFileText(sites)) && ::fsync(fd) == 0;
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
