// The variant helper and the 13-byte id arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "wpkit/variant_helper.h"

namespace {

// Checks the VARIANT wrapper in memory, first its texts, conversions, arrays and ownership, then
// the id functions built on it. The tables run one set of checks over several inputs, with
// SCOPED_TRACE naming the failing row in the id tests. Several checks depend on the ones before
// them, because reading a text converts the value in place and a later write lands in the array an
// earlier one filled.
TEST(VariantHelper, TextsAndConversions) {
    CVariantHelper empty;
    EXPECT_EQ(empty.Get()->vt, VT_EMPTY);
    EXPECT_EQ(empty.GetString(), "");

    // A byte above 0x7F has to survive the way to wide text and back.
    CVariantHelper text("Caf\xE9");
    EXPECT_EQ(text.Get()->vt, VT_BSTR);
    EXPECT_EQ(text.GetString(), "Caf\xE9");
    // The value already owns a text here, so this takes the reallocating path of SetString.
    text.SetString(std::string("longer text than before"));
    EXPECT_EQ(text.GetString(), "longer text than before");
    text.SetString(nullptr);
    EXPECT_EQ(text.Get()->vt, VT_EMPTY);

    const struct {
        VARTYPE vt;
        LONG value;
        // VARIANT_TRUE is stored as -1, which is why its text is "-1" and not "1".
        const char* text;
    } numbers[] = {{VT_I4, 42, "42"}, {VT_I4, -7, "-7"}, {VT_BOOL, VARIANT_TRUE, "-1"}, {VT_I2, 300, "300"}};
    for (const auto& n : numbers) {
        CVariantHelper v;
        v.Get()->vt = n.vt;
        if (n.vt == VT_I4) v.Get()->lVal = n.value;
        if (n.vt == VT_BOOL) v.Get()->boolVal = static_cast<VARIANT_BOOL>(n.value);
        if (n.vt == VT_I2) v.Get()->iVal = static_cast<SHORT>(n.value);
        EXPECT_EQ(v.GetString(), n.text);
        EXPECT_EQ(v.Get()->vt, VT_BSTR);  // converted in place
        EXPECT_TRUE(v.ChangeType(VT_BSTR));
    }

    CVariantHelper array;
    ASSERT_TRUE(array.CreateByteArray(4));
    EXPECT_EQ(array.GetBSTR(), nullptr);  // an array has no text
    EXPECT_EQ(array.GetString(), "");
    EXPECT_TRUE(array.IsArray());
    // A failed conversion must leave the array in place; the next check then succeeds because the
    // type already matches.
    EXPECT_FALSE(array.ChangeType(VT_I4));
    EXPECT_TRUE(array.ChangeType(VT_ARRAY | VT_UI1));
}

TEST(VariantHelper, ArraysBoundsAndBytes) {
    CVariantHelper v;
    EXPECT_EQ(v.GetElementCount(), 0);
    EXPECT_EQ(v.GetUpperBound(), 0);
    EXPECT_EQ(v.PutBytes("abc", 3), 0);
    // Bounds 3 to 7 make 7 - 3 + 1 = 5 elements, so only 5 of the 8 bytes offered below are taken.
    ASSERT_TRUE(v.CreateArray(VT_UI1, 3, 7));
    EXPECT_EQ(v.Get()->vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(v.GetLowerBound(), 3);
    EXPECT_EQ(v.GetUpperBound(), 7);
    EXPECT_EQ(v.GetElementCount(), 5);
    EXPECT_EQ(v.GetElementCount(2), 0);  // one dimension only
    EXPECT_EQ(v.PutBytes("abcdefgh", 8), 5);
    auto* data = static_cast<const char*>(v.AccessData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, 5), "abcde");
    v.UnaccessData();
    // A shorter write replaces only the front: "abcde" becomes "xycde".
    EXPECT_EQ(v.PutBytes("xy", 2), 2);
    data = static_cast<const char*>(v.AccessData());
    EXPECT_EQ(std::string(data, 5), "xycde");
    v.UnaccessData();
    EXPECT_FALSE(v.CreateArray(VT_I4, 0, 3));  // only byte arrays are made
    // CreateArray clears before it tries, so the byte array is gone although the call failed.
    EXPECT_EQ(v.Get()->vt, VT_EMPTY);
}

TEST(VariantHelper, WithoutOwnershipAValueIsOnlyForgotten) {
    VARIANT outside;
    VariantInit(&outside);
    outside.vt = VT_BSTR;
    outside.bstrVal = ole::AllocAnsi("theirs");
    {
        CVariantHelper v;
        *v.Get() = outside;
        // The struct copy shares one string pointer with outside. Ownership has to be off before
        // the next change or the destructor, or that string would be freed twice.
        v.SetOwned(false);
        v.SetString("mine");  // does not reallocate what it does not own
        EXPECT_EQ(v.GetString(), "mine");
        EXPECT_TRUE(v.IsOwned());
    }
    {
        CVariantHelper v;
        *v.Get() = outside;
        // Nothing is set here, so this block tests the destructor alone.
        v.SetOwned(false);
    }
    EXPECT_EQ(ole::ToAnsi(outside.bstrVal), "theirs");
    (void)VariantClear(&outside);
}

// One source array and what reading an id from it must give. The bytes are written from the start
// of the array, whatever its lower bound.
struct IdCase {
    const char* what;
    LONG lower;
    LONG count;
    const char* bytes;
    bool ok;
    std::string id;
};

TEST(IdArrays, OnlyThirteenBytesMakeAnId) {
    // Twelve spaces and the closing zero are what a failed read leaves in the id.
    const std::string blank(12, ' ');
    const IdCase cases[] = {
        {"13 bytes", 0, 13, "ABCDEFGHIJKL", true, "ABCDEFGHIJKL"},
        {"13 bytes without a zero", 0, 13, "ABCDEFGHIJKLM", true, "ABCDEFGHIJKL"},
        {"13 bytes from 1", 1, 13, "ABCDEFGHIJKL", true, "ABCDEFGHIJKL"},
        {"bytes above 0x7F", 0, 13,
         "\xE9\x80\xFF"
         "ABCDEFGHI",
         true,
         "\xE9\x80\xFF"
         "ABCDEFGHI"},
        {"12 bytes", 0, 12, "ABCDEFGHIJKL", false, blank},
        {"14 bytes", 0, 14, "ABCDEFGHIJKLM", false, blank},
        {"empty array", 0, 0, "", false, blank},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.what);
        CVariantHelper v;
        // A count of 0 from bound 0 gives the upper bound -1, the empty array.
        ASSERT_TRUE(v.CreateArray(VT_UI1, c.lower, c.lower + c.count - 1));
        (void)v.PutBytes(c.bytes, static_cast<LONG>(std::strlen(c.bytes)));
        // Filled beforehand, so a failed read that left the buffer alone would show up.
        char id[WPD_ID_SIZE] = "junkjunkjunk";
        EXPECT_EQ(GetIdFromVariant(id, *v.Get()), c.ok);
        EXPECT_EQ(id[12], '\0');
        EXPECT_EQ(std::string(id), c.id);
    }
    char id[WPD_ID_SIZE] = "junkjunkjunk";
    CVariantHelper text("ABCDEFGHIJKL");
    EXPECT_FALSE(GetIdFromVariant(id, *text.Get()));  // never a text
    EXPECT_EQ(std::string(id), blank);
}

