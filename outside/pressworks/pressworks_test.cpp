// The print engine's lists, duration texts and text clipping.
#include <gtest/gtest.h>

#include <string>

#include "outside/pressworks/pressworks.h"
#include "outside/weft/weft_canvas.h"

namespace {

TEST(Pressworks, ListsKeepValuesInOrder) {
    PressList list = PressNewList();
    EXPECT_EQ(CountList(list), 0);
    for (int32_t v : {7, -1, 0}) EXPECT_TRUE(AddToList(list, v));
    EXPECT_EQ(CountList(list), 3);
    int32_t v = 99;
    EXPECT_TRUE(GetFromList(list, 1, &v));
    EXPECT_EQ(v, -1);
    EXPECT_FALSE(GetFromList(list, 3, &v));
    EXPECT_FALSE(GetFromList(list, -1, &v));
    PressDisposeList(list);
}

TEST(Pressworks, DurationTexts) {
    const struct {
        int32_t minutes;
        const char* text;
    } cases[] = {{0, "0 min"}, {45, "45 min"}, {90, "1 hr 30 min"}, {1440, "1 day"}, {2 * 1440 + 180, "2 days 3 hr"}};
    for (const auto& c : cases) {
        char text[64];
        TimeInfoToDurationString(&c.minutes, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.minutes;
    }
}

TEST(Pressworks, ClippingCutsAtABlankAndKeepsTheRestWithinItsBuffer) {
    WeftRecordingCanvas canvas;
    WeftCanvas* before = WeftSetCanvas(&canvas);
    WeftFontRecord font{"Liberation Sans", 20, 0, 0};  // 10 units a character
    char kept[64], rest[8];
    EXPECT_EQ(DLLClipString("short", 100, &font, kept, sizeof kept, rest, sizeof rest), 0);
    EXPECT_STREQ(kept, "short");
    EXPECT_STREQ(rest, "");
    EXPECT_EQ(DLLClipString("one two three four", 100, &font, kept, sizeof kept, rest, sizeof rest), 1);
    EXPECT_STREQ(kept, "one two");
    EXPECT_STREQ(rest, "three f") << "the rest is cut to its buffer";
    EXPECT_EQ(DLLClipString("abcdefghijklmnop", 50, &font, kept, sizeof kept, rest, sizeof rest), 1);
    EXPECT_STREQ(kept, "abcde");
    EXPECT_STREQ(rest, "fghijkl");
    WeftSetCanvas(before);
}

}  // namespace
