#pragma once
// The host's export filter's options dialog, which the host answers for the
// user's --charset: its character-set list holds UTF-8 (0, the default) and
// Windows-1252 (1).
enum : int {
    CSVEXPORT_DIALOG = 130,
    CSVEXPORT_CHARSET_COMBO = 1003,
};
