// Profile (INI) files: lookup rules, in-place writes, encodings, safe saving.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/textconv.h"
#include "tests/test_support.h"

namespace {

// Reads the whole file as raw bytes. Binary mode keeps CR LF pairs and NULs for byte-exact
// comparisons, and a missing file gives an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next line reads it.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

enum class Enc { Utf8, Utf8Bom, Utf16Le, Utf16Be };

// Builds the bytes of text in the chosen encoding. That is plain UTF-8, UTF-8 after its byte order
// mark, or a UTF-16 byte order mark followed by every code unit as two bytes. Surrogate pairs pass
// through as two units. For example, u'A' (0x0041) becomes 41 00 in little-endian and 00 41 in
// big-endian.
std::string EncodeAs(Enc enc, const std::u16string& text) {
    std::string out;
    switch (enc) {
        case Enc::Utf8:
            return ToUtf8(text);
        case Enc::Utf8Bom:
            return "\xEF\xBB\xBF" + ToUtf8(text);
        case Enc::Utf16Le:
            out = "\xFF\xFE";
            break;
        case Enc::Utf16Be:
            out = "\xFE\xFF";
            break;
    }
    for (char16_t u : text) {
        // lo is the low byte of the unit and hi the high byte. The order of the two is chosen on
        // the next line.
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += enc == Enc::Utf16Le ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

// With crlf, every LF gets a CR in front of it. A line that already ended in CR would gain a
// second one, and the test data has none.
std::u16string WithLineEnds(std::u16string text, bool crlf) {
    if (!crlf) {
        return text;
    }
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'\n')
            out += u'\r';
        out += c;
    }
    return out;
}

// Masks with 07777 to drop the file-type bits, so results compare directly with values like 0644.
// A failing stat is recorded as a test failure, and 0 is returned.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// One file that exercises the lookup rules at once: text before any section, duplicate and
// differently cased sections, non-ASCII names, blanks around headers, and a last line with no
// newline.
const std::u16string kLookupFile =
    u"; a comment before any section\n"
    u"top=outside\n"
    u"[Connect Information]\n"
    u"URL =  recorder.example  \n"
    u"USER=admin\n"
    u"  PASSWORD  =  \"  secret  \"\n"
    u"PORT='8000'\n"
    u"EMPTY=\n"
    u"HALF=\"unbalanced\n"
    u"MIXED=\"a'\n"
    u";COMMENTED=1\n"
    u"#HASHED=1\n"
    u"no equals sign here\n"
    u"[connect information]\n"
    u"USER=second section\n"
    u"ONLYSECOND=x\n"
    u"[Caf\u00C9]\n"
    u"Cl\u00C9=latin1\n"
    u"[\u0414\u0430\u043D\u043D\u044B\u0435]\n"
    u"\u041A\u043B\u044E\u0447=cyrillic\n"
    u"\t[  Spaced  ]  \n"
    u"  k\t=\tv w  \n"
    u"[DUP]\n"
    u"x=1\n"
    u"X=2\n"
    u"[Last]\n"
    u"final=no newline at end";

// bufferChars counts char16_t units including the terminator, so a result holds at most
// bufferChars - 1 units.
struct LookupCase {
    const char* name;
    std::u16string section, key, defaultValue;
    std::size_t bufferChars;
    std::u16string expected;
};

// For example, URL with a buffer of 4 gives the 3 units "rec", and a buffer of 1 leaves room only
// for the terminator. Only the first section whose case-folded name matches is searched, so
// ONLYSECOND in the second "[connect information]" is not found. The requested names are trimmed
// like the file's.
const std::vector<LookupCase> kLookupCases = {
    {"trimmed value", u"Connect Information", u"URL", u"-", 260, u"recorder.example"},
    {"section and key ignore case", u"CONNECT INFORMATION", u"user", u"-", 260, u"admin"},
    {"double quotes removed, inner blanks kept", u"Connect Information", u"password", u"-", 260,
     u"  secret  "},
    {"single quotes removed", u"Connect Information", u"PORT", u"-", 260, u"8000"},
    {"empty value is not the default", u"Connect Information", u"EMPTY", u"-", 260, u""},
    {"unbalanced quote kept", u"Connect Information", u"HALF", u"-", 260, u"\"unbalanced"},
    {"mismatched quotes kept", u"Connect Information", u"MIXED", u"-", 260, u"\"a'"},
    {"semicolon comment", u"Connect Information", u";COMMENTED", u"-", 260, u"-"},
    {"hash comment", u"Connect Information", u"#HASHED", u"-", 260, u"-"},
    {"later duplicate section not searched", u"Connect Information", u"ONLYSECOND", u"-", 260,
     u"-"},
    {"missing key", u"Connect Information", u"NOPE", u"dflt", 260, u"dflt"},
    {"missing section", u"Nowhere", u"URL", u"dflt", 260, u"dflt"},
    {"keys before any section belong to none", u"", u"top", u"dflt", 260, u"dflt"},
    {"latin-1 letters ignore case", u"caf\u00E9", u"CL\u00E9", u"-", 260, u"latin1"},
    {"cyrillic letters ignore case", u"\u0434\u0430\u043D\u043D\u044B\u0415",
     u"\u043A\u041B\u042E\u0427", u"-", 260, u"cyrillic"},
    {"blanks around header, key and value", u"Spaced", u"K", u"-", 260, u"v w"},
    {"names given with blanks", u"  Spaced ", u" k ", u"-", 260, u"v w"},
    {"first key wins", u"dup", u"x", u"-", 260, u"1"},
    {"last line without newline", u"last", u"FINAL", u"-", 260, u"no newline at end"},
    {"value cut to buffer", u"Connect Information", u"URL", u"-", 4, u"rec"},
    {"default cut the same way", u"Connect Information", u"NOPE", u"defaultvalue", 5, u"defa"},
    {"buffer of one", u"Connect Information", u"URL", u"-", 1, u""},
    {"buffer of zero", u"Connect Information", u"NOPE", u"dflt", 0, u""},
};

// Four encodings times two line-end styles make eight files. Each file is checked against every
// case, through both the direct call and a snapshot.
TEST(Profile, LookupRulesInEveryEncodingAndLineEnd) {
    const std::string dir = testing_support::MakeTempDir("profile-lookup");
    const std::pair<Enc, const char*> encodings[] = {{Enc::Utf8, "utf-8"},
                                                     {Enc::Utf8Bom, "utf-8 bom"},
                                                     {Enc::Utf16Le, "utf-16le"},
                                                     {Enc::Utf16Be, "utf-16be"}};
    for (const auto& [enc, encName] : encodings) {
        for (bool crlf : {false, true}) {
            // The same path is rewritten on each pass, and the snapshot is taken after the write,
            // so it reads this pass's encoding.
            const std::string path = dir + "/lookup.ini";
            WriteBytes(path, EncodeAs(enc, WithLineEnds(kLookupFile, crlf)));
            // A snapshot of the file answers by the same rules.
            const ProfileSnapshot snapshot = ProfileSnapshot::FromFile(path);
            for (const auto& c : kLookupCases) {
                SCOPED_TRACE(std::string(encName) + (crlf ? " crlf: " : " lf: ") + c.name);
                EXPECT_EQ(
                    GetPrivateProfileString(c.section, c.key, c.defaultValue, c.bufferChars, path),
                    c.expected);
                // Find gives nullopt for a missing section or key, so value_or applies the default
                // as GetPrivateProfileString does.
                const std::u16string found =
                    snapshot.Find(c.section, c.key).value_or(std::u16string(c.defaultValue));
                // The snapshot returns whole values, so the test cuts them to bufferChars - 1
                // itself. A zero buffer is handled apart because the subtraction would wrap
                // around.
                EXPECT_EQ(found.substr(0, c.bufferChars == 0 ? 0 : c.bufferChars - 1), c.expected);
            }
        }
    }
}

// A missing file, a folder and /dev/zero all yield no matching key here, so the default comes
// back, both for strings and for integers.
TEST(Profile, MissingOrUnreadableFileGivesDefault) {
    const std::string dir = testing_support::MakeTempDir("profile-missing");
    EXPECT_EQ(GetPrivateProfileString(u"S", u"k", u"dflt", 260, dir + "/none.ini"), u"dflt");
    EXPECT_EQ(GetPrivateProfileInt(u"S", u"k", 7, dir + "/none.ini"), 7);
    EXPECT_EQ(GetPrivateProfileString(u"S", u"k", u"dflt", 260, dir), u"dflt");  // a folder
    EXPECT_EQ(GetPrivateProfileString(u"S", u"k", u"dflt", 260, "/dev/zero"), u"dflt");
}

// Bytes that are not valid UTF-8 are decoded with the ANSI code page. That setting is
// process-wide, so the test restores it at the end.
TEST(Profile, FileThatIsNotUtf8IsReadInTheAnsiCodePage) {
    const std::string saved = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage("CP1252"));
    const std::string path = testing_support::MakeTempDir("profile-ansi") + "/ansi.ini";
    WriteBytes(path, "[VIEW]\r\nPAUSE=Arr\xEAt\r\n");
    EXPECT_EQ(GetPrivateProfileString(u"VIEW", u"PAUSE", u"", 260, path), u"Arr\u00EAt");
    SetAnsiCodePage(saved);
}

