#pragma once
// What the stand-in Word and the tests that drive it share: the automation
// class it serves, the session files it reads its script from and writes its
// log to, and the forms of both.
//
// Log lines (one per event, appended as it happens, so a Word that dies
// leaves everything up to its death):
//   start <pid> <show command> [<argument>...]      Word has started
//   ready <pid>                                      its automation object is served
//   object <n>                                       a word.basic object was made
//   call <object> <dispid> <type>:<value>...         a WordBasic call as it came
//   answer <object> <dispid> ok|<description>        how the call ended
//   profile <object> "<value>"                       a macro read a profile value
//   bridge <object> <export> <result> "<buffer>"...  a macro called a library
//   settingchange "<section>"                        WM_WININICHANGE reached Word
//   die <object> <dispid>                            Word ends in the middle of a call
// A value's type is BSTR, I2, I4, R8, BOOL, EMPTY or VT<number>; texts are
// quoted with \" \\ and \xNN for bytes outside 32 to 126.
#include <string>
#include <vector>

#include "ole/dispatch.h"

namespace standin_word {

inline constexpr CLSID kWordBasicClass = {0x5B1C7E20, 0x6A3D, 0x11D0, {0xA4, 0xF1, 0x00, 0x40, 0xC7, 0xD2, 0xE9, 0x01}};
inline constexpr const char* kWordBasicProgId = "Word.Basic";
inline constexpr const char* kMainWindowClass = "OpusApp";

// Native paths inside the session: the script Word reads and the log it writes.
std::string ScriptPath();
std::string LogPath();

// A text in the log's quoted form, and words split back (quotes removed);
// *quoted, when asked for, says of each word whether any of it was quoted.
std::string Quote(const std::string& text);
std::vector<std::string> SplitWords(const std::string& line, std::vector<bool>* quoted = nullptr);

struct LogLine {
    std::string kind;
    std::vector<std::string> words;  // after the kind, unquoted
};
std::vector<LogLine> ReadLog();
void AppendLog(const std::string& line);

// The WordBasic calls of the log.
struct Call {
    int object = 0;
    DISPID dispid = 0;
    std::vector<std::string> args;  // "<type>:<value>", unquoted
};
std::vector<Call> ReadCalls();

}  // namespace standin_word
