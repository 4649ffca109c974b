#pragma once
// Decoded pictures lent from the decoder library to the display library, so
// that a picture is converted once, by the display, at the size it is shown.
//
// The decoder's record names a buffer for 24-bit BGR pixels. A caller that
// only hands that buffer on to the display may ask the decoder to lend the
// picture in its own planar form instead: the decoder leaves the buffer
// unwritten and lends the picture under the buffer's address. The display,
// given that address, takes the lent picture; anyone who needs the BGR bytes
// themselves writes them out first (`WriteOut`). A buffer written directly
// has nothing lent under it.
//
// One table per process (a library of its own, without Qt), guarded by one
// lock; a lent picture is held until it is taken and returned, replaced by
// another for the same buffer, or withdrawn.

#include <cstddef>
#include <cstdint>

namespace lent_pictures {

// Three planes of 8-bit samples, luma then the two chroma planes, each
// chroma plane 1 / 2^chromaShift of the picture's width and height (rounded
// up): the only layout lent; a lender writes any other picture itself.
struct Picture {
    const std::uint8_t* planes[3] = {};
    int strides[3] = {};
    int width = 0;
    int height = 0;
    int chromaShiftX = 0;
    int chromaShiftY = 0;
    int format = -1;  // the decoder library's pixel format number
    // The lender's handle on the pixels, and what to do with it.
    void* owner = nullptr;
    void (*release)(void* owner) = nullptr;
    // Writes the picture as 24-bit BGR, rows width * 3 apart; false when it
    // does not fit.
    bool (*writeBgr)(void* owner, std::uint8_t* out, std::size_t capacity) = nullptr;
};

// Lends `picture` for `buffer`, releasing one lent before for it. False when
// the table is full: the picture stays the lender's, who writes the buffer
// itself.
bool Lend(const void* buffer, const Picture& picture);
// The picture lent for `buffer`, now the caller's: give it back with Return.
// False when nothing is lent for it.
bool Take(const void* buffer, Picture* out);
void Return(const Picture& picture);
// Releases what is lent for `buffer`, if anything: the buffer is written
// directly or goes away.
void Withdraw(const void* buffer);
// Writes what is lent for `buffer` into it as BGR and withdraws it. True when
// the buffer now holds the picture (also when nothing was lent: it held it
// already); false when a lent picture did not fit.
bool WriteOut(std::uint8_t* buffer, std::size_t capacity);

}  // namespace lent_pictures
