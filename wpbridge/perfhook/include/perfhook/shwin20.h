#pragma once
// The calls of WordPerfect's shared-code library SHWIN20 as the add-in makes
// them. WordPerfect strings are arrays of 16-bit WordPerfect characters (the
// character set in the high byte, 0 for ASCII) ended by a 0.
#include "win32/windows.h"

namespace perfhook {

typedef WORD WPCHAR;

inline constexpr WORD WPID_NONE = 0xD408;       // a dynamic token that is not there
inline constexpr WORD WPMENU_SEND = 0xA601;     // the menu the commands join
inline constexpr WORD WPMENU_MISSING = 0xFFFF;  // no such menu item or position
inline constexpr WORD WPMENUKIND_SEPARATOR = 0x0C00;
inline constexpr WORD WPMENUKIND_COMMAND = 0x0400;

extern "C" {
// Text to a WordPerfect string of at most size characters with its 0; the length.
typedef WORD (*W6AZTOWZ_PROC)(LPCSTR text, WPCHAR* string, WORD size);
// A WordPerfect string to text of at most size bytes with its 0; the length.
typedef WORD (*W6WZTOAZ_PROC)(const WPCHAR* string, LPSTR text, WORD size);
// The id of the dynamic token of that name, WPID_NONE when there is none.
typedef WORD (*WPIDDYNATHETALISTGETTEMPID_PROC)(ATOM owner, const WPCHAR* name);
typedef DWORD (*WPIDDYNATHETAGETMODIFICATIONDATE_PROC)(ATOM owner, WORD id);
// A token definition; 0 when it cannot be made.
typedef DWORD (*WPIDTHETACREATE_PROC)(const WPCHAR* name, WORD, const WPCHAR* menuText, const WPCHAR* secondText,
                                      const WPCHAR* helpText, WORD, WORD, DWORD, WORD, WORD, WORD, WORD);
typedef BOOL (*WPIDDYNATHETAADD_PROC)(ATOM owner, DWORD definition);
typedef void (*WPIDTHETADESTROY_PROC)(DWORD definition);
typedef WORD (*WPIDMENUITEMGETID_PROC)(DWORD menuBar, WORD menu, WORD, WORD, WORD item);
typedef WORD (*WPIDMENUITEMGETPOSITION_PROC)(DWORD menuBar, WORD menu, WORD, WORD, WORD token);
typedef BOOL (*WPIDMENUITEMINSERT_PROC)(DWORD menuBar, WORD menu, WORD position, WORD kind, WORD token);
}

}  // namespace perfhook
