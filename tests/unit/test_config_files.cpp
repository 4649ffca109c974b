// The connection file and the language file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "client/config_files.h"
#include "tests/test_support.h"

using namespace config_files;

// A missing file gives an empty string in every text field and video standard 1.
TEST(ConnectionFile, MissingFileGivesEmptyFormAndNtsc) {
    const std::string dir = testing_support::MakeTempDir("conn-missing");
    ConnectionForm f = LoadConnection(dir + "/QVelnorInfo.INF");
    EXPECT_TRUE(f.url.empty());
    EXPECT_TRUE(f.port.empty());
    EXPECT_TRUE(f.user.empty());
    EXPECT_TRUE(f.password.empty());
    EXPECT_EQ(f.videoStandard, 1);
}

TEST(ConnectionFile, RoundTripWithLimits) {
    // The "sub" folder does not exist yet, so saving has to create it.
    const std::string path = testing_support::MakeTempDir("conn-rt") + "/sub/QVelnorInfo.INF";
    ConnectionForm f;
    f.url = std::u16string(100, u'a');
    f.port = u"50000";
    f.user = std::u16string(50, u'u');
    f.password = u"abcdefghijklmnopqrstuvwxy";  // 25 characters
    f.videoStandard = 1;
    SaveConnection(path, f);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Checked before loading, on the freshly written file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds a password

    // Loading cuts each field: the 100-unit URL comes back as 99 units, the 50-unit user as 49,
    // and the 25-character password as its first 19; the port and standard come back whole.
    ConnectionForm g = LoadConnection(path);
    EXPECT_EQ(g.url, std::u16string(99, u'a'));
    EXPECT_EQ(g.port, u"50000");
    EXPECT_EQ(g.user, std::u16string(49, u'u'));
    EXPECT_EQ(g.password, u"abcdefghijklmnopqrs");  // the first 19
    EXPECT_EQ(g.videoStandard, 1);
}

TEST(ConnectionFile, AnExistingFileReadableByOthersBecomesOwnerOnly) {
    const std::string path = testing_support::MakeTempDir("conn-mode") + "/QVelnorInfo.INF";
    {
        std::ofstream out(path);
        out << "[Connect Information]\nPASSWORD=old\n";
    }
    // The loose mode is set on a file that already exists, so the save must tighten an existing
    // file and not only set the mode of a new one.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ConnectionForm f;
    f.password = u"new";
    EXPECT_TRUE(SaveConnection(path, f));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(LoadConnection(path).password, u"new");
}

TEST(ConnectionFile, DisplayTypeIsCaseSensitive) {
    const std::string path = testing_support::MakeTempDir("conn-ntsc") + "/QVelnorInfo.INF";
    {
        std::ofstream out(path);
        // A lowercase section name, spaces around "=", and the value "ntsc" in lowercase.
        out << "[connect information]\nurl = 10.0.0.5\nDisplay Type=ntsc\n";
    }
    ConnectionForm f = LoadConnection(path);
    EXPECT_EQ(f.url, u"10.0.0.5");  // section and key names are not case-sensitive
    // Lowercase "ntsc" does not match, so the standard is 0; saving then writes "PAL", and the
    // lowercase text is gone from the file.
    EXPECT_EQ(f.videoStandard, 0);  // but the value is
    SaveConnection(path, f);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("PAL"), std::string::npos);
    EXPECT_EQ(text.find("ntsc"), std::string::npos);
}

TEST(ConnectionFile, LocationFollowsTheEnvironment) {
    setenv("QVELNOR_CONFIG_DIR", "/tmp/qv-conf-x", 1);
    EXPECT_EQ(ConnectionFilePath(), "/tmp/qv-conf-x/QVelnorInfo.INF");
    // With the override removed, the path falls back to XDG_CONFIG_HOME, which the test program's
    // main sets to its private home.
    unsetenv("QVELNOR_CONFIG_DIR");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(xdg, nullptr);
    EXPECT_EQ(ConnectionFilePath(), std::string(xdg) + "/QVelnor/QVelnorInfo.INF");
}

TEST(LanguageFile, PathAndTranslation) {
    EXPECT_EQ(BuildLanguagePath("/opt/q/libQVelnorClient.so"), "/opt/q/LangQVelnorClient.inf");
    // A module name without the expected shape comes back unchanged.
    EXPECT_EQ(BuildLanguagePath("nomodule"), "nomodule");

    const std::string path = testing_support::MakeTempDir("lang") + "/LangQVelnorClient.inf";
    {
        std::ofstream out(path);
        out << "[VIEW]\nDISCONNECTED=GETRENNT\n[SETUP]\nSAVE=Sichern\n";
    }
    EXPECT_EQ(Translate(path, u"VIEW", u"DISCONNECTED"), u"GETRENNT");
    // An absent key returns the key itself as the English text.
    EXPECT_EQ(Translate(path, u"VIEW", u"LOGIN SUCCESS"), u"LOGIN SUCCESS");
    EXPECT_EQ(Translate(path, u"view", u"disconnected"), u"GETRENNT");
    EXPECT_EQ(Translate(path, u"SETUP", u"SAVE"), u"Sichern");
    // A missing file also returns the key unchanged.
    EXPECT_EQ(Translate(path + ".missing", u"VIEW", u"DISCONNECTED"), u"DISCONNECTED");
    const std::u16string longKey(300, u'K');
    // A 300-unit key comes back cut to 259 units.
    EXPECT_EQ(Translate(path, u"VIEW", longKey).size(), 259u);
}

TEST(LanguageFile, IsReadOnceAndAgainOnlyWhenItChanges) {
    const std::string path = testing_support::MakeTempDir("lang-cache") + "/Lang.inf";
    const auto write = [&](const char* text) {
        std::ofstream out(path, std::ios::trunc);
        out << text;
    };
    write("[VIEW]\nPAUSE=HALT\n");
    const std::size_t before = LanguageFileReads();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(Translate(path, u"VIEW", u"PAUSE"), u"HALT");
    // Fifty lookups of an unchanged file cost a single read.
    EXPECT_EQ(LanguageFileReads(), before + 1);

    write("[VIEW]\nPAUSE=STOPP\n");  // another size
    EXPECT_EQ(Translate(path, u"VIEW", u"PAUSE"), u"STOPP");
    // Same length as "STOPP", so only the modification time can show the change.
    write("[VIEW]\nPAUSE=PAUSA\n");  // the same size: its time tells
    // UTIME_OMIT keeps the access time; the modification time is set 2000000000 seconds after the
    // epoch.
    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_EQ(Translate(path, u"VIEW", u"PAUSE"), u"PAUSA");
    EXPECT_EQ(Translate(path, u"VIEW", u"PAUSE"), u"PAUSA");
    // One read each for the first text, the size change and the time change; the second PAUSA
    // lookup comes from the cache.
    EXPECT_EQ(LanguageFileReads(), before + 3);

    std::remove(path.c_str());  // gone: the English text again
    EXPECT_EQ(Translate(path, u"VIEW", u"PAUSE"), u"PAUSE");
    EXPECT_EQ(Translate(path, u"VIEW", u"PAUSE"), u"PAUSE");
    // The two lookups after removal add a single count between them.
    EXPECT_EQ(LanguageFileReads(), before + 4);
}
