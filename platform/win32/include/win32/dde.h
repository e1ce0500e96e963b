#pragma once
// DDE: the window messages of the DDE protocol and the DDE management calls
// built on them, between the windows of any processes of the session. Item,
// application and topic names are the session's global atoms; memory blocks
// that the messages carry are copied to the receiving process (a block handed
// back to the process it came from is that process's own block again).
#include "win32/user.h"
#include "win32/windows.h"

// ---- the protocol's messages ----
inline constexpr UINT WM_DDE_FIRST = 0x03E0;
inline constexpr UINT WM_DDE_INITIATE = 0x03E0;
inline constexpr UINT WM_DDE_TERMINATE = 0x03E1;
inline constexpr UINT WM_DDE_ADVISE = 0x03E2;
inline constexpr UINT WM_DDE_UNADVISE = 0x03E3;
inline constexpr UINT WM_DDE_ACK = 0x03E4;
inline constexpr UINT WM_DDE_DATA = 0x03E5;
inline constexpr UINT WM_DDE_REQUEST = 0x03E6;
inline constexpr UINT WM_DDE_POKE = 0x03E7;
inline constexpr UINT WM_DDE_EXECUTE = 0x03E8;
inline constexpr UINT WM_DDE_LAST = 0x03E8;
inline constexpr UINT GMEM_DDESHARE = 0x2000;

// The status word of WM_DDE_ACK and the flags of the DDEML callbacks.
inline constexpr UINT DDE_FACK = 0x8000;
inline constexpr UINT DDE_FBUSY = 0x4000;
inline constexpr UINT DDE_FNOTPROCESSED = 0x0000;
inline constexpr UINT DDE_FAPPSTATUS = 0x00FF;

struct DDEDATA {
    unsigned short unused : 12, fResponse : 1, fRelease : 1, reserved : 1, fAckReq : 1;
    short cfFormat;
    BYTE Value[1];
};
struct DDEPOKE {
    unsigned short unused : 13, fRelease : 1, fReserved : 2;
    short cfFormat;
    BYTE Value[1];
};
inline constexpr size_t kDdeDataHeader = 4;  // bytes before Value in both

// WM_DDE_ACK (posted), WM_DDE_ADVISE, WM_DDE_DATA and WM_DDE_POKE carry their
// two halves in a pair block that the receiver frees (FreeDDElParam); the
// others carry two 16-bit halves in lParam itself.
LPARAM PackDDElParam(UINT message, UINT_PTR low, UINT_PTR high);
BOOL UnpackDDElParam(UINT message, LPARAM lparam, UINT_PTR* low, UINT_PTR* high);
BOOL FreeDDElParam(UINT message, LPARAM lparam);
// The pair of `lparam` (a message of `message_in`) reused for `message_out`.
LPARAM ReuseDDElParam(LPARAM lparam, UINT message_in, UINT message_out, UINT_PTR low, UINT_PTR high);

// ---- the DDE management library ----
typedef BYTE* LPBYTE;
struct HCONV__;
typedef HCONV__* HCONV;
struct HSZ__;
typedef HSZ__* HSZ;
struct HDDEDATA__;
typedef HDDEDATA__* HDDEDATA;
typedef HDDEDATA (*PFNCALLBACK)(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                ULONG_PTR data1, ULONG_PTR data2);

struct SECURITY_QUALITY_OF_SERVICE {
    DWORD Length;
    DWORD ImpersonationLevel;
    BYTE ContextTrackingMode;
    BYTE EffectiveOnly;
};
struct CONVCONTEXT {
    UINT cb;
    UINT wFlags;
    UINT wCountryID;
    int iCodePage;
    DWORD dwLangID;
    DWORD dwSecurity;
    SECURITY_QUALITY_OF_SERVICE qos;
};
typedef CONVCONTEXT* PCONVCONTEXT;

