// libFuzzer target: the launcher's site file from arbitrary bytes. Every
// record read stays a valid, terminated record, and what was loaded can be
// saved and loaded again.

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/site_registry.h"
#include "tests/fuzz/fuzz_local_files.h"

namespace {

template <std::size_t N>
void CheckField(const char16_t (&field)[N]) {
    if (FieldText(field).size() >= N)
        __builtin_trap();
}

void CheckRecord(const SiteRecord& r) {
    if (!r.valid() || r.performance != 0)
        __builtin_trap();
    CheckField(r.address);
    CheckField(r.location);
    CheckField(r.ddnsMember);
    CheckField(r.ddnsName);
    CheckField(r.userId);
    CheckField(r.password);
    if (FieldText(r.address).empty())
        __builtin_trap();  // sections without an address are skipped
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = fuzz_files::ScratchFolder();
    fuzz_files::WriteFile(SiteFilePath(folder), data, size);
    const std::vector<SiteRecord> sites = LoadSiteList(folder);
    for (const SiteRecord& r : sites)
        CheckRecord(r);
    SiteRecord first;
    if (LoadFirstSite(folder, first))
        CheckRecord(first);
    if (!SaveSiteList(folder, sites))
        __builtin_trap();
    if (LoadSiteList(folder).size() != sites.size())
        __builtin_trap();
    return 0;
}
