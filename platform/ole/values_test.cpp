// BSTR, VARIANT and SAFEARRAY: allocation, Windows-1252 conversion, copies,
// conversion to text, array bounds and locks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ole/dispatch.h"
#include "ole/oleauto.h"

namespace {

// Tests the BSTR, VARIANT and SAFEARRAY functions from plain allocation up to conversions that ask
// an object for its value. Texts are compared as std::u16string values built with the BSTR's
// stored length, so zeros inside count and a null BSTR reads as empty. Conversions and index
// checks run over tables of cases, and ownership shows in differing pointers, reference counts and
// refused calls on locked arrays. The tests free what they allocate, and a variant is reused only
// after it was cleared or as the target of a copy or conversion, which clears it.
std::u16string Wide(BSTR b) { return std::u16string(b ? b : u"", SysStringLen(b)); }

TEST(OleBstr, LengthsReallocationAndTheNullText) {
    BSTR b = SysAllocString(u"Zel");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    // The closing zero sits just past the three counted characters.
    EXPECT_EQ(b[3], 0);
    // A callee reallocates the caller's BSTR, here from a part of itself.
    EXPECT_TRUE(SysReAllocString(&b, b + 1));
    EXPECT_EQ(Wide(b), u"el");
    // The given length decides, not the end of the text: four of the six characters are taken.
    EXPECT_TRUE(SysReAllocStringLen(&b, u"abcdef", 4));
    EXPECT_EQ(Wide(b), u"abcd");
    SysFreeString(b);

    BSTR zeros = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(SysStringLen(zeros), 2u);
    EXPECT_EQ(zeros[0], 0);
    SysFreeString(zeros);
    // A text with a NUL inside keeps its full length.
    BSTR inner = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(inner), 3u);
    EXPECT_EQ(ole::ToAnsi(inner), std::string("a\0b", 3));
    SysFreeString(inner);

    // Null is a valid BSTR with no text: its length is 0, it converts to an empty string, and
    // freeing it does nothing.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(ole::ToAnsi(nullptr), "");
    SysFreeString(nullptr);
}

