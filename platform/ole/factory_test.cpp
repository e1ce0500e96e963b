// Class ids, the registry's ProgID and class entries, class objects of the
// process and the application's locks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ole/factory.h"
#include "testkit/temp_dir.h"
#include "win32/registry.h"

namespace {

// The bytes 0x00 and 0x01 in Data4 also show that the text form keeps leading zeros.
const CLSID kDriverClass = {0x3F1C2A40, 0x1B2D, 0x11D0, {0x9A, 0x4E, 0x00, 0xA0, 0x24, 0x5B, 0x7C, 0x01}};

// A failed read comes back as "error" and its code, so a failing comparison prints the reason
// instead of an empty string.
std::string ClassesText(const std::string& subkey) {
    char buf[300] = {};
    LONG size = sizeof buf;
    const LONG e = RegQueryValue(HKEY_CLASSES_ROOT, subkey.c_str(), buf, &size);
    return e == ERROR_SUCCESS ? std::string(buf) : "error " + std::to_string(e);
}

std::string Ansi(const OLECHAR* text) {
    BSTR b = SysAllocString(text);
    std::string out = ole::ToAnsi(b);
    SysFreeString(b);
    return out;
}

// A fresh session (and so a fresh registry) per test.
class OleFactory : public testkit::TempDirTest {
protected:
    void SetUp() override { setenv("COMPANION_SESSION", File("session").c_str(), 1); }
    // Factories local to a test are already revoked by their destructors at this point. The user
    // control flag is shared by the whole process and would otherwise carry over into the next
    // test.
    void TearDown() override {
        COleObjectFactory::RevokeAll();
        AfxOleSetUserCtrl(FALSE);
        unsetenv("COMPANION_SESSION");
    }
};

// Through ServerObject each live Driver holds one application lock, which the tests watch with
// AfxOleCanExitApp.
class Driver : public ole::ServerObject {
public:
    Driver() {
        // Given a getter only. The tests read 304 back to see that a call really reached this
        // object.
        Property(1, VT_I4, [](const ole::DispatchArgs&, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = 304;
        });
    }
};

// Works on text alone and needs no session, hence no fixture.
TEST(OleClassIds, TextFormsRoundTrip) {
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(kDriverClass, text, 39), 39);
    EXPECT_EQ(Ansi(text), "{3F1C2A40-1B2D-11D0-9A4E-00A0245B7C01}");
    // One character short of the 39 needed, so the call refuses.
    EXPECT_EQ(StringFromGUID2(kDriverClass, text, 38), 0);
    CLSID back{};
    ASSERT_EQ(CLSIDFromString(u"{3f1c2a40-1b2d-11d0-9a4e-00a0245b7c01}", &back), S_OK);
    EXPECT_TRUE(back == kDriverClass);
    // In turn: nothing at all, no braces, the last dash missing, a G among the digits, and a
    // character after the closing brace. The first two both fail at the opening brace.
    for (const char16_t* bad :
         {u"", u"3F1C2A40-1B2D-11D0-9A4E-00A0245B7C01", u"{3F1C2A40-1B2D-11D0-9A4E00A0245B7C01}",
          u"{3F1C2A40-1B2D-11D0-9A4E-00A0245B7C0G}", u"{3F1C2A40-1B2D-11D0-9A4E-00A0245B7C01}x"}) {
        EXPECT_EQ(CLSIDFromString(bad, &back), CO_E_CLASSSTRING) << Ansi(bad);
    }
}

