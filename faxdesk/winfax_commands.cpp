/*
 * Builds WinFax's recipient and attach commands, keeping quotes and control characters out of
 * their quoted arguments.
 */
#include "faxdesk/winfax_commands.h"

namespace {

// Without the cast, bytes from 0x80 up would count as control characters where char is signed.
bool IsUnsafe(char ch) { return ch == '"' || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; }

}  // namespace

CString WinFaxCleanText(const CString& text) {
    CString clean;
    for (char ch : text.view())
        if (!IsUnsafe(ch)) clean += ch;
    return clean;
}

BOOL WinFaxRecipientCommand(const CFaxRecipient& recipient, const CFaxDiallingRules* rules, CString& command) {
    CString number = recipient.GetDisplayNumber();
    if (rules) (void)rules->TranslateNumber(number);  // a number it cannot read is dialled as it is
    number = WinFaxCleanText(number);
    // Measured after cleaning, so dropped characters don't count; on FALSE command is unchanged.
    if (number.GetLength() > kWinFaxNumberLimit) return FALSE;
    command = "recipient(\"" + number + "\",,,\"" + WinFaxCleanText(recipient.GetName()).Left(kWinFaxNameLimit) + "\")";
    return TRUE;
}

BOOL WinFaxAttachCommand(const char* path, CString& command) {
    const CString text(path);
    // Refused rather than cleaned: a path missing a character would name another file.
    for (char ch : text.view())
        if (IsUnsafe(ch)) return FALSE;
    command = "attach(\"" + text + "\")";
    return TRUE;
}
