#include "platform/lent_pictures.h"

#include <array>
#include <mutex>

namespace lent_pictures {

namespace {

// A view lends at most one picture per decoded-picture slot; this is room
// for several views and a margin.
constexpr std::size_t kEntries = 64;

struct Entry {
    const void* buffer = nullptr;
    Picture picture;
};

struct Table {
    std::mutex lock;
    std::array<Entry, kEntries> entries;
};

// Never destroyed: a library's static destructor may still return a picture.
Table& TheTable() {
    static Table* t = new Table;
    return *t;
}

void Release(const Picture& p) {
    if (p.release != nullptr) {
        p.release(p.owner);
    }
}

// Removes the entry for `buffer` from the table; the picture is the caller's.
bool Remove(const void* buffer, Picture* out) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> l(t.lock);
    for (Entry& e : t.entries) {
        if (e.buffer == buffer && buffer != nullptr) {
            *out = e.picture;
            e = Entry{};
            return true;
        }
    }
    return false;
}

}  // namespace

bool Lend(const void* buffer, const Picture& picture) {
    Picture replaced;
    bool hadOne = false;
    bool lent = false;
    {
        Table& t = TheTable();
        std::lock_guard<std::mutex> l(t.lock);
        Entry* slot = nullptr;
        for (Entry& e : t.entries) {
            if (e.buffer == buffer) {
                replaced = e.picture;
                hadOne = true;
                slot = &e;
                break;
            }
            if (slot == nullptr && e.buffer == nullptr) {
                slot = &e;
            }
        }
        if (slot != nullptr && buffer != nullptr) {
            slot->buffer = buffer;
            slot->picture = picture;
            lent = true;
        }
    }
    // Released outside the lock: a release may take the lender's own locks.
    if (hadOne) {
        Release(replaced);
    }
    return lent;
}

bool Take(const void* buffer, Picture* out) {
    return Remove(buffer, out);
}

void Return(const Picture& picture) {
    Release(picture);
}

void Withdraw(const void* buffer) {
    Picture p;
    if (Remove(buffer, &p)) {
        Release(p);
    }
}

bool WriteOut(std::uint8_t* buffer, std::size_t capacity) {
    Picture p;
    if (!Remove(buffer, &p)) {
        return true;
    }
    const bool written = p.writeBgr != nullptr && p.writeBgr(p.owner, buffer, capacity);
    Release(p);
    return written;
}

}  // namespace lent_pictures
