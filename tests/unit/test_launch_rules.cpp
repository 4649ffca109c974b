// The launcher's decisions: the launch record, the site lines, the hover
// help, which host dialog is open, and what the IP setup dialog accepts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launch_rules.h"

namespace {

TEST(LaunchCopy, SpacesGoAndOnlyThePartnerSkinAddsTheSuffix) {
    struct Case {
        std::u16string address;
        bool partner;
        std::u16string shown;
        std::u16string launched;
    } cases[] = {
        {u"cam1", true, u"cam1", u"cam1.ddns.test"},
        {u"cam1", false, u"cam1", u"cam1"},
        {u"10.0.0.5", true, u"10.0.0.5", u"10.0.0.5"},
        {u"cam1.example.org", true, u"cam1.example.org", u"cam1.example.org"},
        {u" 10.0 .0.5 ", false, u"10.0.0.5", u"10.0.0.5"},
        {u" cam 1", true, u"cam1", u"cam1.ddns.test"},
        {u"", true, u"", u""},
        {u"   ", true, u"", u""},
    };
    for (const Case& c : cases) {
        SiteRecord current;
        SetFieldText(current.address, c.address);
        current.port = 50000;
        const SiteRecord launch = PrepareLaunch(current, c.partner, u".ddns.test");
        // current is checked too, because the space removal is written back into it.
        EXPECT_EQ(FieldText(current.address), c.shown);
        EXPECT_EQ(FieldText(launch.address), c.launched);
        EXPECT_EQ(launch.port, 50000);
    }
}

TEST(LaunchCopy, SuffixIsCutSoTheAddressStaysTerminated) {
    SiteRecord current;
    const std::u16string name(55, u'a');
    SetFieldText(current.address, name);
    current.port = 7;  // the field after the address
    const SiteRecord launch = PrepareLaunch(current, true, u".ddns.test");
    // 55 characters plus 4 of the suffix make 59, leaving slot 59 for the terminator. The location
    // and port stay as they were.
    EXPECT_EQ(FieldText(launch.address), name + u".ddn");
    EXPECT_EQ(launch.address[59], u'\0');
    EXPECT_EQ(FieldText(launch.location), u"");
    EXPECT_EQ(launch.port, 7);
}

// Ports 1 to 65530 come back as decimal text and keep the record valid. 0, 65531 and -5 give empty
// text and make valid() false.
TEST(LaunchCopy, PortOutsideTheUsableRangeInvalidatesTheRecord) {
    struct Case {
        int port;
        std::u16string text;
        bool valid;
    } cases[] = {{1, u"1", true}, {65530, u"65530", true}, {50000, u"50000", true},
                 {0, u"", false}, {65531, u"", false},     {-5, u"", false}};
    for (const Case& c : cases) {
        SiteRecord s;
        s.port = c.port;
        EXPECT_EQ(PortTextOrInvalidate(s), c.text) << c.port;
        EXPECT_EQ(s.valid(), c.valid) << c.port;
    }
}

// The line is "IP : " plus the address plus a space. Once that would reach 23 characters, the
// address is cut to 15 characters followed by "...", which is again 23. For the empty address the
// two adjacent literals join into "IP :" followed by two spaces.
TEST(SiteLines, AddressLineOf23CharactersOrMoreIsShortened) {
    struct Case {
        std::u16string address;
        std::u16string line;
    } cases[] = {
        {u"",
         u"IP : "
         " "},
        {u"192.168.100.200.1", u"IP : 192.168.100.200..."},  // 5 + 17 + 1 = 23
        {u"192.168.100.200.", u"IP : 192.168.100.200. "},    // 22: kept
        {u"a-very-long-host-name.example.org", u"IP : a-very-long-hos..."},
    };
    for (const Case& c : cases) {
        SiteRecord s;
        SetFieldText(s.address, c.address);
        EXPECT_EQ(AddressLine(s), c.line);
    }
    SiteRecord s;
    SetFieldText(s.userId, u"admin");
    // The ID line has the same shape: prefix, value, then a space.
    EXPECT_EQ(UserIdLine(s), u"ID : admin ");
}

TEST(HoverHelp, ButtonsMapToTheirHelpStrings) {
    // Ids outside the mapping, such as 1011 and 0, give -1.
    const std::pair<int, int> cases[] = {{1000, 7}, {1001, 3}, {1002, 4},  {1003, 5}, {1004, 6},
                                         {1005, 2}, {1008, 1}, {1011, -1}, {0, -1}};
    for (auto [id, help] : cases)
        EXPECT_EQ(HelpStringOf(id), help) << id;
}

TEST(HoverHelp, AStaleLeaveAfterTheNextEnterChangesNothing) {
    // hover holds the id under the pointer, with 0 for none. Each call updates it and returns
    // which help to hide and which to show.
    int hover = 0;
    const HoverChange a = OnButtonEnter(hover, 1000);
    EXPECT_EQ(a.hide, 0);
    EXPECT_EQ(a.show, 1000);
    const HoverChange b = OnButtonEnter(hover, 1001);  // enter of the next before the leave
    EXPECT_EQ(b.hide, 1000);
    EXPECT_EQ(b.show, 1001);
    // A leave for 1000 arrives after 1001 was entered. Because it does not match hover, it hides
    // nothing and keeps 1001.
    const HoverChange stale = OnButtonLeave(hover, 1000);
    EXPECT_EQ(stale.hide, 0);
    EXPECT_EQ(hover, 1001);
    const HoverChange left = OnButtonLeave(hover, 1001);
    EXPECT_EQ(left.hide, 1001);
    EXPECT_EQ(hover, 0);
}

TEST(HoverHelp, BoxGrowsFromFourLinesAndSpacesTheBands) {
    struct Case {
        int lines;
        int top, bottom;
        std::vector<int> bands;
    } cases[] = {
        {1, 100, 160, {120}},                // 100 + 60/2 - 10
        {2, 100, 160, {110, 150}},           // 100 + 60/3 - 10, 40 apart
        {3, 100, 160, {105, 135, 165}},      // 100 + 60/4 - 10, 30 apart
        {4, 92, 176, {104, 134, 164, 194}},  // 92 + 16 - 4
        {0, 100, 160, {}},
    };
    for (const Case& c : cases) {
        // The box from 100 to 160 is kept for up to three lines. Four lines widen it to 92..176,
        // which is 84 high.
        const HelpBoxLayout box = LayoutHelpBox(10, 100, 200, 160, c.lines);
        EXPECT_EQ(box.top, c.top) << c.lines;
        EXPECT_EQ(box.bottom, c.bottom) << c.lines;
        EXPECT_EQ(box.bandTops, c.bands) << c.lines;
    }
    // Only \r\n separates help lines. A bare \n leaves one line, and an empty text gives no lines.
    EXPECT_EQ(HelpLines(u"a\r\nb\r\nc\r\nd").size(), 4u);
    EXPECT_EQ(HelpLines(u"a\nb").size(), 1u);
    EXPECT_TRUE(HelpLines(u"").empty());
}

TEST(HostedDialogs, WhichButtonClosesAndOpensWhat) {
    struct Case {
        Hosted open, wanted;
        bool closeOpen, create;
    } cases[] = {
        {Hosted::None, Hosted::Client, false, true},
        {Hosted::Client, Hosted::Client, false, false},  // nothing reopens
        {Hosted::Client, Hosted::Backup, true, true},    // closed first, main window stays hidden
        {Hosted::Player, Hosted::RemoteSetup, true, true},
        {Hosted::RemoteSetup, Hosted::RemoteSetup, false, false},
        {Hosted::None, Hosted::Player, false, true},
    };
    for (const Case& c : cases) {
        // A button for the dialog already open does nothing. Any other button closes the open
        // dialog first, when there is one, and then creates the wanted one.
        const HostedOpen step = OnHostedButton(c.open, c.wanted);
        EXPECT_EQ(step.closeOpen, c.closeOpen);
        EXPECT_EQ(step.create, c.create);
    }
}

TEST(HostWindow, ThePressNearAnEdgeTakesHoldOfThatEdge) {
    struct Case {
        int x, y, edges;
    };
    // A 100 x 80 window with a border of 4.
    const Case cases[] = {
        {50, 40, 0},                                          // inside
        {0, 40, 2},  {3, 40, 2},   {4, 40, 0},                // left, to its last pixel
        {99, 40, 4}, {96, 40, 4},  {95, 40, 0},               // right
        {50, 0, 1},  {50, 79, 8},  {50, 75, 0},               // top, bottom
        {0, 0, 3},   {99, 79, 12}, {99, 0, 5},  {0, 79, 10},  // corners
        {-1, 40, 0}, {100, 40, 0}, {50, 80, 0},               // outside the window
    };
    // Edge bits are top 1, left 2, right 4 and bottom 8, ORed together at corners (top-left 3,
    // bottom-right 12). The cases bound the left band at x 0..3 and the right at 96..99, and put y
    // 75 outside the bottom band.
    for (const Case& c : cases)
        EXPECT_EQ(ResizeEdgesAt(c.x, c.y, 100, 80, 4), c.edges) << c.x << "," << c.y;
}

TEST(PlayerSelect, ResultBecomesThePerformanceFlag) {
    // Result 1 gives 1, result 2 gives 0, and every other result in the table gives 255.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 0}, {-1, 255}, {0, 255}, {3, 255}};
    for (auto [result, performance] : cases)
        EXPECT_EQ(PerformanceOf(result), performance) << result;
}

// Address, port range and user id are checked in that order. An empty address wins even with port
// 0 and no user, and port 65531 is reported even though a user is given.
TEST(IpSetup, ChecksInOrderFirstFailureWins) {
    struct Case {
        std::u16string address;
        int port;
        std::u16string user;
        SiteCheck check;
    } cases[] = {
        {u"", 0, u"", SiteCheck::AddressEmpty},      {u"h", 0, u"", SiteCheck::InvalidPort},
        {u"h", 65531, u"u", SiteCheck::InvalidPort}, {u"h", 65530, u"", SiteCheck::UserIdEmpty},
        {u"h", 65530, u"u", SiteCheck::Ok},          {u"h", 1, u"u", SiteCheck::Ok},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckSite(c.address, c.port, c.user), c.check) << c.port;
}

TEST(IpSetup, TypedPortAboveTheLimitBecomesTheLimit) {
    // Values typed above 65530 are lowered to 65530. Empty text and 0 come back unchanged, so the
    // clamp does not raise the low end.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"65530", u"65530"}, {u"65531", u"65530"}, {u"99999", u"65530"},
        {u"", u""},           {u"0", u"0"},         {u"5000", u"5000"}};
    for (const auto& [typed, shown] : cases)
        EXPECT_EQ(ClampTypedPort(typed), shown);
}