// An ANSI file stays ANSI while it can: once a write has replaced the only
// bytes that were not UTF-8, what is left would read as other characters, so
// it is written as UTF-8 and every value reads back as it was read.
TEST(Profile, AnAnsiFileReadsBackTheSameAfterAWrite) {
    const std::string saved = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage("CP1252"));
    const std::string path = testing_support::MakeTempDir("profile-ansi-write") + "/ansi.ini";
    const std::u16string x = u"x";

    // Another line is still not UTF-8: the file stays ANSI, byte for byte.
    WriteBytes(path, "[S]\r\nA=\xC3\xA9\r\nB=\xFF\r\nC=\xE9\r\n");
    ASSERT_TRUE(WritePrivateProfileString(u"S", u"B", &x, path));
    EXPECT_EQ(ReadBytes(path), "[S]\r\nA=\xC3\xA9\r\nB=x\r\nC=\xE9\r\n");

    // The last line that was not UTF-8 replaced: written as UTF-8.
    WriteBytes(path, "[S]\r\nA=\xC3\xA9\r\nB=\xFF\r\n");
    // Here B held the only non-UTF-8 byte. Re-encoding keeps A as the two CP1252 characters it was
    // read as, now written as four UTF-8 bytes.
    ASSERT_TRUE(WritePrivateProfileString(u"S", u"B", &x, path));
    EXPECT_EQ(GetPrivateProfileString(u"S", u"A", u"", 260, path), u"\u00C3\u00A9");
    EXPECT_EQ(GetPrivateProfileString(u"S", u"B", u"", 260, path), u"x");
    EXPECT_EQ(ReadBytes(path), "[S]\r\nA=\xC3\x83\xC2\xA9\r\nB=x\r\n");

    // A NUL belongs to its line as in a UTF-8 file: "[\0]" names no section
    // "" before the write any more than after it, and a value written under
    // "" reads back.
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs that a plain literal would cut off. B's 0xFF keeps the
    // file ANSI, and the N value comes back whole, so a NUL does not end a value.
    WriteBytes(path, "[S]\r\nN=a\0b\r\nB=\xFF\r\n[\0]\r\nk=1\r\n"s);
    EXPECT_EQ(GetPrivateProfileString(u"S", u"N", u"", 260, path), u"a\0b"s);
    EXPECT_EQ(GetPrivateProfileString(u"", u"k", u"-", 260, path), u"-");
    // The write under "" cannot reuse the "[\0]" header, so it must add a section of its own. The
    // N value is unchanged afterwards.
    ASSERT_TRUE(WritePrivateProfileString(u"", u"k", &x, path));
    EXPECT_EQ(GetPrivateProfileString(u"", u"k", u"-", 260, path), u"x");
    EXPECT_EQ(GetPrivateProfileString(u"S", u"N", u"", 260, path), u"a\0b"s);
    SetAnsiCodePage(saved);
}

