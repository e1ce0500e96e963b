#pragma once
// The test server's object, served in the test process itself (in-process
// calls) and by the test server program (calls between processes).
#include "ole/factory.h"

namespace ole_test {

inline constexpr CLSID kServerClass = {0x7A61C3E0, 0x2F4B, 0x11D0, {0x8C, 0x15, 0x00, 0x40, 0x33, 0x9E, 0x51, 0x2A}};
inline constexpr const char* kServerProgId = "OleTest.Server.1";

// DISPIDs of the test object.
enum : DISPID {
    kPid = 1,             // property: the serving process's id
    kTwice = 2,           // (LONG*, BSTR*): doubles the number, repeats the text; answers TRUE
    kCallBack = 3,        // (object, text): "server(" + the object's method 1 with text + ")"
    kRelay = 4,           // (window, message): posts message (wParam: its own window) to the window and
                          // waits up to 10 s, serving messages, for message + 1; answers whether it came
    kDie = 5,             // ends the serving process at once, without an answer
    kShared = 6,          // property (LONG): one value for every object of the process
    kFail = 7,            // a dispatch exception: code 1001, scode 0x80040201, "OleTest", "no such record"
    kEcho = 8,            // (any): answers a copy of it
    kHold = 9,            // (object): keeps it
    kCallHeldLater = 10,  // (text): returns at once; the process's message loop then calls method 1
                          // of the object held with the text
    kChild = 11,          // answers a new object of the class
};

// A factory for kServerClass whose objects are TestObjects.
COleObjectFactory& Factory();

}  // namespace ole_test