TEST(IdArrays, PutMakesOrReusesAThirteenByteArray) {
    const char id[WPD_ID_SIZE] = "ABCDEFGHIJKL";
    const struct {
        const char* what;
        std::function<void(CVariantHelper&)> start;
    } starts[] = {
        {"empty", [](CVariantHelper&) {}},
        {"text", [](CVariantHelper& v) { v.SetString("something"); }},
        {"5 bytes", [](CVariantHelper& v) { (void)v.CreateByteArray(5); }},
        {"13 bytes", [](CVariantHelper& v) { (void)v.CreateByteArray(13); }},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.what);
        CVariantHelper v;
        s.start(v);
        // Kept to tell a refilled array from a new one. Only the row with 13 bytes compares it,
        // since the other rows must get a new array.
        SAFEARRAY* before = v.IsArray() ? v.Get()->parray : nullptr;
        PutIdInVariant(id, v);
        EXPECT_EQ(v.Get()->vt, VT_ARRAY | VT_UI1);
        EXPECT_EQ(v.GetLowerBound(), 0);
        EXPECT_EQ(v.GetUpperBound(), 12);
        if (v.GetElementCount() == 13 && before != nullptr && std::string(s.what) == "13 bytes") {
            EXPECT_EQ(v.Get()->parray, before);  // kept, only filled
        }
        char back[WPD_ID_SIZE];
        EXPECT_TRUE(GetIdFromVariant(back, *v.Get()));
        EXPECT_EQ(std::string(back), "ABCDEFGHIJKL");
    }
}

}  // namespace