TEST(WindowShape, KeyColourPixelsAreLeftOut) {
    constexpr std::uint32_t K = 0xFFFF00FF;  // magenta
    constexpr std::uint32_t k = 0xFFFF10FF;  // green 16: still the key
    constexpr std::uint32_t o = 0xFFFF11FF;  // green 17: opaque
    constexpr std::uint32_t w = 0xFFFFFFFF;
    const std::uint32_t pixels[] = {
        K, w, w, K, w,  //
        K, K, k, K, K,  //
        o, w, K, w, w,  //
        0, 0, 0, 0, 0,  // beyond the width (stride 5, width 4 on this row too)
    };
    // With width 4 and stride 5, column 4 is ignored, and height 3 ignores the fourth row. Row 0
    // gives the run 1..2, and row 1 is all key colour and gives none. Row 2 splits around its key
    // pixel into 0..1 and 3.
    const std::vector<PixelRun> runs = OpaqueRuns(pixels, 4, 3, 5);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ((std::vector<int>{runs[0].x, runs[0].y, runs[0].width}), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ((std::vector<int>{runs[1].x, runs[1].y, runs[1].width}), (std::vector<int>{0, 2, 2}));
    EXPECT_EQ((std::vector<int>{runs[2].x, runs[2].y, runs[2].width}), (std::vector<int>{3, 2, 1}));
}

}  // namespace