TEST_F(OleFactory, ProgIdsAreFoundThroughTheRegistry) {
    COleObjectFactory factory(kDriverClass, "Zel.Driver.1", [] { return new Driver; });
    EXPECT_EQ(CLSIDFromProgID(u"Zel.Driver.1", nullptr), E_INVALIDARG);
    CLSID clsid{};
    // Making the factory writes nothing to the registry; the ProgID is unknown until
    // UpdateRegistryAll.
    EXPECT_EQ(CLSIDFromProgID(u"Zel.Driver.1", &clsid), CO_E_CLASSSTRING);
    ASSERT_TRUE(COleObjectFactory::UpdateRegistryAll("C:\\ZEL\\ZELDRV.EXE"));
    EXPECT_EQ(ClassesText("Zel.Driver.1\\CLSID"), "{3F1C2A40-1B2D-11D0-9A4E-00A0245B7C01}");
    EXPECT_EQ(ClassesText("CLSID\\{3F1C2A40-1B2D-11D0-9A4E-00A0245B7C01}\\ProgID"), "Zel.Driver.1");
    EXPECT_EQ(ClassesText("CLSID\\{3F1C2A40-1B2D-11D0-9A4E-00A0245B7C01}\\LocalServer32"), "C:\\ZEL\\ZELDRV.EXE");
    // ProgIDs are found without regard to case, as registry keys are.
    ASSERT_EQ(CLSIDFromProgID(u"zel.driver.1", &clsid), S_OK);
    EXPECT_TRUE(clsid == kDriverClass);
    EXPECT_EQ(CLSIDFromProgID(u"Zel.Driver.2", &clsid), CO_E_CLASSSTRING);

    // Registered in the registry, with no class object in this process.
    COleDispatchDriver driver;
    // Starts as S_OK so that a code found in it later must come from CreateDispatch.
    COleException error(S_OK);
    // RegisterAll is not called in this test, so the class has its registry key but no class
    // object here.
    EXPECT_FALSE(driver.CreateDispatch("Zel.Driver.1", &error));
    EXPECT_EQ(error.m_sc, CO_E_SERVER_EXEC_FAILURE);
    // Fails one step earlier, when the ProgID is turned into a class id.
    EXPECT_FALSE(driver.CreateDispatch("Nobody.Here", &error));
    EXPECT_EQ(error.m_sc, CO_E_CLASSSTRING);
    const CLSID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Starting from a class id skips the ProgID step, so the missing class key itself is what gets
    // reported.
    EXPECT_FALSE(driver.CreateDispatch(other, &error));
    EXPECT_EQ(error.m_sc, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(driver.m_lpDispatch, nullptr);
}

TEST_F(OleFactory, ObjectsComeFromRegisteredFactoriesAndHoldTheApplication) {
    COleObjectFactory factory(kDriverClass, "Zel.Driver.1", [] { return new Driver; });
    ASSERT_TRUE(AfxOleInit());
    // With no server path only the ProgID and class id entries are written, not LocalServer32.
    ASSERT_TRUE(COleObjectFactory::UpdateRegistryAll(nullptr));
    ASSERT_TRUE(COleObjectFactory::RegisterAll());
    EXPECT_TRUE(factory.IsRegistered());
    // Registering a class object takes no application lock; only objects and LockServer do.
    EXPECT_TRUE(AfxOleCanExitApp());
    {
        COleDispatchDriver driver;
        ASSERT_TRUE(driver.CreateDispatch("Zel.Driver.1"));
        LONG version = 0;
        driver.GetProperty(1, VT_I4, &version);
        EXPECT_EQ(version, 304);
        EXPECT_FALSE(AfxOleCanExitApp());
        // Drops the Driver's last reference, and its destructor gives the lock back.
        driver.ReleaseDispatch();
        EXPECT_TRUE(AfxOleCanExitApp());
        driver.ReleaseDispatch();
        EXPECT_TRUE(AfxOleCanExitApp());
    }

    // LockServer holds the application, as does a user in control of it.
    void* object = nullptr;
    // CLSCTX_SERVER is 0x5 and so includes the local server bit 0x4, yet this process's own table
    // is searched first and answers.
    ASSERT_EQ(CoGetClassObject(kDriverClass, CLSCTX_SERVER, nullptr, IID_IClassFactory, &object), S_OK);
    auto* cf = static_cast<IClassFactory*>(object);
    EXPECT_EQ(cf->LockServer(TRUE), S_OK);
    EXPECT_FALSE(AfxOleCanExitApp());
    EXPECT_EQ(cf->LockServer(FALSE), S_OK);
    EXPECT_TRUE(AfxOleCanExitApp());
    // The lock count is zero here, so the flag alone keeps the application from exiting.
    AfxOleSetUserCtrl(TRUE);
    EXPECT_FALSE(AfxOleCanExitApp());
    AfxOleSetUserCtrl(FALSE);
    // Any non-null outer will do: the call is refused before the pointer is used.
    EXPECT_EQ(cf->CreateInstance(reinterpret_cast<IUnknown*>(cf), IID_IDispatch, &object), CLASS_E_NOAGGREGATION);
    // A Driver is made, refuses IClassFactory and is released again. The checks below confirm that
    // no pointer came back and that its lock is gone.
    EXPECT_EQ(cf->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(AfxOleCanExitApp());
    (void)cf->Release();  // the factory lives on as the test's object

    // Revoked, the class is only in the registry again.
    factory.Revoke();
    COleDispatchDriver driver;
    COleException error(S_OK);
    // The class key written earlier is still there, which is why the code is not
    // REGDB_E_CLASSNOTREG.
    EXPECT_FALSE(driver.CreateDispatch(kDriverClass, &error));
    EXPECT_EQ(error.m_sc, CO_E_SERVER_EXEC_FAILURE);
}

}  // namespace
