// Objects with run-time classes, the current time, and texts by id from the
// current resource module.
#include <gtest/gtest.h>

#include <string>

#include "mfc/archive.h"
#include "mfc/object.h"
#include "mfc/resource.h"
#include "mfc/time.h"
#include "testkit/manual_clock.h"
#include "win32/plugin_exports.h"

namespace {

class CShape : public CObject {
    DECLARE_SERIAL(CShape)
public:
    int sides = 0;
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring())
            ar << sides;
        else
            ar >> sides;
    }
};
IMPLEMENT_SERIAL(CShape, CObject, 1)

class CSquare : public CShape {
    DECLARE_DYNAMIC(CSquare)
};
IMPLEMENT_DYNAMIC(CSquare, CShape)

TEST(Object, RunTimeClasses) {
    CSquare sq;
    const CObject& o = sq;
    EXPECT_STREQ(o.GetRuntimeClass()->m_lpszClassName, "CSquare");
    EXPECT_TRUE(o.IsKindOf(RUNTIME_CLASS(CShape)));
    EXPECT_TRUE(o.IsKindOf(RUNTIME_CLASS(CObject)));
    CShape plain;
    EXPECT_FALSE(plain.IsKindOf(RUNTIME_CLASS(CSquare)));
    EXPECT_TRUE(plain.IsSerializable());
    EXPECT_FALSE(sq.IsSerializable());
    EXPECT_EQ(RUNTIME_CLASS(CSquare)->CreateObject(), nullptr);

    CObject* made = RUNTIME_CLASS(CShape)->CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CShape)));
    delete made;

    CDumpContext dc;
    dc << &plain;
    EXPECT_NE(dc.Text().find("CShape"), std::string::npos);
}

TEST(Object, SerializeThroughAnArchive) {
    CShape a;
    a.sides = 6;
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        a.Serialize(ar);
    }
    f.SeekToBegin();
    CArchive ar(&f, CArchive::load);
    CShape b;
    b.Serialize(ar);
    EXPECT_EQ(b.sides, 6);
}

TEST(Time, CurrentTimeComesFromTheClock) {
    testkit::ManualClock clock(0, 1'800'000'000);
    testkit::ScopedManualClock scoped(clock);
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1'800'000'000);
    clock.AdvanceSeconds(61);
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1'800'000'061);
    EXPECT_LT(CTime(1), CTime(2));
}

const std::string kLongText(5000, 'L');
const Win32StringEntry kStrings[] = {
    {16057, "Zel 3.0 Database"},
    {16099, kLongText.c_str()},
    {16033, "'%s' is an invalid 8.3 file system name"},
    {16034, "This full path of '%s' exceeds %d characters."},
};
const Win32PluginExports kTable = {WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, kStrings, 4, nullptr};

TEST(Resources, StringsComeFromTheCurrentModule) {
    HMODULE module = win32::RegisterStaticModule(&kTable);
    ASSERT_NE(module, nullptr);
    HINSTANCE before = AfxGetResourceHandle();

    CString s("old");
    EXPECT_FALSE(s.LoadString(16057));  // the null module has no texts
    EXPECT_TRUE(s.IsEmpty());

    AfxSetResourceHandle(module);
    EXPECT_EQ(AfxGetResourceHandle(), module);
    EXPECT_TRUE(s.LoadString(16057));
    EXPECT_EQ(s, "Zel 3.0 Database");
    EXPECT_FALSE(s.LoadString(1));
    EXPECT_TRUE(s.LoadString(16099));  // longer than a first guess at the size
    EXPECT_EQ(s.GetLength(), 5000);
    s.Format(16034u, "/data/x", 260);
    EXPECT_EQ(s, "This full path of '/data/x' exceeds 260 characters.");

    AfxSetResourceHandle(before);
    FreeLibrary(module);
}

}  // namespace
