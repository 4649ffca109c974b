/*
 * Reads and edits INI profile files, line by line. A file is read whole into a Document whose
 * Lines keep their raw body and line-end bytes beside the decoded text. ParseLine sorts each text
 * into section, key or other, and FindSection, SectionEnd and Lookup search with case folding. A
 * write changes only the affected lines, encodes them in the file's encoding and has Save rename a
 * temporary file over the target, under one process-wide mutex. ProfileSnapshot parses once into
 * folded maps for repeated lookups.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/codepage.h"
#include "platform/textconv.h"

namespace {

// Protects against reading a device or a runaway file into memory.
constexpr off_t kMaxFileBytes = off_t{16} * 1024 * 1024;
// Room allowed for each UTF-16 unit when converting to ANSI; the buffer is this many bytes per
// unit plus one.
constexpr std::size_t kMaxAnsiCharBytes = 16;

// Utf8 means no byte-order mark; Ansi is chosen only for a file without one that is not valid
// UTF-8.
enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Ansi };

// Keeping the raw bytes lets every line a write does not touch go back to disk byte for byte,
// while text is what matching uses.
struct Line {
    std::string body;  // raw bytes without the line end
    std::string end;   // raw bytes of the line end ("" on a last line without one)
    std::u16string text;
};

// The defaults are what a missing file gets, so a new file is UTF-8 without a mark and has CRLF
// line ends. crlf follows the first line end found.
struct Document {
    Encoding encoding = Encoding::Utf8;
    bool crlf = true;
    std::vector<Line> lines;
};

// Missing is kept apart from Failed, so a write can create a missing file yet refuses one it
// cannot read.
enum class LoadResult { Ok, Missing, Failed };

// Empty for Utf8 and Ansi, so Bytes adds no prefix for them and Parse never matches one.
std::string_view Bom(Encoding e) {
    switch (e) {
        case Encoding::Utf8Bom:
            return "\xEF\xBB\xBF";
        case Encoding::Utf16Le:
            return "\xFF\xFE";
        case Encoding::Utf16Be:
            return "\xFE\xFF";
        default:
            return {};
    }
}

bool IsUtf16(Encoding e) {
    return e == Encoding::Utf16Le || e == Encoding::Utf16Be;
}

// The code page functions end at a NUL, as C strings do. A line keeps its
// NULs in an ANSI file as it does in the Unicode encodings, or the same ASCII
// line would read one way in an ANSI file and another once a write has left
// the file UTF-8: `convert` takes the text between NULs, which stay as they are.
template <class Out, class In, class Convert>
Out KeepingNuls(In text, Convert convert) {
    // Example: "ab\0c" gives convert("ab"), a NUL, then convert("c"). A text with no NUL gives a
    // single call.
    Out out;
    for (std::size_t start = 0;;) {
        // find gives npos when no NUL is left; min turns that into the size, so the last piece
        // runs to the end and the loop returns.
        const std::size_t nul = std::min(text.find(typename In::value_type{}, start), text.size());
        out += convert(text.substr(start, nul - start));
        if (nul == text.size())
            return out;
        out.push_back(typename Out::value_type{});
        start = nul + 1;
    }
}

// UTF-16 pairs bytes into units in the file's byte order, and a lone trailing byte is dropped.
// Example: little-endian bytes 0x41 0x00 give unit 0x0041, 'A'.
std::u16string Decode(Encoding e, std::string_view bytes) {
    std::u16string out;
    switch (e) {
        case Encoding::Utf16Le:
        case Encoding::Utf16Be:
            out.reserve(bytes.size() / 2);
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                const auto a = static_cast<unsigned char>(bytes[i]);
                const auto b = static_cast<unsigned char>(bytes[i + 1]);
                out.push_back(
                    static_cast<char16_t>(e == Encoding::Utf16Le ? a | (b << 8) : (a << 8) | b));
            }
            return out;
        case Encoding::Ansi:
            return AnsiTextToWide(bytes);
        default:
            return FromUtf8(bytes);
    }
}

// The inverse of Decode. Each UTF-16 unit becomes two bytes in the file's order, ANSI goes through
// KeepingNuls so NULs survive, and everything else becomes UTF-8.
std::string Encode(Encoding e, std::u16string_view text) {
    std::string out;
    switch (e) {
        case Encoding::Utf16Le:
        case Encoding::Utf16Be:
            out.reserve(text.size() * 2);
            for (char16_t u : text) {
                const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
                out.push_back(e == Encoding::Utf16Le ? lo : hi);
                out.push_back(e == Encoding::Utf16Le ? hi : lo);
            }
            return out;
        case Encoding::Ansi:
            return KeepingNuls<std::string>(text, [](std::u16string_view piece) {
                // Sized for the worst case plus a terminator, then cut to the length WideToAnsi
                // reports.
                std::string ansi(piece.size() * kMaxAnsiCharBytes + 1, '\0');
                ansi.resize(WideToAnsi(piece, ansi.data(), ansi.size()));
                return ansi;
            });
        default:
            return ToUtf8(text);
    }
}

// Encoded, so a UTF-16 file gets two-byte units for CR and LF.
std::string LineEnd(const Document& doc) {
    return Encode(doc.encoding, doc.crlf ? u"\r\n" : u"\n");
}

// O_NONBLOCK keeps opening a FIFO from blocking; fstat then refuses anything that is not a regular
// file, or one over the size limit. Only ENOENT counts as missing; any other open error fails.
LoadResult ReadFile(const std::string& path, std::string* bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT ? LoadResult::Missing : LoadResult::Failed;
    }
    struct stat st {};
    LoadResult result = LoadResult::Failed;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes) {
        // Sized from fstat, so a file that grows during the read is taken only up to that size.
        // The loop retries after EINTR and continues after short reads.
        bytes->resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        result = LoadResult::Ok;
        while (done < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                result = LoadResult::Failed;
                break;
            }
            if (n == 0) {  // shrank while we read
                bytes->resize(done);
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return result;
}

// Expects a fresh Document, since the UTF-8 check relies on the default encoding. Only the first
// mark that matches is taken and stripped.
void Parse(std::string_view body, Document* doc) {
    for (Encoding e : {Encoding::Utf8Bom, Encoding::Utf16Le, Encoding::Utf16Be}) {
        if (body.substr(0, Bom(e).size()) == Bom(e)) {
            doc->encoding = e;
            body.remove_prefix(Bom(e).size());
            break;
        }
    }
    if (doc->encoding == Encoding::Utf8 && !IsUtf8(body)) {
        doc->encoding = Encoding::Ansi;
    }

    // Split on line feeds, in code units of the encoding. In the double-byte
    // ANSI sets a trail byte is never 0x0A, so a byte search is safe there.
    const std::size_t unit = IsUtf16(doc->encoding) ? 2 : 1;
    // Half a code unit at the end holds nothing; kept, it would shift every
    // line a write adds after it by one byte.
    body.remove_suffix(body.size() % unit);
    // Compared one code unit at a time at unit-aligned offsets, so in UTF-16 a 0x0A byte that
    // belongs to another character is never taken for a line feed.
    const std::string lf = Encode(doc->encoding, u"\n");
    const std::string cr = Encode(doc->encoding, u"\r");
    bool styleKnown = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i + unit <= body.size(); i += unit) {
        if (body.substr(i, unit) != lf) {
            continue;
        }
        std::size_t contentEnd = i;
        // A CR counts only inside the current line. Example "a\r\nb\n": the first LF at offset 2
        // finds CR at 1, giving body "a" and end "\r\n"; the second LF at 4 finds 'b' before it,
        // giving body "b" and end "\n".
        if (contentEnd >= start + unit && body.substr(contentEnd - unit, unit) == cr) {
            contentEnd -= unit;
        }
        // Only the first line end sets the style. Each line keeps its own end, and lines added
        // later use this style.
        if (!styleKnown) {
            doc->crlf = contentEnd != i;
            styleKnown = true;
        }
        Line line;
        line.body = std::string(body.substr(start, contentEnd - start));
        line.end = std::string(body.substr(contentEnd, i + unit - contentEnd));
        line.text = Decode(doc->encoding, line.body);
        doc->lines.push_back(std::move(line));
        start = i + unit;
    }
    // Trailing bytes without a line feed become a last line with an empty end, which a write must
    // fill before adding a line after it.
    if (start < body.size()) {
        Line line;
        line.body = std::string(body.substr(start));
        line.text = Decode(doc->encoding, line.body);
        doc->lines.push_back(std::move(line));
    }
}

// Parse runs only on Ok, so a missing file leaves the Document empty with its defaults.
LoadResult Load(const std::string& path, Document* doc) {
    std::string bytes;
    const LoadResult r = ReadFile(path, &bytes);
    if (r == LoadResult::Ok) {
        Parse(bytes, doc);
    }
    return r;
}

// --- Line grammar -----------------------------------------------------------

bool IsBlank(char16_t c) {
    // No line feed is listed, because lines are already split there; a CR left inside a line is
    // trimmed as a blank.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsQuote(char16_t c) {
    return c == u'"' || c == u'\'';
}

// Strips one matching pair only. "'x'" gives x, while "'x\"" and a single quote character stay as
// they are.
std::u16string_view Unquote(std::u16string_view v) {
    if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Moves the upper-case letters of the ranges the header names to lower case by a fixed offset;
// every other unit stays. Example: 'Q' 0x51 + 0x20 = 0x71 'q'.
char16_t Fold(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x400 && c <= 0x40F) {
        return static_cast<char16_t>(c + 0x50);
    }
    return c;
}

// Compares unit by unit after folding, so names of different lengths never match.
bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return true;
}

// name and value are views into the text given to ParseLine, so that text must outlive the result.
struct Parsed {
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::u16string_view name;    // section name or key, trimmed
    std::u16string_view value;   // trimmed and unquoted
    std::size_t valueStart = 0;  // offset in the line of the raw value, after blanks
};

// The checks run in order: blank or comment, then section header, then key. A header's name runs
// from after '[' to the first ']', or to the line's end if there is none, and is trimmed; "[ Main
// ] x" gives "Main".
Parsed ParseLine(std::u16string_view text) {
    Parsed p;
    const std::u16string_view t = Trim(text);
    if (t.empty() || t.front() == u';' || t.front() == u'#') {
        return p;
    }
    if (t.front() == u'[') {
        const std::u16string_view inner = t.substr(1);
        p.kind = Parsed::Kind::Section;
        p.name = Trim(inner.substr(0, inner.find(u']')));
        return p;
    }
    // Searched in the untrimmed text, because valueStart must be an offset into the line itself.
    // The first '=' splits, so a value may contain '='.
    const std::size_t eq = text.find(u'=');
    if (eq == std::u16string_view::npos) {
        return p;
    }
    p.name = Trim(text.substr(0, eq));
    // A line such as "= x", with nothing before '=', stays Other and is ignored.
    if (p.name.empty()) {
        return p;
    }
    p.kind = Parsed::Kind::Key;
    p.valueStart = eq + 1;
    while (p.valueStart < text.size() && IsBlank(text[p.valueStart]))
        ++p.valueStart;
    p.value = Unquote(Trim(text.substr(eq + 1)));
    return p;
}

// Index of the header of the first section called name, or nullopt.
std::optional<std::size_t> FindSection(const Document& doc, std::u16string_view name) {
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const Parsed p = ParseLine(doc.lines[i].text);
        if (p.kind == Parsed::Kind::Section && SameName(p.name, name)) {
            return i;
        }
    }
    return std::nullopt;
}

// One past the last line of the section whose header is at header.
std::size_t SectionEnd(const Document& doc, std::size_t header) {
    // Stops at the next header even when it repeats this section's name, so a duplicate section is
    // never part of this one.
    std::size_t i = header + 1;
    while (i < doc.lines.size() && ParseLine(doc.lines[i].text).kind != Parsed::Kind::Section)
        ++i;
    return i;
}

std::u16string Folded(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out)
        c = Fold(c);
    return out;
}

// Reads and parses the whole file on each call; nothing is cached. A missing and an unreadable
// file both give nullopt.
std::optional<std::u16string> Lookup(std::u16string_view section, std::u16string_view key,
                                     const std::string& path) {
    Document doc;
    if (Load(path, &doc) != LoadResult::Ok) {
        return std::nullopt;
    }
    const std::u16string_view s = Trim(section), k = Trim(key);
    const std::optional<std::size_t> header = FindSection(doc, s);
    if (!header) {
        return std::nullopt;
    }
    const std::size_t end = SectionEnd(doc, *header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        const Parsed p = ParseLine(doc.lines[i].text);
        if (p.kind == Parsed::Kind::Key && SameName(p.name, k)) {
            return std::u16string(p.value);
        }
    }
    return std::nullopt;
}

// The integer of a value's leading decimal digits after optional blanks and
// one sign, 0 when there are none, saturated to the int range.
int IntOf(std::u16string_view v) {
    while (!v.empty() && IsBlank(v.front()))
        v.remove_prefix(1);
    bool negative = false;
    if (!v.empty() && (v.front() == u'-' || v.front() == u'+')) {
        negative = v.front() == u'-';
        v.remove_prefix(1);
    }
    // n is capped at INT_MAX + 1 as digits arrive, so long digit runs cannot overflow. After the
    // sign, -(INT_MAX + 1) is INT_MIN and fits, while +(INT_MAX + 1) is clamped to INT_MAX.
    // Examples: "-99999999999" gives INT_MIN, "12abc" gives 12, "abc" gives 0.
    long long n = 0;
    for (char16_t c : v) {
        if (c < u'0' || c > u'9') {
            break;
        }
        n = n * 10 + (c - u'0');
        if (n > static_cast<long long>(INT_MAX) + 1) {
            n = static_cast<long long>(INT_MAX) + 1;
        }
    }
    n = negative ? -n : n;
    return static_cast<int>(n > INT_MAX ? INT_MAX : n);
}

// --- Writing ----------------------------------------------------------------

bool HasLineBreak(std::u16string_view s) {
    return s.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// Cuts at the first NUL, as a C string argument would end there.
std::u16string_view UpToNul(std::u16string_view s) {
    return s.substr(0, s.find(u'\0'));
}

// Quotes only what would otherwise read back differently. " x" is written as "\" x\"", and "'a'"
// as "\"'a'\"", which Unquote strips back to 'a'. An empty value stays empty.
std::u16string QuotedIfNeeded(std::u16string_view v) {
    const bool needs =
        !v.empty() && (IsBlank(v.front()) || IsBlank(v.back()) ||
                       (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()));
    return needs ? u"\"" + std::u16string(v) + u"\"" : std::u16string(v);
}

// Whether the file's encoding holds text exactly (an ANSI file holds only its
// code page; no file holds a lone surrogate).
bool Representable(Encoding e, std::u16string_view text) {
    // True only when text survives an encode and decode round trip unchanged.
    return Decode(e, Encode(e, text)) == text;
}

// A new line takes the document's encoding and line-end style.
Line MakeLine(const Document& doc, std::u16string text) {
    Line line;
    line.body = Encode(doc.encoding, text);
    line.end = LineEnd(doc);
    line.text = std::move(text);
    return line;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 counts as failure, or the loop could spin forever.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Mark first, then each body and end. This is how untouched lines keep their exact bytes.
std::string Bytes(const Document& doc) {
    std::string bytes(Bom(doc.encoding));
    for (const Line& line : doc.lines) {
        bytes += line.body;
        bytes += line.end;
    }
    return bytes;
}

// The file's bytes, read back as the same text. An ANSI file is read as such
// only while it is not valid UTF-8: once a write has replaced the lines that
// made it invalid, the non-ASCII bytes left would read as other characters
// (the code page's "Ã©" as "é"). Such a file is written as UTF-8 instead, every
// line from the text it was read as.
std::string Serialised(const Document& doc) {
    std::string bytes = Bytes(doc);
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Kept as is unless all three hold: the file is ANSI, has bytes of 0x80 or above, and those
    // bytes now form valid UTF-8.
    if (doc.encoding != Encoding::Ansi || ascii || !IsUtf8(bytes)) {
        return bytes;
    }
    // Line ends are ASCII, the same bytes in both.
    Document utf8 = doc;
    utf8.encoding = Encoding::Utf8;
    for (Line& line : utf8.lines) {
        line.body = Encode(utf8.encoding, line.text);
    }
    return Bytes(utf8);
}

// Writes a temporary file in the target's folder, gives it its mode and owner, fills and syncs it,
// then renames it over the target. On any failure the temporary is unlinked and the target is left
// as it was. realpath follows the whole link chain, so the temporary sits beside the real file and
// the rename stays in one folder.
bool Save(const std::string& path, const Document& doc, bool ownerOnly) {
    // Write through a symbolic link rather than replacing it.
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) {
            return false;
        }
        target = real;
        std::free(real);
    }
    const bool existed = ::stat(target.c_str(), &st) == 0;
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // A path with no slash puts ".name.XXXXXX" in the current folder; mkostemp replaces the Xs
    // with a unique suffix.
    std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";

    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::string bytes = Serialised(doc);
    // An owner-only file becomes 0600 whatever mode it had: it holds secrets.
    const mode_t mode = ownerOnly ? 0600 : existed ? (st.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0;
    if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        [[maybe_unused]] const int ignored = ::fchown(fd, st.st_uid, st.st_gid);  // best effort
    }
    // fsync comes before the rename, so the name never points at content still in flight. The
    // close result is checked too.
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

// Serialises each read-modify-write in the process. Readers do not take the lock, because the
// rename gives them either the whole old file or the whole new one.
std::mutex& WriteMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

// Keeps at most bufferChars - 1 units, as a C buffer that needs room for its terminator would.
// Example: bufferChars 4 and value "hello" give "hel".
std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view defaultValue, std::size_t bufferChars,
                                       const std::string& path) {
    if (bufferChars == 0) {
        return {};
    }
    const std::optional<std::u16string> found = Lookup(section, key, path);
    return std::u16string(
        Utf16Prefix(found ? std::u16string_view(*found) : defaultValue, bufferChars - 1));
}

int GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int defaultValue,
                         const std::string& path) {
    const std::optional<std::u16string> found = Lookup(section, key, path);
    return found ? IntOf(*found) : defaultValue;
}

// Inputs are cut at a NUL first. The checks then refuse anything that would parse back
// differently: '=' in a key splits it earlier, a leading '[' reads as a header, ';' or '#' read as
// a comment, ']' ends a section name early, and a line break would split the line.
bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key,
                               const std::u16string* value, const std::string& path,
                               bool ownerOnly) {
    const std::u16string_view s = Trim(UpToNul(section));
    const std::u16string_view k = Trim(UpToNul(key));
    const std::u16string_view v = value ? UpToNul(*value) : std::u16string_view();
    if (k.empty() || k.find(u'=') != std::u16string_view::npos || k.front() == u'[' ||
        k.front() == u';' || k.front() == u'#' || s.find(u']') != std::u16string_view::npos ||
        HasLineBreak(s) || HasLineBreak(k) || HasLineBreak(v)) {
        return false;
    }

    // Held across both load and save, so two writers in the process cannot lose each other's
    // change.
    std::lock_guard<std::mutex> lock(WriteMutex());
    Document doc;
    const LoadResult loaded = Load(path, &doc);
    // A missing file continues with an empty Document and becomes a new file.
    if (loaded == LoadResult::Failed) {
        return false;
    }
    const std::optional<std::size_t> header = FindSection(doc, s);

    if (value == nullptr) {
        if (!header) {
            return true;
        }
        const std::size_t end = SectionEnd(doc, *header);
        std::size_t removed = 0;
        // Walks backwards so each erase shifts only lines already checked. Every occurrence in the
        // section goes, and finding none skips the save, so no file is created.
        for (std::size_t i = end; i-- > *header + 1;) {
            const Parsed p = ParseLine(doc.lines[i].text);
            if (p.kind == Parsed::Kind::Key && SameName(p.name, k)) {
                doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
                ++removed;
            }
        }
        return removed == 0 || Save(path, doc, ownerOnly);
    }

    // Written as something else, it would not read back: refuse it.
    if (!Representable(doc.encoding, s) || !Representable(doc.encoding, k) ||
        !Representable(doc.encoding, v)) {
        return false;
    }
    const std::u16string stored = QuotedIfNeeded(v);
    // Gives a line without a line end (the last of the file) its end.
    const auto terminate = [&doc](std::size_t i) {
        if (doc.lines[i].end.empty()) {
            doc.lines[i].end = LineEnd(doc);
        }
    };

    if (header) {
        const std::size_t end = SectionEnd(doc, *header);
        // Tracks the last key line of the section, so comments and blank lines after it stay below
        // the new key. With no keys, the new key goes right after the header.
        std::size_t insertAfter = *header;
        for (std::size_t i = *header + 1; i < end; ++i) {
            const Parsed p = ParseLine(doc.lines[i].text);
            if (p.kind != Parsed::Kind::Key) {
                continue;
            }
            if (SameName(p.name, k)) {
                Line& line = doc.lines[i];
                // Keeps the line up to the raw value's start, meaning the key, its spacing, '='
                // and the blanks after it, and replaces the rest. Example: "Name =  old ;c"
                // becomes "Name =  " + stored.
                std::u16string text = line.text.substr(0, p.valueStart) + stored;
                if (text == line.text && !ownerOnly) {
                    return true;  // an owner-only file is rewritten to fix its mode
                }
                line.body = Encode(doc.encoding, text);
                line.text = std::move(text);
                return Save(path, doc, ownerOnly);
            }
            insertAfter = i;
        }
        terminate(insertAfter);
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1,
                         MakeLine(doc, std::u16string(k) + u"=" + stored));
        return Save(path, doc, ownerOnly);
    }

    // A blank line separates the new section unless the last line is already blank. An empty file
    // gets no separator.
    if (!doc.lines.empty()) {
        terminate(doc.lines.size() - 1);
        if (!Trim(doc.lines.back().text).empty()) {
            doc.lines.push_back(MakeLine(doc, u""));
        }
    }
    doc.lines.push_back(MakeLine(doc, u"[" + std::u16string(s) + u"]"));
    doc.lines.push_back(MakeLine(doc, std::u16string(k) + u"=" + stored));
    return Save(path, doc, ownerOnly);
}

// try_emplace keeps the first section and the first key of each name. A repeated header sets
// current to null, so its keys are dropped, as are keys before any header.
ProfileSnapshot ProfileSnapshot::FromBytes(std::string_view bytes) {
    Document doc;
    Parse(bytes, &doc);
    ProfileSnapshot snapshot;
    // Keys of a repeated section, and keys before the first one, are never found.
    std::unordered_map<std::u16string, std::u16string>* current = nullptr;
    for (const Line& line : doc.lines) {
        const Parsed p = ParseLine(line.text);
        if (p.kind == Parsed::Kind::Section) {
            const auto [it, added] = snapshot.m_sections.try_emplace(Folded(p.name));
            current = added ? &it->second : nullptr;
        } else if (p.kind == Parsed::Kind::Key && current != nullptr) {
            current->try_emplace(Folded(p.name), p.value);
        }
    }
    return snapshot;
}

// A missing and an unreadable file both give an empty snapshot.
ProfileSnapshot ProfileSnapshot::FromFile(const std::string& path) {
    std::string bytes;
    return ReadFile(path, &bytes) == LoadResult::Ok ? FromBytes(bytes) : ProfileSnapshot();
}

std::optional<std::u16string> ProfileSnapshot::Find(std::u16string_view section,
                                                    std::u16string_view key) const {
    // Query names are trimmed and folded the same way the stored names were.
    const auto s = m_sections.find(Folded(Trim(section)));
    if (s == m_sections.end()) {
        return std::nullopt;
    }
    const auto k = s->second.find(Folded(Trim(key)));
    if (k == s->second.end()) {
        return std::nullopt;
    }
    return k->second;
}

int ProfileSnapshot::FindInt(std::u16string_view section, std::u16string_view key,
                             int defaultValue) const {
    const std::optional<std::u16string> found = Find(section, key);
    return found ? IntOf(*found) : defaultValue;
}

// The map's keys, which are the folded names, in hash order.
std::vector<std::u16string> ProfileSnapshot::Sections() const {
    std::vector<std::u16string> names;
    names.reserve(m_sections.size());
    for (const auto& section : m_sections)
        names.push_back(section.first);
    return names;
}