// Optional blanks and a sign come first, then digits up to the first non-digit: "12abc" gives 12,
// "1 2" gives 1 and "0x1F" gives 0. No digits gives 0 rather than the default, and out-of-range
// values clamp to INT_MAX or INT_MIN. Quotes are stripped first, and only a missing key gives 7.
TEST(Profile, IntegerFromLeadingDigits) {
    const std::string path = testing_support::MakeTempDir("profile-int") + "/int.ini";
    WriteBytes(path,
               "[N]\n"
               "plain=42\nneg=  -17\nplus=+5\ntrailing=12abc\nletters=abc\nempty=\n"
               "hex=0x1F\nbig=99999999999\nsmall=-99999999999\nquoted=\"15\"\nspace=1 2\n"
               "sign=-\n");
    const std::pair<const char16_t*, int> cases[] = {
        {u"plain", 42}, {u"neg", -17}, {u"plus", 5},      {u"trailing", 12},   {u"letters", 0},
        {u"empty", 0},  {u"hex", 0},   {u"big", INT_MAX}, {u"small", INT_MIN}, {u"quoted", 15},
        {u"space", 1},  {u"sign", 0},  {u"missing", 7},
    };
    const ProfileSnapshot snapshot = ProfileSnapshot::FromFile(path);
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(ToUtf8(key));
        // The section is requested as "n" against the header "[N]", so case folding applies to
        // integers too.
        EXPECT_EQ(GetPrivateProfileInt(u"n", key, 7, path), expected);
        EXPECT_EQ(snapshot.FindInt(u"n", key, 7), expected);
    }
}

