// Dialog controls: their kinds, the entries of list and combo boxes, and what
// each does with the messages sent to it.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "dialog_table.h"
#include "internal.h"
#include "win32/dialogs.h"

using win32::detail::EqualNoCase;

namespace dialog_table {

namespace {

// Keeps the state of each control in its Control record and answers window messages from it.
// SendToControl finds the record under the lock, lets ControlMessage read or change it, and
// notifies the dialog only after the lock is released. List and combo boxes share one set of
// handlers, with combo messages first turned into their list box counterparts. The selection is an
// index into the entries, -1 for none, so inserting and deleting must shift it along with them.
// Select also copies the chosen entry into a combo box's text.
bool IsSorted(const Control& c) {
    return c.kind == Kind::kList ? (c.style & LBS_SORT) != 0 : IsCombo(c) && (c.style & CBS_SORT) != 0;
}

// Answers where the entry went, or -1 for an index past the end. Sorting ignores the index;
// without sorting, a negative index appends.
int InsertEntry(Control& c, int index, const std::string& text, bool sorted) {
    size_t at = c.entries.size();
    if (sorted) {
        at = 0;
        // Equal texts are passed over, so a new entry lands behind its equals: adding pear to
        // apple, Pear steps over both and goes in at 2.
        while (at < c.entries.size() && CompareString(LOCALE_USER_DEFAULT, NORM_IGNORECASE, c.entries[at].text.c_str(),
                                                      -1, text.c_str(), -1) != CSTR_GREATER_THAN) {
            ++at;
        }
    } else if (index >= 0) {
        // An index equal to the count is allowed and appends.
        if (static_cast<size_t>(index) > c.entries.size()) return -1;
        at = static_cast<size_t>(index);
    }
    c.entries.insert(c.entries.begin() + static_cast<std::ptrdiff_t>(at), Entry{text, 0});
    // Keeps the same entry selected: with 2 selected, an insert at 1 moves the selection to 3, and
    // one at 3 leaves it. No selection, -1, is below every position and stays.
    if (c.selection >= static_cast<int>(at)) ++c.selection;
    return static_cast<int>(at);
}

// What a control does with a message, under the table's lock. `notify` is set
// when the control tells its dialog of a change (an edit's text).
LRESULT ControlMessage(Control& c, UINT message, WPARAM wparam, LPARAM lparam, WORD* notify) {
    const bool list = c.kind == Kind::kList, combo = IsCombo(c);
    const LRESULT err = -1;  // LB_ERR and CB_ERR
    // The index arrives in an unsigned WPARAM; going through the signed type of the same width
    // brings a sent -1 back as -1.
    auto entry_index = [&](WPARAM w) { return static_cast<int>(static_cast<INT_PTR>(w)); };
    auto valid = [&](int i) { return i >= 0 && static_cast<size_t>(i) < c.entries.size(); };
    const char* text_arg = reinterpret_cast<const char*>(lparam);
    switch (message) {
        case WM_SETTEXT:
            // A drop-down list shows only its own entries, so setting its text means selecting the
            // entry that matches it whole, ignoring case. Without a match nothing changes.
            if (IsDropDownList(c)) {
                int i = FindEntry(c, -1, text_arg ? text_arg : "", true);
                if (i < 0) return err;
                Select(c, i);
                return TRUE;
            }
            c.text = text_arg ? text_arg : "";
            if (c.kind == Kind::kEdit) *notify = EN_CHANGE;
            return TRUE;
        case WM_GETTEXT: return CopyText(c.text, wparam, lparam);
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(c.text.size());
        default: break;
    }
    if (c.kind == Kind::kCheck || c.kind == Kind::kAutoCheck || c.kind == Kind::kRadio || c.kind == Kind::kAutoRadio ||
        c.kind == Kind::kPush) {
        if (message == BM_GETCHECK) return c.check;
        // Stores the state as given and leaves the rest of a radio group alone; clearing the
        // others is part of Click.
        if (message == BM_SETCHECK) {
            c.check = static_cast<UINT>(wparam);
            return 0;
        }
    }
    if (!list && !combo) return 0;
    // The list and combo messages have the same meanings at different numbers.
    struct Pair {
        UINT lb, cb;
    };
    static const Pair kPairs[] = {{LB_ADDSTRING, CB_ADDSTRING},       {LB_INSERTSTRING, CB_INSERTSTRING},
                                  {LB_DELETESTRING, CB_DELETESTRING}, {LB_RESETCONTENT, CB_RESETCONTENT},
                                  {LB_SETCURSEL, CB_SETCURSEL},       {LB_GETCURSEL, CB_GETCURSEL},
                                  {LB_GETTEXT, CB_GETLBTEXT},         {LB_GETTEXTLEN, CB_GETLBTEXTLEN},
                                  {LB_GETCOUNT, CB_GETCOUNT},         {LB_SELECTSTRING, CB_SELECTSTRING},
                                  {LB_FINDSTRING, CB_FINDSTRING},     {LB_GETITEMDATA, CB_GETITEMDATA},
                                  {LB_SETITEMDATA, CB_SETITEMDATA},   {LB_FINDSTRINGEXACT, CB_FINDSTRINGEXACT}};
    // Holds the list box number of the message, so CB_GETCOUNT sent to a combo box becomes
    // LB_GETCOUNT. It stays 0 for a message outside the table, or for one meant for the other kind
    // of box, and the switch then answers 0.
    UINT m = 0;
    for (const Pair& p : kPairs) {
        if ((list && message == p.lb) || (combo && message == p.cb)) m = p.lb;
    }
    switch (m) {
        case LB_ADDSTRING: return InsertEntry(c, -1, text_arg ? text_arg : "", IsSorted(c));
        // A given position wins over the sort style, so this can put an entry out of order in a
        // sorted box.
        case LB_INSERTSTRING: return InsertEntry(c, entry_index(wparam), text_arg ? text_arg : "", false);
        case LB_DELETESTRING: {
            int i = entry_index(wparam);
            if (!valid(i)) return err;
            c.entries.erase(c.entries.begin() + i);
            // Deleting the selected entry leaves none selected. Deleting one before it moves the
            // index down: with 3 selected, deleting 1 gives 2.
            if (c.selection == i) {
                c.selection = -1;
            } else if (c.selection > i) {
                --c.selection;
            }
            return static_cast<LRESULT>(c.entries.size());
        }
        case LB_RESETCONTENT:
            c.entries.clear();
            c.selection = -1;
            // A drop-down list's text comes from its selected entry, so it goes when the entries
            // do.
            if (IsDropDownList(c)) c.text.clear();
            return list ? LB_OKAY : CB_OKAY;
        case LB_SETCURSEL: {
            int i = entry_index(wparam);
            // The answer is the error value even when -1 was sent to clear the selection on
            // purpose. A list box keeps its selection when the index is otherwise out of range.
            if (!valid(i)) {
                // -1 clears; a combo box also clears on an index out of range.
                if (i == -1 || combo) Select(c, -1);
                return err;
            }
            Select(c, i);
            return i;
        }
        case LB_GETCURSEL: return c.selection;
        case LB_GETTEXT: {
            int i = entry_index(wparam);
            if (!valid(i) || !lparam) return err;
            const std::string& t = c.entries[static_cast<size_t>(i)].text;
            // The message carries no buffer size, so the sender must have room for the length
            // LB_GETTEXTLEN answers and one more byte for the terminator, which is copied too.
            std::memcpy(reinterpret_cast<char*>(lparam), t.c_str(), t.size() + 1);
            return static_cast<LRESULT>(t.size());
        }
        case LB_GETTEXTLEN: {
            int i = entry_index(wparam);
            return valid(i) ? static_cast<LRESULT>(c.entries[static_cast<size_t>(i)].text.size()) : err;
        }
        case LB_GETCOUNT: return static_cast<LRESULT>(c.entries.size());
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
        case LB_SELECTSTRING: {
            // The WPARAM names the entry to search after, not the first one to look at. Only the
            // exact form needs the whole text; the other two accept a beginning.
            int i = FindEntry(c, entry_index(wparam), text_arg ? text_arg : "", m == LB_FINDSTRINGEXACT);
            if (i >= 0 && m == LB_SELECTSTRING) Select(c, i);
            return i;
        }
        case LB_GETITEMDATA: {
            int i = entry_index(wparam);
            // An entry whose data is -1 reads the same as a bad index.
            return valid(i) ? c.entries[static_cast<size_t>(i)].data : err;
        }
        case LB_SETITEMDATA: {
            int i = entry_index(wparam);
            if (!valid(i)) return err;
            c.entries[static_cast<size_t>(i)].data = lparam;
            return 0;
        }
        default: return 0;
    }
}

}  // namespace

// Class names match in any case, and a null or unknown one gives kOther.
Kind KindOf(const char* class_name, DWORD style) {
    std::string name = class_name ? class_name : "";
    if (EqualNoCase(name, "EDIT")) return Kind::kEdit;
    if (EqualNoCase(name, "STATIC")) return Kind::kStatic;
    if (EqualNoCase(name, "LISTBOX")) return Kind::kList;
    if (EqualNoCase(name, "COMBOBOX")) return Kind::kCombo;
    if (!EqualNoCase(name, "BUTTON")) return Kind::kOther;
    // The low four bits of a button's style are a number for its type, not separate flags, so they
    // are compared as a whole.
    switch (style & 0xF) {
        case BS_CHECKBOX:
        case 0x5: return Kind::kCheck;  // BS_3STATE
        case BS_AUTOCHECKBOX:
        case 0x6: return Kind::kAutoCheck;  // BS_AUTO3STATE
        case BS_RADIOBUTTON: return Kind::kRadio;
        case BS_AUTORADIOBUTTON: return Kind::kAutoRadio;
        case BS_GROUPBOX: return Kind::kGroupBox;
        default: return Kind::kPush;
    }
}

bool IsCombo(const Control& c) { return c.kind == Kind::kCombo; }
// The low two bits number the combo box type. CBS_DROPDOWNLIST has both set, so testing for a
// shared bit would also match the other types.
bool IsDropDownList(const Control& c) { return IsCombo(c) && (c.style & 0x3) == CBS_DROPDOWNLIST; }

int FindEntry(const Control& c, int after, const std::string& text, bool exact) {
    int n = static_cast<int>(c.entries.size());
    if (n == 0) return -1;
    // With four entries and after at 2 the order is 3, 0, 1, 2, so the entry named by after is
    // tried last. With after at 3 the start is 4, which the remainder below turns into 0.
    int start = after < 0 || after >= n ? 0 : after + 1;
    for (int k = 0; k < n; ++k) {
        int i = (start + k) % n;
        const std::string& e = c.entries[static_cast<size_t>(i)].text;
        // The length test keeps an entry shorter than the text from matching. An empty text
        // without exact matches the first entry tried.
        if (exact ? EqualNoCase(e, text) : e.size() >= text.size() && EqualNoCase(e.substr(0, text.size()), text)) {
            return i;
        }
    }
    return -1;
}

// The caller must have checked the index: it is either -1 or that of an existing entry. No
// notification is sent; that is left to the caller.
void Select(Control& c, int index) {
    c.selection = index;
    if (IsCombo(c)) c.text = index >= 0 ? c.entries[static_cast<size_t>(index)].text : std::string();
}

// The size counts the terminator: Hello into a buffer of 4 gives Hel and the answer 3. A size of 0
// must return early, as taking 1 from it would wrap round to a huge length.
LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer) {
    char* out = reinterpret_cast<char*>(buffer);
    if (!out || size == 0) return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT SendToControl(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND dialog = nullptr;
    int id = 0;
    // Means no notification. Zero would not do, because it is itself a code, BN_CLICKED.
    WORD notify = 0xFFFF;
    LRESULT result = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Dialog* d = nullptr;
        Control* c = nullptr;
        if (!ControlOf(control, &d, &c)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A click calls the dialog's procedure, so only the dialog and id are noted here and the
        // click is made after the lock is released. It goes through the same checks, log and focus
        // change as a user's click.
        if (message == BM_CLICK) {
            dialog = d->handle;
            id = c->id;
        } else {
            result = ControlMessage(*c, message, wparam, lparam, &notify);
            dialog = d->handle;
            id = c->id;
        }
    }
    if (message == BM_CLICK) {
        win32::ClickDlgItem(dialog, id);  // a refused click is logged; BM_CLICK answers nothing
        return 0;
    }
    if (notify != 0xFFFF) Notify(dialog, id, notify, control);
    return result;
}

}  // namespace dialog_table
