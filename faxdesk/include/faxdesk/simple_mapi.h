/*
 * Lays out the data that passes between the program and the library. A logon yields the session
 * handle that the send and the logoff take, and one MapiMessage points to the originator, the
 * recipients and the files. Field order and widths must match the library's, since both sides read
 * the same memory.
 */
#pragma once
// The records and entry points of the published Simple MAPI interface, as
// MAPI32.DLL exports them.
#include "win32/win32.h"

typedef ULONG LHANDLE, *LPLHANDLE;
typedef ULONG FLAGS;

struct MapiRecipDesc {
    ULONG ulReserved;
    ULONG ulRecipClass;
    LPSTR lpszName;
    LPSTR lpszAddress;
    ULONG ulEIDSize;
    LPVOID lpEntryID;
};
typedef MapiRecipDesc* lpMapiRecipDesc;

struct MapiFileDesc {
    ULONG ulReserved;
    ULONG flFlags;
    // All bits set, logged as -1 by the test library, means no particular place in the note text.
    ULONG nPosition;
    LPSTR lpszPathName;
    LPSTR lpszFileName;
    LPVOID lpFileType;
};
typedef MapiFileDesc* lpMapiFileDesc;

struct MapiMessage {
    ULONG ulReserved;
    LPSTR lpszSubject;
    LPSTR lpszNoteText;
    LPSTR lpszMessageType;
    LPSTR lpszDateReceived;
    LPSTR lpszConversationID;
    FLAGS flFlags;
    lpMapiRecipDesc lpOriginator;
    ULONG nRecipCount;
    // Points to nRecipCount records side by side, not to an array of pointers; lpFiles works
    // likewise with nFileCount.
    lpMapiRecipDesc lpRecips;
    ULONG nFileCount;
    lpMapiFileDesc lpFiles;
};
typedef MapiMessage* lpMapiMessage;

inline constexpr ULONG MAPI_ORIG = 0;
inline constexpr ULONG MAPI_TO = 1;
inline constexpr FLAGS MAPI_LOGON_UI = 0x00000001;
inline constexpr FLAGS MAPI_DIALOG = 0x00000008;
inline constexpr ULONG SUCCESS_SUCCESS = 0;
inline constexpr ULONG MAPI_E_FAILURE = 2;

typedef ULONG (*LPMAPILOGON)(ULONG ui, LPSTR profile, LPSTR password, FLAGS flags, ULONG reserved, LPLHANDLE session);
typedef ULONG (*LPMAPILOGOFF)(LHANDLE session, ULONG ui, FLAGS flags, ULONG reserved);
typedef ULONG (*LPMAPISENDMAIL)(LHANDLE session, ULONG ui, lpMapiMessage message, FLAGS flags, ULONG reserved);
