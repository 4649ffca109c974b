// libFuzzer target: the profile (INI) reader and writer on arbitrary file
// bytes, in any encoding. A snapshot of the file must answer exactly as the
// file lookup does, and a value that was written must read back as given.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/profile.h"
#include "tests/fuzz/fuzz_local_files.h"

namespace {

struct Name {
    std::u16string_view section, key;
};
// The names the seeds use, in other cases and with blanks, and some that
// nothing holds.
constexpr Name kNames[] = {
    {u"S", u"k"},
    {u" s ", u"K"},
    {u"Connect Information", u"PASSWORD"},
    {u"VIEW", u"PAUSE"},
    {u"view", u"pause "},
    {u"SETUP_INFO", u"NUMBER"},
    {u"DVR1", u"IP"},
    {u"\u00C9T\u00C9", u"\u0410"},
    {u"", u"k"},
    {u"none", u"none"},
};
constexpr std::u16string_view kAbsent = u"\uFFFF<absent>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_files::ScratchFolder() + "/profile.ini";
    fuzz_files::WriteFile(path, data, size);
    const ProfileSnapshot snapshot =
        ProfileSnapshot::FromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const Name& n : kNames) {
        const std::u16string fromFile =
            GetPrivateProfileString(n.section, n.key, kAbsent, 1u << 20, path);
        if (snapshot.Find(n.section, n.key).value_or(std::u16string(kAbsent)) != fromFile)
            __builtin_trap();
        GetPrivateProfileInt(n.section, n.key, 0, path);
    }

    // A plain value written under one of the names reads back as given,
    // whatever the file held around it.
    const Name& target = kNames[size % std::size(kNames)];
    const std::u16string value = u"v" + std::u16string(size % 7, u'x') + u" 1";
    if (WritePrivateProfileString(target.section, target.key, &value, path, size % 2 == 0)) {
        if (GetPrivateProfileString(target.section, target.key, kAbsent, 1u << 20, path) != value)
            __builtin_trap();
    }
    return 0;
}
