// The launcher's site file: its bytes, the load rules, and saves that never
// lose the sites already saved.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/site_registry.h"
#include "platform/codepage.h"
#include "platform/textconv.h"
#include "tests/test_support.h"

namespace {

// Binary mode keeps the CRLF line ends intact; a missing file reads as an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line reads it.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Fields go through SetFieldText, so test records are cut by the same rules the loader uses;
// location and type are optional.
SiteRecord Site(std::u16string_view address, int port, std::u16string_view user,
                std::u16string_view password, std::u16string_view location = u"",
                std::uint8_t type = 0) {
    SiteRecord r;
    SetFieldText(r.address, address);
    r.port = port;
    SetFieldText(r.userId, user);
    SetFieldText(r.password, password);
    SetFieldText(r.location, location);
    r.type = type;
    return r;
}

// Each test gets its own temporary directory. The CONFIG folder inside it does not exist yet, so a
// test can watch the first save create it.
class SiteRegistry : public ::testing::Test {
protected:
    std::string folder = testing_support::MakeTempDir("sites") + "/CONFIG";
    // Built from folder, which works only because folder is declared first and members are
    // initialised in declaration order.
    std::string file = SiteFilePath(folder);

    // Creates the folder first, because these tests write hand-made files before any save has made
    // it.
    void WriteFile(const std::string& bytes) {
        std::filesystem::create_directories(folder);
        WriteBytes(file, bytes);
    }
};

TEST(SiteFile, EmptyListIsTheHeaderAndACountOfZero) {
    // Even an empty list writes the header and a count, with CRLF line ends.
    EXPECT_EQ(SiteFileText({}), "[SETUP_INFO]\r\nNUMBER=0\r\n");
}

TEST(SiteFile, OneSiteByteForByte) {
    SiteRecord s = Site(u"10.0.0.5", 50000, u"admin", u"1234", u"Hall", 1);
    SetFieldText(s.ddnsMember, u"m");
    SetFieldText(s.ddnsName, u"n");
    // Each site is preceded by a blank line, numbered from 1, and written with its keys in a fixed
    // order: TYPE, IP, PORT, ID, PWD, DDNS_MEMBER, DDNS_NAME, LOCATION.
    EXPECT_EQ(SiteFileText({s}),
              "[SETUP_INFO]\r\nNUMBER=1\r\n"
              "\r\n[DVR1]\r\nTYPE=1\r\nIP=10.0.0.5\r\nPORT=50000\r\nID=admin\r\nPWD=1234\r\n"
              "DDNS_MEMBER=m\r\nDDNS_NAME=n\r\nLOCATION=Hall\r\n");
}

// A missing folder loads as an empty list and no first site. The first save creates the folder
// with mode 0700 and the file with mode 0600, and the stat checks mask the mode down to its
// permission bits.
TEST_F(SiteRegistry, NoFolderReadsEmptyAndTheFirstSaveCreatesItOwnerOnly) {
    EXPECT_TRUE(LoadSiteList(folder).empty());
    SiteRecord first;
    EXPECT_FALSE(LoadFirstSite(folder, first));

    ASSERT_TRUE(SaveSiteList(folder, {}));
    EXPECT_EQ(ReadBytes(file), "[SETUP_INFO]\r\nNUMBER=0\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Non-ASCII text, including a character outside the basic plane, survives a save and reload. The
// performance field is not stored.
TEST_F(SiteRegistry, SaveAndReloadKeepsEveryFieldButPerformance) {
    SiteRecord full = Site(u"cam.example.org", 1, u"user", u"pässwörd", u"Ågård 東京 🙂", 1);
    SetFieldText(full.ddnsMember, u"member");
    SetFieldText(full.ddnsName, u"name");
    full.performance = 1;
    const SiteRecord bare = Site(u"192.168.1.9", 65530, u"", u"", u"");
    ASSERT_TRUE(SaveSiteList(folder, {full, bare}));

    const std::vector<SiteRecord> back = LoadSiteList(folder);
    ASSERT_EQ(back.size(), 2u);
    // The file does not hold performance, so it reloads as 0; the expected record is adjusted
    // before the comparison.
    full.performance = 0;
    // memcmp compares every byte of the record, including the unused tail of each text field, so
    // loading must fill a record exactly as building it did.
    EXPECT_EQ(std::memcmp(&back[0], &full, sizeof full), 0);
    EXPECT_EQ(std::memcmp(&back[1], &bare, sizeof bare), 0);
}

// [DVR2] has no IP and is skipped; NUMBER=3 only bounds the sections read. The save renumbers the
// sites that remain, so site c becomes [DVR2] with TYPE=0 written for its missing type, and no
// [DVR3] is left.
TEST_F(SiteRegistry, MissingSectionsAreSkippedAndTheNextSaveRenumbers) {
    WriteFile(
        "[SETUP_INFO]\r\nNUMBER=3\r\n"
        "[DVR1]\r\nIP=a\r\n"
        "[DVR2]\r\nPORT=1\r\n"
        "[DVR3]\r\nIP=c\r\n");
    const std::vector<SiteRecord> sites = LoadSiteList(folder);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(FieldText(sites[1].address), u"c");
    ASSERT_TRUE(SaveSiteList(folder, sites));
    const std::string text = ReadBytes(file);
    EXPECT_NE(text.find("NUMBER=2\r\n"), std::string::npos);
    EXPECT_NE(text.find("[DVR2]\r\nTYPE=0\r\nIP=c\r\n"), std::string::npos);
    EXPECT_EQ(text.find("[DVR3]"), std::string::npos);
}

// Missing keys give port 50000 and type 0. The type keeps its low 8 bits (257 gives 1), the port
// takes only its leading digits ("80x" gives 80), and a value with no digits gives 0 rather than
// the default.
TEST_F(SiteRegistry, PortAndTypeReadByTheirRules) {
    struct Case {
        const char* lines;
        int port;
        int type;
    } cases[] = {
        {"", 50000, 0},                          // both missing: the defaults
        {"TYPE=257\r\nPORT=5000\r\n", 5000, 1},  // the low 8 bits of the type
        {"TYPE=1\r\nPORT=80x\r\n", 80, 1},       // leading digits only
        {"TYPE=x\r\nPORT=\r\n", 0, 0},           // no digits: 0
    };
    for (const Case& c : cases) {
        WriteFile(std::string("[SETUP_INFO]\r\nNUMBER=1\r\n[DVR1]\r\nIP=h\r\n") + c.lines);
        const std::vector<SiteRecord> sites = LoadSiteList(folder);
        ASSERT_EQ(sites.size(), 1u) << c.lines;
        EXPECT_EQ(sites[0].port, c.port) << c.lines;
        EXPECT_EQ(sites[0].type, c.type) << c.lines;
        // Every loaded record is marked with kValid, whatever its values.
        EXPECT_EQ(sites[0].size, SiteRecord::kValid);
    }
}

// 80-character values are cut to their field lengths: 59 units for IP, 30 for LOCATION and 29 for
// each of the other four.
TEST_F(SiteRegistry, OverlongValuesAreCutToTheirFields) {
    const std::string longText(80, 'x');
    WriteFile("[SETUP_INFO]\r\nNUMBER=1\r\n[DVR1]\r\nIP=" + longText + "\r\nLOCATION=" + longText +
              "\r\nID=" + longText + "\r\nPWD=" + longText + "\r\nDDNS_MEMBER=" + longText +
              "\r\nDDNS_NAME=" + longText + "\r\nPORT=7\r\n");
    const std::vector<SiteRecord> sites = LoadSiteList(folder);
    ASSERT_EQ(sites.size(), 1u);
    const SiteRecord& s = sites[0];
    EXPECT_EQ(FieldText(s.address).size(), 59u);
    EXPECT_EQ(FieldText(s.location).size(), 30u);
    for (auto field : {FieldText(s.userId), FieldText(s.password), FieldText(s.ddnsMember),
                       FieldText(s.ddnsName)})
        EXPECT_EQ(field.size(), 29u);
    EXPECT_EQ(s.port, 7);  // the neighbour of the location is untouched
}

// Every text field is cut to its length without splitting a character: one
// outside the basic plane that straddles the limit is left out whole, and the
// list saves and reloads as it was read.
TEST_F(SiteRegistry, ACharacterThatDoesNotFitItsFieldIsLeftOutWhole) {
    using Text = std::u16string_view (*)(const SiteRecord&);
    // Each row gives a key, the number of UTF-16 units its field keeps, and an accessor for that
    // field.
    const struct {
        const char* key;
        std::size_t limit;
        Text text;
    } fields[] = {
        {"IP", 59, [](const SiteRecord& s) { return FieldText(s.address); }},
        {"LOCATION", 30, [](const SiteRecord& s) { return FieldText(s.location); }},
        {"ID", 29, [](const SiteRecord& s) { return FieldText(s.userId); }},
        {"PWD", 29, [](const SiteRecord& s) { return FieldText(s.password); }},
        {"DDNS_MEMBER", 29, [](const SiteRecord& s) { return FieldText(s.ddnsMember); }},
        {"DDNS_NAME", 29, [](const SiteRecord& s) { return FieldText(s.ddnsName); }},
    };
    const struct {
        const char* name;
        std::size_t room;  // units the last character finds in the field
        std::u16string last;
        bool fits;
    } cases[] = {
        {"basic-plane character at the limit", 1, u"\u00E9", true},
        {"pair straddling the limit", 1, u"\U0001F642", false},
        {"pair ending at the limit", 2, u"\U0001F642", true},
    };
    // Each key gets limit minus room 'x's, followed by the last character. For IP with room 1 and
    // the emoji, that is 58 'x's plus a pair that needs two units, so only the 58 'x's are kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lines = "[SETUP_INFO]\r\nNUMBER=1\r\n[DVR1]\r\n";
        for (const auto& f : fields)
            lines += std::string(f.key) + "=" + std::string(f.limit - c.room, 'x') +
                     ToUtf8(c.last) + "\r\n";
        WriteFile(lines);
        const std::vector<SiteRecord> sites = LoadSiteList(folder);
        ASSERT_EQ(sites.size(), 1u);
        for (const auto& f : fields) {
            SCOPED_TRACE(f.key);
            const std::u16string xs(f.limit - c.room, u'x');
            EXPECT_EQ(f.text(sites[0]), c.fits ? xs + c.last : xs);
        }
        ASSERT_TRUE(SaveSiteList(folder, sites));
        // Had half of a cut pair been kept, saving it as UTF-8 would have produced a replacement
        // character.
        EXPECT_EQ(ReadBytes(file).find("\xEF\xBF\xBD"), std::string::npos);  // no U+FFFD
        const std::vector<SiteRecord> back = LoadSiteList(folder);
        ASSERT_EQ(back.size(), 1u);
        // The cut values must also reload exactly as they were read.
        EXPECT_EQ(std::memcmp(&back[0], &sites[0], sizeof(SiteRecord)), 0);
    }
}

// A line that is not UTF-8 (here CP1252, as a legacy editor writes it) is read
// in the ANSI code page on its own, the UTF-8 lines around it staying UTF-8;
// a save writes its value with the bytes it was read from until it is changed.
TEST_F(SiteRegistry, AValueThatIsNotUtf8KeepsItsBytesUntilChanged) {
    // The ANSI code page is set for the whole process, so it is saved here and set back at the
    // end.
    const std::string savedCodePage = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage("CP1252"));
    // The file mixes CP1252 bytes, two bytes that have no CP1252 character, and a UTF-8 line in
    // [DVR2]. Each line is decoded on its own.
    WriteFile(
        "[SETUP_INFO]\r\nNUMBER=2\r\n"
        "[DVR1]\r\nIP=a\r\nLOCATION=Caf\xE9\r\nPWD=\x81\x8D\r\nID = 'J\xF6rg' \r\n"
        "[DVR2]\r\nIP=b\r\nLOCATION=\xE6\x9D\xB1\xE4\xBA\xAC\r\n");
    std::vector<SiteRecord> sites = LoadSiteList(folder);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(FieldText(sites[0].location), u"Caf\u00E9");
    EXPECT_EQ(FieldText(sites[0].password), u"\uFFFD\uFFFD");  // no such characters in CP1252
    // The loader drops the spaces around the key and value and strips the quotes from the text.
    // The save at 373 still writes the quotes from the original bytes, without the spaces.
    EXPECT_EQ(FieldText(sites[0].userId), u"J\u00F6rg");
    EXPECT_EQ(FieldText(sites[1].location), u"\u6771\u4EAC");

    // Saves, checks that each raw line appears in the file, then reloads and compares every record
    // byte for byte. A failed ASSERT here leaves only the lambda.
    const auto savedAndReloaded = [&](std::initializer_list<const char*> lines) {
        ASSERT_TRUE(SaveSiteList(folder, sites));
        const std::string text = ReadBytes(file);
        for (const char* line : lines)
            EXPECT_NE(text.find(line), std::string::npos) << line;
        const std::vector<SiteRecord> back = LoadSiteList(folder);
        ASSERT_EQ(back.size(), sites.size());
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_EQ(std::memcmp(&back[i], &sites[i], sizeof(SiteRecord)), 0) << i;
    };
    savedAndReloaded({"LOCATION=Caf\xE9\r\n", "PWD=\x81\x8D\r\n", "ID='J\xF6rg'\r\n",
                      "LOCATION=\xE6\x9D\xB1\xE4\xBA\xAC\r\n"});

    // A changed value is UTF-8 like any other; the unchanged keep their bytes.
    SetFieldText(sites[0].location, u"Caf\u00E9s");
    // Only the changed location is re-encoded, as UTF-8 C3 A9; the PWD and ID lines of the same
    // site keep their bytes, so each value is tracked on its own.
    savedAndReloaded({"LOCATION=Caf\xC3\xA9s\r\n", "PWD=\x81\x8D\r\n", "ID='J\xF6rg'\r\n"});
    SetAnsiCodePage(savedCodePage);
}

// A save killed before its rename leaves its temporary file; the next save
// removes it, and nothing else.
TEST_F(SiteRegistry, TheNextSaveRemovesAKilledSavesTemporaryFile) {
    // By these rows, a leftover is a file named with a leading dot, the site file's name and a
    // six-character suffix. A three- or seven-character suffix, or a missing dot, keeps the file.
    const struct {
        const char* name;
        bool removed;
    } files[] = {
        {".H264Site.ini.a1B2c3", true},
        {".H264Site.ini.bak", false},
        {".H264Site.ini.a1B2c3d", false},
        {"H264Site.ini.a1B2c3", false},
        {"notes.txt", false},
    };
    std::filesystem::create_directories(folder);
    // Every decoy holds a valid empty list, so its contents play no part in whether it is removed.
    for (const auto& f : files)
        WriteBytes(folder + "/" + f.name, "[SETUP_INFO]\r\nNUMBER=0\r\n");
    ASSERT_TRUE(SaveSiteList(folder, {Site(u"10.0.0.1", 50000, u"a", u"b")}));
    for (const auto& f : files)
        EXPECT_EQ(std::filesystem::exists(folder + "/" + f.name), !f.removed) << f.name;
    // The surviving decoys are not read as sites; only the one saved site loads.
    EXPECT_EQ(LoadSiteList(folder).size(), 1u);
}

// Four units hold three characters and a terminator. "ab" plus a two-unit pair would need five, so
// the whole pair is dropped, and the last unit is still zeroed.
TEST(SiteField, CutNeverSplitsACharacter) {
    char16_t field[4];
    SetFieldText(field, u"ab🙂");  // the pair does not fit beside "ab"
    EXPECT_EQ(FieldText(field), u"ab");
    EXPECT_EQ(field[3], u'\0');
}

// The huge count does not make the loader look for two billion sections. [dvr7] is read despite
// its case and the gap before it, and [DVR07] is not.
TEST_F(SiteRegistry, AHugeCountReadsOnlyTheSectionsPresent) {
    WriteFile(
        "[SETUP_INFO]\r\nNUMBER=2000000000\r\n[DVR1]\r\nIP=a\r\n[dvr7]\r\nIP=b\r\n"
        "[DVR07]\r\nIP=not-a-site-number\r\n");
    const std::vector<SiteRecord> sites = LoadSiteList(folder);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(FieldText(sites[1].address), u"b");
}

// The count limits the load: with NUMBER=1, [DVR2] is ignored even though it is present.
TEST_F(SiteRegistry, CountBelowTheSectionsPresentStopsThere) {
    WriteFile("[SETUP_INFO]\r\nNUMBER=1\r\n[DVR1]\r\nIP=a\r\n[DVR2]\r\nIP=b\r\n");
    EXPECT_EQ(LoadSiteList(folder).size(), 1u);
}

// A first site needs a [DVR1] section and a count of at least 1. The result drops the location and
// keeps the defaults for keys the file lacks.
TEST_F(SiteRegistry, FirstSiteIsDvr1OnlyWithoutItsLocation) {
    SiteRecord out;
    WriteFile("[SETUP_INFO]\r\nNUMBER=2\r\n[DVR2]\r\nIP=second\r\n");
    EXPECT_FALSE(LoadFirstSite(folder, out));
    WriteFile("[SETUP_INFO]\r\nNUMBER=0\r\n[DVR1]\r\nIP=first\r\n");
    EXPECT_FALSE(LoadFirstSite(folder, out));

    WriteFile(
        "[SETUP_INFO]\r\nNUMBER=2\r\n[DVR1]\r\nIP=first\r\nLOCATION=Hall\r\nID=u\r\n"
        "[DVR2]\r\nIP=second\r\n");
    // Filling the record with 0x55 first shows that every field is overwritten, not only the ones
    // the file names.
    std::memset(static_cast<void*>(&out), 0x55, sizeof out);
    ASSERT_TRUE(LoadFirstSite(folder, out));
    EXPECT_EQ(out.size, SiteRecord::kValid);
    EXPECT_EQ(FieldText(out.address), u"first");
    EXPECT_EQ(FieldText(out.userId), u"u");
    EXPECT_EQ(FieldText(out.location), u"");
    EXPECT_EQ(out.port, 50000);
    EXPECT_EQ(out.performance, 0);
}

// A save that cannot be written whole (here: the file size limit, as a full
// disk would) leaves the old file as it was and says why.
TEST_F(SiteRegistry, AFailingSaveKeepsTheOldFile) {
    const std::vector<SiteRecord> old = {Site(u"10.0.0.1", 50000, u"a", u"b")};
    ASSERT_TRUE(SaveSiteList(folder, old));
    const std::string before = ReadBytes(file);

    std::vector<SiteRecord> many(50, Site(u"10.0.0.2", 50000, u"c", u"d", u"somewhere"));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // The limit is only ten bytes above the old file's size, far below the text of 50 sites.
    // SIGXFSZ is ignored so the oversized write fails with an error instead of ending the process.
    small.rlim_cur = before.size() + 10;
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    // The limit and the handler are restored right after the save, before any check can stop the
    // test early.
    const bool ok = SaveSiteList(folder, many, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    // The error message names the site file.
    EXPECT_NE(error.find("H264Site.ini"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(file), before);
    std::size_t entries = 0;
    // One entry means only the site file is left: the failed save's temporary file was removed and
    // the old file kept.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

TEST(SiteFolderPath, OverrideThenConfigHome) {
    const char* saved = std::getenv("QVELNOR_SITE_DIR");
    // The value is copied before setenv, because a later setenv may invalidate the pointer getenv
    // returned.
    const std::string keep = saved ? saved : "";
    ::setenv("QVELNOR_SITE_DIR", "/some/where", 1);
    EXPECT_EQ(SiteFolder(), "/some/where");
    ::unsetenv("QVELNOR_SITE_DIR");
    // Without the override, the folder is the config-home folder plus the program's CONFIG
    // subfolder.
    EXPECT_EQ(SiteFolder(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/QVelnor/CONFIG");
    if (saved)
        ::setenv("QVELNOR_SITE_DIR", keep.c_str(), 1);
}

}  // namespace
