#pragma once
// The launcher's site file H264Site.ini: the recorders the user can open.
//
// The file is the launcher's own INI text, written whole by SaveSiteList:
//
//   [SETUP_INFO]␍␊NUMBER=n␍␊
//   then for i = 1..n: ␍␊[DVRi]␍␊TYPE= IP= PORT= ID= PWD= DDNS_MEMBER= DDNS_NAME= LOCATION=
//
// every line ending in CR LF, text in UTF-8 (our narrow code page for this
// file, so that any location survives), no BOM. Sections are renumbered from 1
// on every save. The file holds passwords, so it and its folder are owner-only.
//
// Reading follows the profile rules (platform/profile.h), but a line that is
// not UTF-8 is read in the ANSI code page on its own, the lines around it
// staying UTF-8; a save writes a value read from such a line with the bytes it
// was read from, as long as its text is unchanged.
//
// Plain code: no Qt, no windows. Every call reads the file once; nothing is
// cached between calls.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One site as every launcher dialog passes it around: a flat value copied
// whole. Text fields are zero-terminated UTF-16 and never overflow.
struct SiteRecord {
    static constexpr std::int32_t kValid = 432;  // the record's own size

    std::int32_t size = kValid;    // kValid, or 0 when the launcher invalidated it
    std::uint8_t performance = 0;  // player choice: 1 high, 0 low, 255 none; not stored
    std::uint8_t type = 0;         // 0 manual address, 1 DDNS
    char16_t address[60] = {};     // "IP"
    char16_t location[31] = {};    // "LOCATION"
    std::int32_t port = 0;         // "PORT"
    char16_t ddnsMember[30] = {};  // "DDNS_MEMBER"
    char16_t ddnsName[30] = {};    // "DDNS_NAME"
    char16_t userId[30] = {};      // "ID"
    char16_t password[30] = {};    // "PWD"

    bool valid() const { return size == kValid; }
};
static_assert(sizeof(SiteRecord) == SiteRecord::kValid, "the record is copied whole");

inline constexpr int kDefaultSitePort = 50000;

// The text of a zero-terminated field, up to its terminator or its end.
template <std::size_t N>
std::u16string_view FieldText(const char16_t (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != u'\0')
        ++n;
    return {field, n};
}

// Stores text into a field, cut to N - 1 units (never splitting a surrogate
// pair), zero-filling the rest so the field stays terminated.
void SetFieldText(char16_t* field, std::size_t capacity, std::u16string_view text);
template <std::size_t N>
void SetFieldText(char16_t (&field)[N], std::u16string_view text) {
    SetFieldText(field, N, text);
}

// The folder of the site file: $QVELNOR_SITE_DIR when set, else
// $XDG_CONFIG_HOME/QVelnor/CONFIG (~/.config when XDG_CONFIG_HOME is unset).
std::string SiteFolder();
std::string SiteFilePath(const std::string& folder);

// The exact bytes SaveSiteList writes for these sites (over a file without
// lines that are not UTF-8).
std::string SiteFileText(const std::vector<SiteRecord>& sites);

// Every usable section in file order: DVR1..DVR<NUMBER>, skipping a section
// without an address. A missing or unreadable file gives no sites.
std::vector<SiteRecord> LoadSiteList(const std::string& folder);

// Section DVR1 only (its location is not read). False when there is none.
bool LoadFirstSite(const std::string& folder, SiteRecord& out);

// Rewrites the file: creates the folder, writes a temporary file beside the
// old one and renames it over, first removing the temporary files of saves
// that were killed before their rename. On failure the old file is untouched
// and *error (when given) names the file and the reason.
bool SaveSiteList(const std::string& folder, const std::vector<SiteRecord>& sites,
                  std::string* error = nullptr);