// A value cut to the buffer loses a character outside the basic plane whole,
// never half of its surrogate pair.
TEST(Profile, CutNeverSplitsASurrogatePair) {
    // The emoji is four bytes in the file and two UTF-16 units after reading, so "ab🙂c" is 5 units
    // long.
    const std::string path = testing_support::MakeTempDir("profile-cut") + "/cut.ini";
    WriteBytes(path,
               "[S]\r\nk=ab\xF0\x9F\x99\x82"
               "c\r\n");  // "ab🙂c"
    const struct {
        std::size_t bufferChars;
        std::u16string expected;
    } cases[] = {
        {3, u"ab"},
        {4, u"ab"},  // room for "ab" and the pair's first half only
        {5, u"ab\U0001F642"},
        {6, u"ab\U0001F642c"},
    };
    // The default, which is given directly, is cut by the same rule as a value read from the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bufferChars);
        EXPECT_EQ(GetPrivateProfileString(u"S", u"k", u"", c.bufferChars, path), c.expected);
        EXPECT_EQ(GetPrivateProfileString(u"S", u"none", u"ab\U0001F642c", c.bufferChars, path),
                  c.expected);
    }
}

// Names come back trimmed and case-folded, once even when a header repeats. A section with no keys
// counts, and keys before the first header add no name. The names are sorted because their order
// is not part of the check.
TEST(Profile, SnapshotNamesItsSectionsOnceEachFolded) {
    const ProfileSnapshot snapshot =
        ProfileSnapshot::FromBytes("top=1\r\n[DVR1]\r\n[ Caf\xC3\x89 ]\r\n[dvr1]\r\n[Empty]\r\n");
    std::vector<std::u16string> names = snapshot.Sections();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"caf\u00E9", u"dvr1", u"empty"}));
}

// --- Writing ----------------------------------------------------------------

const std::string kWriteOriginal =
    "; settings\r\n"
    "[A]\r\n"
    "x = 1\r\n"
    "  y=2\r\n"
    "junk line\r\n"
    "\r\n"
    "; about B\r\n"
    "[B]\r\n"
    "z=3\r\n"
    "Z=4\r\n";

// A nullopt value is passed as a null pointer, which deletes the key.
struct WriteCase {
    const char* name;
    std::u16string section, key;
    std::optional<std::u16string> value;  // nullopt deletes
    std::string expected;
};

