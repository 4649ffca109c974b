// libFuzzer target: the connection file and the language file as the client
// reads them, from arbitrary bytes. A form that was loaded and saved again
// loads back the same.

#include <cstdint>
#include <string>

#include "client/config_files.h"
#include "tests/fuzz/fuzz_local_files.h"

namespace {

bool HasNul(const config_files::ConnectionForm& f) {
    for (const std::u16string* s : {&f.url, &f.port, &f.user, &f.password}) {
        if (s->find(u'\0') != std::u16string::npos)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_files::ScratchFolder() + "/QVelnorInfo.INF";
    fuzz_files::WriteFile(path, data, size);

    // As a language file.
    for (const char16_t* key : {u"PAUSE", u"DISCONNECTED", u"SAVE"}) {
        if (config_files::Translate(path, u"VIEW", key).size() > 259)
            __builtin_trap();
    }

    // As a connection file.
    const config_files::ConnectionForm form = config_files::LoadConnection(path);
    if (form.url.size() > 99 || form.user.size() > 49 ||
        form.password.size() > config_files::kPasswordChars || form.port.size() > 19)
        __builtin_trap();
    // A value with a NUL cannot be written whole; one with a line break not at all.
    if (config_files::SaveConnection(path, form) && !HasNul(form)) {
        const config_files::ConnectionForm again = config_files::LoadConnection(path);
        if (again.url != form.url || again.port != form.port || again.user != form.user ||
            again.password != form.password || again.videoStandard != form.videoStandard)
            __builtin_trap();
    }
    return 0;
}
