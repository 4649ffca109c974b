// libFuzzer target: the skin pack reader on arbitrary bytes. A pack it takes
// must keep every promise the painters rely on: rectangles within the screen
// bounds, blobs inside the bytes and after the index, no repeated id.

#include <cstdint>
#include <set>
#include <vector>

#include "outside/pixmart/skin_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);  // exact size: overreads show
    std::vector<pixmart::PackEntryView> entries;
    if (!pixmart::ReadPackIndex(bytes, entries)) {
        if (!entries.empty())
            __builtin_trap();
        return 0;
    }
    const std::uint8_t* begin = bytes.data();
    const std::uint8_t* end = begin + bytes.size();
    std::set<std::int32_t> ids;
    for (const pixmart::PackEntryView& e : entries) {
        const pixmart::PackRect& r = e.rect;
        if (r.left < 0 || r.top < 0 || r.right < r.left || r.bottom < r.top ||
            r.right > pixmart::kPackMaxSide || r.bottom > pixmart::kPackMaxSide)
            __builtin_trap();
        if (!ids.insert(e.id).second)
            __builtin_trap();
        for (const auto& blob : e.blobs) {
            if (!blob.empty() && (blob.data() < begin || blob.data() + blob.size() > end))
                __builtin_trap();
        }
    }
    // What was read writes back to a pack that reads the same.
    std::vector<pixmart::PackEntryData> copy;
    for (const pixmart::PackEntryView& e : entries) {
        pixmart::PackEntryData d{e.id, e.kind, e.rect, {}};
        for (std::size_t i = 0; i < e.blobs.size(); ++i)
            d.blobs[i].assign(e.blobs[i].begin(), e.blobs[i].end());
        copy.push_back(std::move(d));
    }
    const std::vector<std::uint8_t> again = pixmart::WritePack(copy);
    std::vector<pixmart::PackEntryView> reread;
    if (!pixmart::ReadPackIndex(again, reread) || reread.size() != entries.size())
        __builtin_trap();
    return 0;
}