// Each case starts from a fresh copy of kWriteOriginal and compares the whole file byte for byte,
// so any change beyond the edit fails. A new key goes after y, the section's last key line, ahead
// of the junk line and B's comment. Deleting z also removes Z, since keys ignore case.
TEST(Profile, WritesInPlaceAndKeepsEveryOtherByte) {
    const std::vector<WriteCase> cases = {
        {"replace keeps spacing", u"a", u"X", u"10",
         "; settings\r\n[A]\r\nx = 10\r\n  y=2\r\njunk line\r\n\r\n; about "
         "B\r\n[B]\r\nz=3\r\nZ=4\r\n"},
        {"new key after the section's last key", u"A", u"new", u"n",
         "; settings\r\n[A]\r\nx = 1\r\n  y=2\r\nnew=n\r\njunk line\r\n\r\n; about "
         "B\r\n[B]\r\nz=3\r\nZ=4\r\n"},
        {"new section at the end", u"C", u"k", u"v", kWriteOriginal + "\r\n[C]\r\nk=v\r\n"},
        {"delete removes every occurrence in the section", u"b", u"z", std::nullopt,
         "; settings\r\n[A]\r\nx = 1\r\n  y=2\r\njunk line\r\n\r\n; about B\r\n[B]\r\n"},
        {"delete of a missing key changes nothing", u"A", u"nope", std::nullopt, kWriteOriginal},
        {"delete in a missing section changes nothing", u"Q", u"x", std::nullopt, kWriteOriginal},
        {"same value changes nothing", u"A", u"y", u"2", kWriteOriginal},
        {"leading blanks are kept by quoting", u"A", u"x", u" pad ",
         "; settings\r\n[A]\r\nx = \" pad \"\r\n  y=2\r\njunk line\r\n\r\n; about "
         "B\r\n[B]\r\nz=3\r\nZ=4\r\n"},
        {"empty value", u"B", u"z", u"",
         "; settings\r\n[A]\r\nx = 1\r\n  y=2\r\njunk line\r\n\r\n; about "
         "B\r\n[B]\r\nz=\r\nZ=4\r\n"},
    };
    const std::string dir = testing_support::MakeTempDir("profile-write");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/w.ini";
        WriteBytes(path, kWriteOriginal);
        // &*c.value points at the present value, and nullptr asks for a delete.
        EXPECT_TRUE(
            WritePrivateProfileString(c.section, c.key, c.value ? &*c.value : nullptr, path));
        EXPECT_EQ(ReadBytes(path), c.expected);
    }
}

// The reader strips balanced quotes and surrounding blanks. So values that begin and end with
// quotes or blanks come back unchanged only if the writer protects them. The same key is rewritten
// on each pass, replacing the last value.
TEST(Profile, WrittenValuesReadBackAsGiven) {
    const std::string path = testing_support::MakeTempDir("profile-roundtrip") + "/r.ini";
    const std::u16string values[] = {u"plain",
                                     u"  padded  ",
                                     u"\"quoted\"",
                                     u"'single'",
                                     u"\"half",
                                     u"",
                                     u"caf\u00E9 \uAC00 \U0001F600",
                                     u"a=b;c#d"};
    for (const auto& v : values) {
        SCOPED_TRACE(ToUtf8(v));
        ASSERT_TRUE(WritePrivateProfileString(u"S", u"key", &v, path));
        EXPECT_EQ(GetPrivateProfileString(u"S", u"key", u"-", 260, path), v);
    }
}

// An LF-only file gets LF for new lines, and its unterminated last line is ended before anything
// is added. A new section also gets a blank line before its header.
TEST(Profile, LineFeedFileWithoutFinalNewline) {
    const std::string path = testing_support::MakeTempDir("profile-lf") + "/lf.ini";
    WriteBytes(path, "[A]\nx=1");
    const std::u16string two = u"2";
    ASSERT_TRUE(WritePrivateProfileString(u"A", u"y", &two, path));
    EXPECT_EQ(ReadBytes(path), "[A]\nx=1\ny=2\n");
    WriteBytes(path, "[A]\nx=1");
    ASSERT_TRUE(WritePrivateProfileString(u"B", u"y", &two, path));
    EXPECT_EQ(ReadBytes(path), "[A]\nx=1\n\n[B]\ny=2\n");
}

// In every encoding the file keeps its byte order mark, its CR LF ends and its non-ASCII comment.
// Names matched without regard to case keep the file's spelling, "[Connect Information]" and
// "URL".
TEST(Profile, FileKeepsItsEncoding) {
    const std::string dir = testing_support::MakeTempDir("profile-enc");
    const std::u16string original = u"[Connect Information]\r\nURL=old\r\n; \uAC00\r\n";
    const std::u16string expected =
        u"[Connect Information]\r\nURL=\uB098\r\n; \uAC00\r\n\r\n[New]\r\nk=v\r\n";
    for (Enc enc : {Enc::Utf8, Enc::Utf8Bom, Enc::Utf16Le, Enc::Utf16Be}) {
        SCOPED_TRACE(static_cast<int>(enc));
        const std::string path = dir + "/enc.ini";
        WriteBytes(path, EncodeAs(enc, original));
        const std::u16string url = u"\uB098", v = u"v";
        ASSERT_TRUE(WritePrivateProfileString(u"connect information", u"url", &url, path));
        ASSERT_TRUE(WritePrivateProfileString(u"New", u"k", &v, path));
        EXPECT_EQ(ReadBytes(path), EncodeAs(enc, expected));
        EXPECT_EQ(GetPrivateProfileString(u"Connect Information", u"URL", u"", 260, path), url);
    }
}

