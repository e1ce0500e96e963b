#pragma once
// The commands poked to WinFax's fax manager. Names, numbers and paths come
// from contacts that other users send, so nothing in them may close the
// command's quotes and append commands of its own.
#include "faxdesk/dialling.h"
#include "faxdesk/recipient.h"

inline constexpr int kWinFaxNumberLimit = 46;  // longest number WinFax takes
inline constexpr int kWinFaxNameLimit = 31;    // characters of the name sent

// The text without quotes and control characters.
CString WinFaxCleanText(const CString& text);
// recipient("number",,,"name"): the display number, rewritten by the rules
// when given (WinFax before 7), and at most 31 characters of the name. FALSE
// for a number longer than 46 characters.
BOOL WinFaxRecipientCommand(const CFaxRecipient& recipient, const CFaxDiallingRules* rules, CString& command);
// attach("path"); FALSE for a path holding a quote or a control character,
// which no file of ours has and which would break out of the command.
BOOL WinFaxAttachCommand(const char* path, CString& command);