TEST(OleBstr, EveryWindows1252ByteRoundTripsExactly) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    BSTR b = ole::AllocAnsi(all);
    // An assertion, because the table below indexes as far as b[0xFF].
    ASSERT_EQ(SysStringLen(b), 256u);
    struct Case {
        unsigned char byte;
        char16_t wide;
    };
    // The string holds the bytes in order, so a byte's value is also its index in b. The cases
    // take both ends, plain ASCII and the range 0x80 to 0x9F, where Windows-1252 departs from
    // Latin-1. 0x81 has no character there and keeps its own number.
    const Case cases[] = {{0x00, 0x0000}, {'A', u'A'},    {0x7F, 0x007F}, {0x80, 0x20AC},
                          {0x81, 0x0081}, {0x8A, 0x0160}, {0x92, 0x2019}, {0x9F, 0x0178},
                          {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
    for (const Case& c : cases) EXPECT_EQ(b[c.byte], c.wide) << "byte " << int(c.byte);
    EXPECT_EQ(ole::ToAnsi(b), all);
    SysFreeString(b);

    // A character the code page lacks becomes '?'.
    BSTR foreign = SysAllocString(u"x\u4e2d\u20acy");
    // The euro sign U+20AC has a place in the code page and becomes byte 0x80, while its neighbour
    // U+4E2D does not.
    EXPECT_EQ(ole::ToAnsi(foreign), "x?\x80y");
    SysFreeString(foreign);
}

// A dispatch object whose value property is a number; counts its references.
class ValueObject : public IDispatch {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // Only counts and never deletes, because the tests keep the object on the stack.
    ULONG Release() override { return --refs; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        // Answers nothing but a read of the value property, so a conversion that asked for another
        // member would fail the test.
        if (member != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_I4;
        result->lVal = 1234;
        return S_OK;
    }
    // Starts with the test's own reference. A count back at 1 shows that every reference taken was
    // given back.
    ULONG refs = 1;
};

// Sets the type and leaves the value zero, so pointer types start as null until the test fills
// them in.
VARIANT Make(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

TEST(OleVariant, ConversionsToTextUnderTheDefaultLocale) {
    SHORT i2 = -7;
    LONG i4 = 42;
    double r8 = 2.25;
    VARIANT_BOOL yes = VARIANT_TRUE;
    BSTR text = SysAllocString(u"by reference");
    struct Case {
        const char* name;
        VARIANT value;
        USHORT flags;
        const char16_t* expected;
    };
    auto i2v = [](SHORT x) {
        VARIANT v = Make(VT_I2);
        v.iVal = x;
        return v;
    };
    auto i4v = [](LONG x) {
        VARIANT v = Make(VT_I4);
        v.lVal = x;
        return v;
    };
    auto r8v = [](double x) {
        VARIANT v = Make(VT_R8);
        v.dblVal = x;
        return v;
    };
    auto boolv = [](VARIANT_BOOL x) {
        VARIANT v = Make(VT_BOOL);
        v.boolVal = x;
        return v;
    };
    // The variant keeps only the address, so the variables declared at the top must live until the
    // loop is done. For the text, p is the address of the BSTR variable, not the BSTR.
    auto ref = [](VARTYPE vt, void* p) {
        VARIANT v = Make(static_cast<VARTYPE>(vt | VT_BYREF));
        v.byref = p;
        return v;
    };
    // The VT_R8 cases mark the edges of the 15-digit form: 123456789012345 still prints whole,
    // while 1234567890123456789 is rounded and gets an exponent. 0.0001 is still written out,
    // 0.00001 no longer. The smallest LONG is written as a subtraction because 2147483648 does not
    // fit a 32-bit int.
    const Case cases[] = {
        {"empty", Make(VT_EMPTY), 0, u""},
        {"i2 min", i2v(-32768), 0, u"-32768"},
        {"i4 max", i4v(2147483647), 0, u"2147483647"},
        {"i4 min", i4v(-2147483647 - 1), 0, u"-2147483648"},
        {"r8 whole", r8v(100), 0, u"100"},
        {"r8 half", r8v(1.5), 0, u"1.5"},
        {"r8 tenth", r8v(0.1), 0, u"0.1"},
        {"r8 third", r8v(1.0 / 3), 0, u"0.333333333333333"},
        {"r8 negative", r8v(-0.5), 0, u"-0.5"},
        {"r8 fifteen digits", r8v(123456789012345.0), 0, u"123456789012345"},
        {"r8 rounded to fifteen", r8v(1234567890123456789.0), 0, u"1.23456789012346E+18"},
        {"r8 large", r8v(1e20), 0, u"1E+20"},
        {"r8 small", r8v(0.0001), 0, u"0.0001"},
        {"r8 smaller", r8v(0.00001), 0, u"1E-05"},
        {"bool true as number", boolv(VARIANT_TRUE), 0, u"-1"},
        {"bool false as number", boolv(VARIANT_FALSE), 0, u"0"},
        {"bool true as word", boolv(VARIANT_TRUE), VARIANT_ALPHABOOL, u"True"},
        {"bool false as word", boolv(VARIANT_FALSE), VARIANT_ALPHABOOL, u"False"},
        {"byref i2", ref(VT_I2, &i2), 0, u"-7"},
        {"byref i4", ref(VT_I4, &i4), 0, u"42"},
        {"byref r8", ref(VT_R8, &r8), 0, u"2.25"},
        {"byref bool", ref(VT_BOOL, &yes), VARIANT_ALPHABOOL, u"True"},
        {"byref bstr", ref(VT_BSTR, &text), 0, u"by reference"},
    };
    // No case value owns anything, as the one BSTR is passed by reference, so only out is cleared
    // in each round.
    for (const Case& c : cases) {
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(VariantChangeType(&out, &c.value, c.flags, VT_BSTR), S_OK) << c.name;
        EXPECT_EQ(out.vt, VT_BSTR) << c.name;
        EXPECT_EQ(Wide(out.bstrVal), c.expected) << c.name;
        EXPECT_EQ(VariantClear(&out), S_OK);
    }
    SysFreeString(text);
}

TEST(OleVariant, ConversionInPlaceObjectsAndRefusals) {
    VARIANT v = Make(VT_I4);
    v.lVal = -12;
    // Source and destination are the same variant, so the number must be read before it is
    // cleared.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Wide(v.bstrVal), u"-12");
    // Text to text copies; the source keeps its own.
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantChangeType(&copy, &v, 0, VT_BSTR), S_OK);
    // Both variants are cleared below; with a shared pointer the text would be freed twice.
    EXPECT_NE(copy.bstrVal, v.bstrVal);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);

    ValueObject object;
    VARIANT d = Make(VT_DISPATCH);
    // Stored without AddRef, so d must not be cleared: that would give back the test's own
    // reference.
    d.pdispVal = &object;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &d, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Wide(out.bstrVal), u"1234");
    EXPECT_EQ(VariantClear(&out), S_OK);
    // The same object is refused once the flag forbids reading its value property.
    EXPECT_EQ(VariantChangeType(&out, &d, VARIANT_NOVALUEPROP, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(object.refs, 1u);

    VARIANT array = Make(VT_ARRAY | VT_UI1);
    array.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    EXPECT_EQ(VariantChangeType(&out, &array, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantClear(&array), S_OK);

    VARIANT i2 = Make(VT_I2);
    // Both types are known, but a conversion between numbers is not offered. An unknown type gets
    // the other error code.
    EXPECT_EQ(VariantChangeType(&out, &i2, 0, VT_I4), DISP_E_TYPEMISMATCH);
    VARIANT unknown = Make(77);
    EXPECT_EQ(VariantChangeType(&out, &unknown, 0, VT_BSTR), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(&unknown), DISP_E_BADVARTYPE);
    // The refused conversions left out as it was after its last clearing.
    EXPECT_EQ(out.vt, VT_EMPTY);
}

TEST(OleVariant, CopiesOwnTheirValuesAndClearReleasesThem) {
    VARIANT text = Make(VT_BSTR);
    text.bstrVal = ole::AllocAnsi("caf\xe9");
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(ole::ToAnsi(copy.bstrVal), "caf\xe9");
    // The source goes first; the copy must still read the same afterwards.
    EXPECT_EQ(VariantClear(&text), S_OK);
    EXPECT_EQ(ole::ToAnsi(copy.bstrVal), "caf\xe9");

    ValueObject object;
    VARIANT d = Make(VT_DISPATCH);
    d.pdispVal = &object;
    // Copying over a text frees it and takes a reference.
    ASSERT_EQ(VariantCopy(&copy, &d), S_OK);
    // One reference is the test's own and one the copy's. d holds its pointer without counting, so
    // clearing the copy brings the count back to 1.
    EXPECT_EQ(object.refs, 2u);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(object.refs, 1u);

    VARIANT array = Make(VT_ARRAY | VT_UI1);
    array.parray = SafeArrayCreateVector(VT_UI1, 0, 2);
    static_cast<BYTE*>(array.parray->pvData)[1] = 0xAB;
    ASSERT_EQ(VariantCopy(&copy, &array), S_OK);
    ASSERT_NE(copy.parray, array.parray);
    // Changing the source after the copy shows that the bytes are separate: the copy keeps 0xAB.
    static_cast<BYTE*>(array.parray->pvData)[1] = 0;
    EXPECT_EQ(static_cast<BYTE*>(copy.parray->pvData)[1], 0xAB);
    // A locked array is not freed.
    ASSERT_EQ(SafeArrayLock(copy.parray), S_OK);
    EXPECT_EQ(VariantClear(&copy), DISP_E_ARRAYISLOCKED);
    // This works only because the refused clearing left the array in the variant.
    ASSERT_EQ(SafeArrayUnlock(copy.parray), S_OK);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(VariantClear(&array), S_OK);

    // A BYREF variant copies its pointer and owns nothing.
    LONG n = 5;
    VARIANT ref = Make(VT_I4 | VT_BYREF);
    ref.plVal = &n;
    ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
    EXPECT_EQ(copy.plVal, &n);
    // n lives on the stack, so clearing must not try to free what plVal points to.
    EXPECT_EQ(VariantClear(&copy), S_OK);
}

TEST(OleSafeArray, ByteArraysWithBoundsLocksAndElements) {
    // The automation calls pass 13-byte ids, bounds 0 to 12.
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 13);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(a), 1u);
    LONG lower = -1, upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 12);
    // The array has one dimension and numbering starts at 1, so 2 and 0 both lie outside.
    EXPECT_EQ(SafeArrayGetUBound(a, 2, &upper), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(a, 0, &lower), DISP_E_BADINDEX);

    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    // Fills the bytes 0xF0 to 0xFC, so that each value tells its index.
    for (int i = 0; i < 13; ++i) static_cast<BYTE*>(data)[i] = static_cast<BYTE>(0xF0 + i);
    EXPECT_EQ(a->cLocks, 1u);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    // The one lock from SafeArrayAccessData is already given back, so another unlock has nothing
    // to take away.
    EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);

    struct Case {
        LONG index;
        HRESULT expected;
    };
    // The first and last valid index and the neighbours just outside. The read comes before the
    // write, so index 12 must still give 0xF0 + 12 = 0xFC.
    for (const Case& c : {Case{0, S_OK}, Case{12, S_OK}, Case{13, DISP_E_BADINDEX}, Case{-1, DISP_E_BADINDEX}}) {
        BYTE b = 0;
        LONG index = c.index;
        EXPECT_EQ(SafeArrayGetElement(a, &index, &b), c.expected) << c.index;
        if (c.expected == S_OK) {
            EXPECT_EQ(b, 0xF0 + c.index);
        }
        BYTE put = 0x11;
        EXPECT_EQ(SafeArrayPutElement(a, &index, &put), c.expected) << c.index;
    }
    EXPECT_EQ(static_cast<BYTE*>(a->pvData)[12], 0x11);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);

    // Another lower bound moves the indices.
    SAFEARRAYBOUND bound = {4, 10};
    SAFEARRAY* b = SafeArrayCreate(VT_UI1, 1, &bound);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SafeArrayGetUBound(b, 1, &upper), S_OK);
    // Four elements from index 10 end at 10 + 4 - 1 = 13. Index 9 would be valid in an array that
    // starts at 0 with 13 elements, but here it lies below the bound.
    EXPECT_EQ(upper, 13);
    LONG index = 9;
    BYTE v = 0;
    EXPECT_EQ(SafeArrayGetElement(b, &index, &v), DISP_E_BADINDEX);
    index = 13;
    EXPECT_EQ(SafeArrayGetElement(b, &index, &v), S_OK);
    EXPECT_EQ(SafeArrayDestroy(b), S_OK);

    SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    // Both bounds are filled in, so the refusal is due to the number of dimensions. The next call
    // has one dimension and fails on the element type alone.
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, two), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, two), nullptr);
}

}  // namespace
