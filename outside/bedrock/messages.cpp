// The message boxes, the memory block and the international settings.
#include <cstring>

#include "outside/bedrock/bedrock.h"
#include "win32/profile.h"
#include "win32/user.h"

// Shows information and yes/no boxes, appends bytes to a memory block, and formats dates, times
// and the list separator. Dates and times have a fixed month-first, 12-hour form, while the
// separator is read from the profile on each call.
CBedrockIntl g_bedrockIntl;

void BedrockShowMessage(const char* text) {
    (void)MessageBox(nullptr, text ? text : "", nullptr, MB_OK | MB_ICONINFORMATION);
}

BOOL BedrockAskYesNo(const char* text) {
    return MessageBox(nullptr, text ? text : "", nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES ? TRUE : FALSE;
}

void CBedrockMemBlock::Append(const void* data, UINT length) {
    // A null source is ignored whatever length comes with it.
    if (!data || length == 0) return;
    const auto* bytes = static_cast<const BYTE*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + length);
}

CString CBedrockIntl::FormatDate(int year, int month, int day) const {
    CString text;
    text.Format("%d/%d/%d", month, day, year);
    return text;
}

CString CBedrockIntl::FormatTime(int hour, int minute) const {
    CString text;
    // Hours 0 and 12 both show as 12: hour 0, minute 5 gives "12:05 AM", and hour 13 gives 1 with
    // "PM".
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    text.Format("%d:%02d %s", h12, minute, hour % 24 < 12 ? "AM" : "PM");
    return text;
}

CString CBedrockIntl::GetListSeparator() const {
    char separator[8] = {};
    (void)GetProfileString("intl", "sList", ",", separator, sizeof separator);
    // An empty setting would run the items together.
    CString text(separator[0] ? separator : ",");
    text += ' ';
    return text;
}
