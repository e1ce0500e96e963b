#pragma once
// WinFax before version 7 dials international numbers as given, so the fax
// module rewrites "+CC (AREA) rest" into what the modem must dial from the
// user's location, with the four settings of WinFax's data file.
#include "mfc/mfc.h"

class CFaxDiallingRules {
public:
    enum Kind { kInternational = 0, kLongDistance = 1, kLocal = 2 };

    // Reads the settings from WinFax's data file (the program folder +
    // "Data\wfxcfg.dat"). A file that cannot be opened leaves the settings
    // empty and translation off, and answers FALSE.
    BOOL Read(const char* programFolder);
    // TRUE when a data file was read: numbers are translated only then.
    BOOL IsOn() const { return on_; }

    // Rewrites a number that starts with "+" in place: TRUE when rewritten.
    BOOL TranslateNumber(CString& number) const;
    // The dialled text of one kind: its parts joined with single blanks, even
    // around an empty part.
    void FormatNumber(int kind, const CString& country, const CString& area, CString& number) const;

    CString ownArea, ownCountry, internationalPrefix, longDistancePrefix;

private:
    BOOL on_ = FALSE;
};