// The stray byte that completes no UTF-16 unit is ignored on reading and is gone after the write.
TEST(Profile, HalfACodeUnitAtTheEndOfAUtf16FileIsDropped) {
    const std::string path = testing_support::MakeTempDir("profile-odd") + "/odd.ini";
    WriteBytes(path, EncodeAs(Enc::Utf16Le, u"[A]\r\nx=1") + "\x41");
    const std::u16string v = u"2";
    ASSERT_TRUE(WritePrivateProfileString(u"B", u"y", &v, path));
    EXPECT_EQ(ReadBytes(path), EncodeAs(Enc::Utf16Le, u"[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"));
    EXPECT_EQ(GetPrivateProfileString(u"B", u"y", u"", 260, path), u"2");
}

// A new file is UTF-8 without a byte order mark and uses CR LF. Passing true as the last argument
// asks for owner-only permissions.
TEST(Profile, NewFileIsUtf8WithModeByOwnerOnly) {
    const std::string dir = testing_support::MakeTempDir("profile-new");
    const std::u16string value = u"\u00E9";
    ASSERT_TRUE(WritePrivateProfileString(u"S", u"k", &value, dir + "/public.ini"));
    ASSERT_TRUE(WritePrivateProfileString(u"S", u"k", &value, dir + "/secret.ini", true));
    EXPECT_EQ(ReadBytes(dir + "/public.ini"), "[S]\r\nk=\xC3\xA9\r\n");
    EXPECT_EQ(ModeOf(dir + "/public.ini"), 0644u);
    EXPECT_EQ(ModeOf(dir + "/secret.ini"), 0600u);

    // An existing file keeps its mode, unless it is to be owner-only: then it
    // becomes 0600, even when the value written is the one it holds.
    ASSERT_EQ(::chmod((dir + "/public.ini").c_str(), 0640), 0);
    ASSERT_TRUE(WritePrivateProfileString(u"S", u"k2", &value, dir + "/public.ini"));
    EXPECT_EQ(ModeOf(dir + "/public.ini"), 0640u);
    ASSERT_TRUE(WritePrivateProfileString(u"S", u"k2", &value, dir + "/public.ini", true));
    EXPECT_EQ(ModeOf(dir + "/public.ini"), 0600u);

    // Only the file itself is left in the folder: no temporaries.
    std::size_t entries = 0;
    // public.ini and secret.ini are the only entries expected, so any temporary file left by
    // saving would raise the count.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

// Deleting a key from a file that does not exist succeeds without creating the file.
TEST(Profile, DeletingFromAMissingFileCreatesNothing) {
    const std::string path = testing_support::MakeTempDir("profile-del") + "/none.ini";
    EXPECT_TRUE(WritePrivateProfileString(u"S", u"k", nullptr, path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The link stays a link, and the new contents land in the file it points to.
TEST(Profile, WritesThroughASymbolicLink) {
    const std::string dir = testing_support::MakeTempDir("profile-link");
    WriteBytes(dir + "/real.ini", "[S]\nk=1\n");
    std::filesystem::create_symlink("real.ini", dir + "/link.ini");
    const std::u16string v = u"2";
    ASSERT_TRUE(WritePrivateProfileString(u"S", u"k", &v, dir + "/link.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.ini"));
    EXPECT_EQ(ReadBytes(dir + "/real.ini"), "[S]\nk=2\n");
}

// Each refused write returns false and leaves the file byte-identical. A blank key, =, a leading [
// or ;, a ] in a section name, or a CR or LF would not read back as the same name or value.
TEST(Profile, UnrepresentableNamesOrValuesAreRefused) {
    const std::string path = testing_support::MakeTempDir("profile-refuse") + "/r.ini";
    WriteBytes(path, kWriteOriginal);
    const std::u16string ok = u"v", broken = u"a\nb", cr = u"a\rb";
    const struct {
        const char* name;
        std::u16string section, key;
        const std::u16string* value;
    } cases[] = {
        {"empty key", u"A", u"  ", &ok},
        {"key with =", u"A", u"a=b", &ok},
        {"key like a header", u"A", u"[x", &ok},
        {"key like a comment", u"A", u";x", &ok},
        {"section with ]", u"A]", u"k", &ok},
        {"line feed in value", u"A", u"k", &broken},
        {"carriage return in value", u"A", u"k", &cr},
        {"line feed in key", u"A", u"k\nj", &ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, path));
        EXPECT_EQ(ReadBytes(path), kWriteOriginal);
    }

    // What the file's encoding cannot hold would read back as something else.
    const std::string saved = AnsiCodePage();
    ASSERT_TRUE(SetAnsiCodePage("CP1252"));
    const std::string ansi = testing_support::MakeTempDir("profile-refuse-ansi") + "/a.ini";
    WriteBytes(ansi, "[VIEW]\r\nPAUSE=Arr\xEAt\r\n");
    // lone holds an unpaired high surrogate. U+0410 has no CP1252 byte, so it is refused both as a
    // value and as a key in the ANSI file, while the é letters round-trip.
    const std::u16string cyrillic = u"\u0410", lone{u'a', char16_t{0xD800}, u'b'};
    EXPECT_FALSE(WritePrivateProfileString(u"VIEW", u"PAUSE", &cyrillic, ansi));
    EXPECT_FALSE(WritePrivateProfileString(u"VIEW", cyrillic, &ok, ansi));
    EXPECT_EQ(ReadBytes(ansi), "[VIEW]\r\nPAUSE=Arr\xEAt\r\n");
    const std::u16string latin = u"\u00E9t\u00E9";
    EXPECT_TRUE(WritePrivateProfileString(u"VIEW", u"PAUSE", &latin, ansi));
    EXPECT_EQ(GetPrivateProfileString(u"VIEW", u"PAUSE", u"", 260, ansi), latin);
    SetAnsiCodePage(saved);
    // The code page has been restored, and path is the UTF-8 file; the unpaired surrogate is
    // refused there too.
    EXPECT_FALSE(WritePrivateProfileString(u"A", u"k", &lone, path));
    EXPECT_EQ(ReadBytes(path), kWriteOriginal);
}

// The file itself stays writable at 0644, while the folder is read-only. Afterwards the old
// contents and a single folder entry must remain.
TEST(Profile, UnwritableFolderFailsAndLeavesTheOldFile) {
    const std::string dir = testing_support::MakeTempDir("profile-ro");
    const std::string path = dir + "/locked.ini";
    WriteBytes(path, kWriteOriginal);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    const std::u16string v = u"changed";
    // Root ignores permission bits, so a forked child drops to an unprivileged group and user id
    // before writing. Exit status 2 means the drop failed, 1 means the write succeeded and 0 means
    // it failed as expected.
    if (::geteuid() != 0) {
        EXPECT_FALSE(WritePrivateProfileString(u"A", u"x", &v, path));
    } else {
        // Root writes anywhere; try as an unprivileged user in a child.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::_exit(WritePrivateProfileString(u"A", u"x", &v, path) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2) {
            ::chmod(dir.c_str(), 0755);
            GTEST_SKIP() << "cannot drop privileges";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";
    }
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(ReadBytes(path), kWriteOriginal);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(Profile, WriteFailsWhenTheFolderIsMissingOrThePathIsAFolder) {
    const std::string dir = testing_support::MakeTempDir("profile-nodir");
    const std::u16string v = u"v";
    // A missing parent folder is not created, and a path that names a folder stays a folder.
    EXPECT_FALSE(WritePrivateProfileString(u"S", u"k", &v, dir + "/no/such/folder.ini"));
    EXPECT_FALSE(WritePrivateProfileString(u"S", u"k", &v, dir));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

// Four threads write ten distinct keys each to one file, and all 40 must be present afterwards.
// Concurrent updates must not overwrite one another's results.
TEST(Profile, ConcurrentWritersLoseNoUpdate) {
    const std::string path = testing_support::MakeTempDir("profile-threads") + "/t.ini";
    constexpr int kThreads = 4, kKeys = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &path] {
            for (int k = 0; k < kKeys; ++k) {
                const std::u16string key =
                    FromUtf8("k" + std::to_string(t) + "_" + std::to_string(k));
                const std::u16string value = FromUtf8(std::to_string(t * 100 + k));
                WritePrivateProfileString(u"S", key, &value, path);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            const std::u16string key = FromUtf8("k" + std::to_string(t) + "_" + std::to_string(k));
            // Key "k2_3" must hold 203. The default of -1 marks a key that was lost.
            EXPECT_EQ(GetPrivateProfileInt(u"S", key, -1, path), t * 100 + k);
        }
    }
}

}  // namespace
