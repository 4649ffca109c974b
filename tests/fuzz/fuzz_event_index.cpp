// libFuzzer target: the search dialog's month files from arbitrary bytes: a
// damaged index read against its work file, and an event file indexed anew.
// No read may leave the page buffer or the files.

#include <cstdint>
#include <string>
#include <vector>

#include "search/event_manager.h"
#include "tests/fuzz/fuzz_local_files.h"

namespace {

void ReadEveryDay(search::EventManager& events, std::uint32_t extraPage) {
    std::vector<std::uint8_t> page(search::kPageBytes);
    for (int day = 0; day <= search::kDaysInIndex + 1; ++day) {
        for (std::uint32_t p : {1u, 2u, extraPage}) {
            if (events.ReadDayPage(p, day, page.data()) > search::kEventsPerPage)
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    search::EventManager events(fuzz_files::ScratchFolder() + "/events");
    const std::size_t indexBytes = std::min(size, search::kMonthIndexSize);
    const std::uint32_t extraPage = size > 0 ? data[0] : 0;

    // The first 372 bytes as the index, the rest as the work and event files.
    fuzz_files::WriteFile(events.MonthPath(2026, 5, "idx"), data, indexBytes);
    fuzz_files::WriteFile(events.MonthPath(2026, 5, "tmp"), data + indexBytes, size - indexBytes);
    fuzz_files::WriteFile(events.MonthPath(2026, 5, "event"), data + indexBytes, size - indexBytes);
    search::MonthIndex index{};
    if (events.LoadMonthIndex(2026, 5, &index))
        ReadEveryDay(events, extraPage);

    // Without its index, the month is indexed from the event file.
    events.DeleteAllEventFiles();
    fuzz_files::WriteFile(events.MonthPath(2026, 5, "event"), data, size);
    if (events.LoadMonthIndex(2026, 5, &index))
        ReadEveryDay(events, extraPage);
    events.DeleteAllEventFiles();
    return 0;
}
