// Hover help: every skinned button of the bar and both panels has its own,
// usable as a language file key.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/button_help.h"

using button_help::HelpText;
using button_help::ToolTip;

namespace {

// The bar (22), the key panel (31) and the playback panel (10), step 4.
std::vector<int> EveryButtonId() {
    std::vector<int> ids;
    for (const auto& [first, count] : {std::pair{20000, 22}, {20200, 31}, {20400, 10}}) {
        for (int k = 0; k < count; ++k) {
            ids.push_back(first + 4 * k);
        }
    }
    return ids;
}

}  // namespace

TEST(ButtonHelp, EveryButtonHasItsOwnTextFitForTheLanguageFile) {
    for (int kind : {0, 1, 3, 5}) {
        std::set<std::u16string_view> seen;
        for (int id : EveryButtonId()) {
            const std::u16string_view text = HelpText(id, kind);
            ASSERT_FALSE(text.empty()) << id << " kind " << kind;
            // Each is the key of its own entry: distinct, within the lookup's
            // 259 units, and nothing the file's syntax would take for more.
            EXPECT_TRUE(seen.insert(text).second) << id << " repeats a text";
            EXPECT_LT(text.size(), 260u) << id;
            EXPECT_EQ(text.find(u'='), std::u16string_view::npos) << id;
            EXPECT_NE(text.front(), u';') << id;
            EXPECT_NE(text.front(), u'[') << id;
            EXPECT_NE(text.front(), u' ') << id;
            EXPECT_NE(text.back(), u' ') << id;
        }
    }
}

TEST(ButtonHelp, IdsThatAreNoButtonHaveNone) {
    for (int id : {0, 19996, 20002, 20088, 20196, 20324, 20402, 20440, 20600, 30100}) {
        EXPECT_TRUE(HelpText(id, 0).empty()) << id;
    }
}

TEST(ButtonHelp, PlaybackKeysSayWhatTheyDoOnThatRecorder) {
    // Kinds 1 and 5 take three keys for other steps.
    EXPECT_EQ(HelpText(20404, 0), u"Play forward at normal speed");
    EXPECT_EQ(HelpText(20404, 1), u"Fast backward");
    EXPECT_EQ(HelpText(20436, 5), u"Play forward at normal speed");
    EXPECT_EQ(HelpText(20428, 1), HelpText(20428, 0));  // stop is stop
}

TEST(ButtonHelp, TheShortcutFollowsInBrackets) {
    EXPECT_EQ(ToolTip(u"Connect to the recorder", "Ctrl+K"), u"Connect to the recorder (Ctrl+K)");
    EXPECT_EQ(ToolTip(u"Search the recordings", ""), u"Search the recordings");
}
