// The table of pictures lent from the decoder to the display: who releases
// what, and when.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/lent_pictures.h"

namespace {

// A lender that counts its releases and writes a marker as its BGR picture.
struct Lender {
    int released = 0;
    std::uint8_t marker = 0;

    lent_pictures::Picture Make(std::uint8_t m) {
        marker = m;
        lent_pictures::Picture p;
        p.width = 2;
        p.height = 1;
        p.owner = this;
        p.release = [](void* o) { static_cast<Lender*>(o)->released++; };
        p.writeBgr = [](void* o, std::uint8_t* out, std::size_t capacity) {
            if (capacity < 6) {
                return false;
            }
            std::memset(out, static_cast<Lender*>(o)->marker, 6);
            return true;
        };
        return p;
    }
};

}  // namespace

TEST(LentPictures, EachPictureIsReleasedExactlyOnce) {
    std::uint8_t buffer[6] = {};
    Lender first;
    Lender second;
    ASSERT_TRUE(lent_pictures::Lend(buffer, first.Make(1)));
    ASSERT_TRUE(lent_pictures::Lend(buffer, second.Make(2)));
    EXPECT_EQ(first.released, 1);  // replaced: the older one is let go

    lent_pictures::Picture taken;
    ASSERT_TRUE(lent_pictures::Take(buffer, &taken));
    EXPECT_EQ(taken.owner, &second);
    EXPECT_FALSE(lent_pictures::Take(buffer, &taken));  // taken once
    EXPECT_EQ(second.released, 0);                      // until returned
    lent_pictures::Return(taken);
    EXPECT_EQ(second.released, 1);

    ASSERT_TRUE(lent_pictures::Lend(buffer, first.Make(3)));
    lent_pictures::Withdraw(buffer);
    lent_pictures::Withdraw(buffer);  // nothing left to release
    EXPECT_EQ(first.released, 2);
}

TEST(LentPictures, WriteOutPutsThePictureIntoItsBuffer) {
    std::uint8_t buffer[6] = {};
    Lender lender;
    EXPECT_TRUE(lent_pictures::WriteOut(buffer, sizeof buffer));  // nothing lent: as it is
    EXPECT_EQ(buffer[0], 0);

    ASSERT_TRUE(lent_pictures::Lend(buffer, lender.Make(7)));
    EXPECT_TRUE(lent_pictures::WriteOut(buffer, sizeof buffer));
    EXPECT_EQ(buffer[5], 7);
    EXPECT_EQ(lender.released, 1);
    lent_pictures::Picture p;
    EXPECT_FALSE(lent_pictures::Take(buffer, &p));  // written out: no longer lent

    ASSERT_TRUE(lent_pictures::Lend(buffer, lender.Make(8)));
    EXPECT_FALSE(lent_pictures::WriteOut(buffer, 3));  // does not fit
    EXPECT_EQ(lender.released, 2);
}

// A full table refuses and leaves the picture with its lender, who writes
// the buffer itself; nothing is lent for a null buffer.
TEST(LentPictures, AFullTableRefusesWithoutReleasing) {
    std::vector<std::uint8_t> buffers(1000);
    Lender lender;
    int lent = 0;
    while (lent < 1000 && lent_pictures::Lend(&buffers[lent], lender.Make(1))) {
        ++lent;
    }
    ASSERT_LT(lent, 1000);
    EXPECT_EQ(lender.released, 0);
    for (int i = 0; i < lent; ++i) {
        lent_pictures::Withdraw(&buffers[i]);
    }
    EXPECT_EQ(lender.released, lent);
    EXPECT_FALSE(lent_pictures::Lend(nullptr, lender.Make(1)));
}
