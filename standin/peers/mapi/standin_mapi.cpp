// A Simple MAPI library loaded as MAPI32.DLL is. Every call is a line of the
// session's "mapi/log"; the session's "mapi/script" sets results with lines
// "logon <n>" and "send <n>" (0 when absent).
#include <cstdio>
#include <fstream>
#include <string>

#include "faxdesk/simple_mapi.h"
#include "win32/session.h"

namespace {

void Log(const std::string& line) { std::ofstream(win32::SessionPath("mapi/log"), std::ios::app) << line << "\n"; }

ULONG Scripted(const std::string& call) {
    std::ifstream in(win32::SessionPath("mapi/script"));
    std::string word;
    ULONG value = 0, result = 0;
    while (in >> word >> value)
        if (word == call) result = value;
    return result;
}

std::string Text(const char* text) { return text ? std::string("\"") + text + "\"" : "null"; }

}  // namespace

#define MAPI_EXPORT extern "C" __attribute__((visibility("default")))

MAPI_EXPORT ULONG MAPILogon(ULONG ui, LPSTR profile, LPSTR password, FLAGS flags, ULONG, LPLHANDLE session) {
    Log("logon ui=" + std::to_string(ui) + " profile=" + Text(profile) + " password=" + Text(password) +
        " flags=" + std::to_string(flags));
    const ULONG result = Scripted("logon");
    if (result == 0 && session) *session = 0x5E55;
    return result;
}

MAPI_EXPORT ULONG MAPILogoff(LHANDLE session, ULONG, FLAGS, ULONG) {
    Log("logoff session=" + std::to_string(session));
    return 0;
}

MAPI_EXPORT ULONG MAPISendMail(LHANDLE session, ULONG ui, lpMapiMessage m, FLAGS flags, ULONG) {
    Log("send session=" + std::to_string(session) + " ui=" + std::to_string(ui) + " flags=" + std::to_string(flags) +
        " subject=" + Text(m->lpszSubject) + " note=" + Text(m->lpszNoteText) + " from=" +
        (m->lpOriginator ? std::to_string(m->lpOriginator->ulRecipClass) + Text(m->lpOriginator->lpszName)
                         : std::string("null")));
    for (ULONG i = 0; i < m->nRecipCount; ++i)
        Log("to class=" + std::to_string(m->lpRecips[i].ulRecipClass) + " name=" + Text(m->lpRecips[i].lpszName) +
            " address=" + Text(m->lpRecips[i].lpszAddress));
    for (ULONG i = 0; i < m->nFileCount; ++i)
        Log("file position=" + std::to_string(static_cast<LONG>(m->lpFiles[i].nPosition)) +
            " path=" + Text(m->lpFiles[i].lpszPathName) + " name=" + Text(m->lpFiles[i].lpszFileName));
    return Scripted("send");
}

// The calls a fax never makes are only there to be bound.
#define MAPI_UNUSED(name) \
    MAPI_EXPORT ULONG name() { return MAPI_E_FAILURE; }
MAPI_UNUSED(MAPISendDocuments)
MAPI_UNUSED(MAPIFindNext)
MAPI_UNUSED(MAPIReadMail)
MAPI_UNUSED(MAPISaveMail)
MAPI_UNUSED(MAPIDeleteMail)
MAPI_UNUSED(MAPIFreeBuffer)
MAPI_UNUSED(MAPIAddress)
MAPI_UNUSED(MAPIDetails)
#ifndef STANDIN_MAPI_PARTIAL
MAPI_UNUSED(MAPIResolveName)
#endif
