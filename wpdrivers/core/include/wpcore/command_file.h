#pragma once
// The names and encodings the driver and the macro side share: hex ids, the
// command file's name from the driver window's title, and the clipboard text
// files the bridge leaves in the temp folder.
#include <string>

#include "wpkit/driver.h"

namespace wpcore {

// '0'-'9', 'A'-'F', 'a'-'f' to their values; anything else is 0.
int HexDigitValue(char digit);
// Each character up to the first zero as two upper-case hex digits.
std::string EncodeHex(const char* text);
// Pairs of digits to bytes, at most 12, zero-terminated in id.
void DecodeHex(const std::string& hex, char id[WPD_ID_SIZE]);

// The sum of the title's characters taken as signed bytes, in lower-case hex.
std::string TitleChecksum(const std::string& title);
// folder (no trailing backslash) + "\" + checksum + extension (".ini", ".mrg").
std::string CommandFilePath(const std::string& folder, const std::string& title, const char* extension);

// Whether path names a clipboard text file of this driver: the temp folder, a
// backslash, the title checksum, a dot and decimal digits. Letters compare
// without regard to case, as Windows paths do.
bool IsClipboardFile(const std::string& path, const std::string& folder, const std::string& title);

}  // namespace wpcore