inline constexpr DWORD APPCLASS_STANDARD = 0x00000000;
inline constexpr DWORD APPCMD_CLIENTONLY = 0x00000010;
inline constexpr int CP_WINANSI = 1004;
inline constexpr UINT DNS_REGISTER = 0x0001;
inline constexpr UINT DNS_UNREGISTER = 0x0002;
inline constexpr UINT XTYPF_NOBLOCK = 0x0002;
inline constexpr UINT XCLASS_BOOL = 0x1000;
inline constexpr UINT XCLASS_DATA = 0x2000;
inline constexpr UINT XCLASS_FLAGS = 0x4000;
inline constexpr UINT XCLASS_NOTIFICATION = 0x8000;
inline constexpr UINT XTYP_CONNECT = 0x0060 | XCLASS_BOOL | XTYPF_NOBLOCK;
inline constexpr UINT XTYP_CONNECT_CONFIRM = 0x0070 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
inline constexpr UINT XTYP_DISCONNECT = 0x00C0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
inline constexpr UINT XTYP_EXECUTE = 0x0050 | XCLASS_FLAGS;
inline constexpr UINT XTYP_POKE = 0x0090 | XCLASS_FLAGS;
inline constexpr UINT XTYP_REQUEST = 0x00B0 | XCLASS_DATA;
inline constexpr UINT DMLERR_NO_ERROR = 0;
inline constexpr UINT DMLERR_BUSY = 0x4001;
inline constexpr UINT DMLERR_DATAACKTIMEOUT = 0x4002;
inline constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4003;
inline constexpr UINT DMLERR_EXECACKTIMEOUT = 0x4005;
inline constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
inline constexpr UINT DMLERR_NOTPROCESSED = 0x4009;
inline constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x400A;
inline constexpr UINT DMLERR_POKEACKTIMEOUT = 0x400B;
inline constexpr UINT DMLERR_POSTMSG_FAILED = 0x400C;
inline constexpr UINT DMLERR_SERVER_DIED = 0x400E;
inline constexpr DWORD TIMEOUT_ASYNC = 0xFFFFFFFF;

// An instance lives on the thread that made it; its conversations' windows
// are that thread's, so the thread must look for messages (a server in its
// message loop; a client's transactions pump by themselves while they wait).
// afCmd: APPCMD_CLIENTONLY, else the instance may serve (DdeNameService).
UINT DdeInitialize(LPDWORD instance, PFNCALLBACK callback, DWORD flags, DWORD reserved);
// Ends the instance's conversations; TRUE.
BOOL DdeUninitialize(DWORD instance);
UINT DdeGetLastError(DWORD instance);
// String handles are global atoms: equal texts without regard to case give
// equal handles. Code page CP_WINANSI only.
HSZ DdeCreateStringHandle(DWORD instance, LPCSTR text, int code_page);
BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz);
DWORD DdeQueryString(DWORD instance, HSZ hsz, LPSTR buffer, DWORD size, int code_page);
int DdeCmpStringHandles(HSZ a, HSZ b);
// A server answers connections for its registered services (XTYP_CONNECT).
HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ reserved, UINT command);
// The first server that accepts the service (null: any) and topic; null with
// DMLERR_NO_CONV_ESTABLISHED when none does. The context is not carried: the
// server's XTYP_CONNECT gets 0 as data1.
HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, PCONVCONTEXT context);
BOOL DdeDisconnect(HCONV conversation);
// XTYP_EXECUTE (data: the command), XTYP_POKE (item, format, data) and
// XTYP_REQUEST (item, format) with a time-out in milliseconds, waiting
// synchronously. Execute and poke answer non-null for a positive
// acknowledgement, request the data (the caller frees it); a refusal answers
// null with DMLERR_NOTPROCESSED (DMLERR_BUSY when the server said busy), no
// answer in time the transaction's time-out error. *result gets the status
// word of the acknowledgement. data_length (DWORD)-1: data is an HDDEDATA.
HDDEDATA DdeClientTransaction(LPBYTE data, DWORD data_length, HCONV conversation, HSZ item, UINT format, UINT type,
                              DWORD timeout, LPDWORD result);
HDDEDATA DdeCreateDataHandle(DWORD instance, LPBYTE source, DWORD length, DWORD offset, HSZ item, UINT format,
                             UINT flags);
// The data's length when destination is null, else the bytes copied.
DWORD DdeGetData(HDDEDATA data, LPBYTE destination, DWORD size, DWORD offset);
LPBYTE DdeAccessData(HDDEDATA data, LPDWORD size);
BOOL DdeUnaccessData(HDDEDATA data);
BOOL DdeFreeDataHandle(HDDEDATA data);

inline UINT DdeInitializeA(LPDWORD i, PFNCALLBACK c, DWORD f, DWORD r) { return DdeInitialize(i, c, f, r); }
inline HSZ DdeCreateStringHandleA(DWORD i, LPCSTR t, int cp) { return DdeCreateStringHandle(i, t, cp); }
inline DWORD DdeQueryStringA(DWORD i, HSZ h, LPSTR b, DWORD n, int cp) { return DdeQueryString(i, h, b, n, cp); }
