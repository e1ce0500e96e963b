#pragma once
// The driver program of the tests (test_driver_app.cpp) and what its tests
// know of it.
#include "wpcore/driver_app.h"

namespace wpcore_test {

inline constexpr wpcore::CDriverRegistration kTestRegistration = {901,
                                                                  "Test Driver 1.0",
                                                                  "Zel.TestDrv.1",
                                                                  "{0C4E7A10-2B3D-4F5E-8A6B-7C8D9E0F1A2B}",
                                                                  {"Test Document", "Test Document (*.tdc)", "TDC"},
                                                                  {"Test Template", "Test Template (*.ttp)", "TTP"}};

// The class of the program's driver windows.
inline constexpr char kTestWindowClass[] = "drvapptest";
// Its temp folder, below the session's.
inline constexpr char kTestTempFolder[] = "drvtemp";

}  // namespace wpcore_test
