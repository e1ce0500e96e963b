#pragma once
// The default drop-down lists a new database's fields get: RCDATA resources of
// strata's module, with ZELINTL's as the fallback.
#include "strata/dal_object.h"
#include "win32/win32.h"

// Whatever takes a loaded list: a field definition.
class CDalListTarget {
public:
    virtual ~CDalListTarget() = default;
    // Takes a copy of the list into the slot.
    virtual int SetDropDownList(const CDalListItemArray& list, int slot) = 0;
};

// Fills the target's list slot from list id: strata's own list, or when that
// cannot be read, ZELINTL's. A list neither has leaves the target alone.
void LoadDefaultList(CDalListTarget* target, int listId, BOOL twoParts, int slot);

// Reads list `name` of `type` from module and hands what it read to the
// target: S_OK; E_INVALIDARG for a null target, type or name; E_UNEXPECTED
// when the resource is missing, empty or cannot be opened (nothing handed);
// the reader's negative answer when the list is damaged (what was read before
// is handed). Texts are converted from UTF-16 to the ANSI code page.
HRESULT ReadListResource(CDalListTarget* target, BOOL twoParts, int slot, HMODULE module, LPCSTR type, LPCSTR name,
                         WORD language);
