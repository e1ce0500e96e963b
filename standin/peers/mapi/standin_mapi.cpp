// A Simple MAPI library loaded as MAPI32.DLL is. Every call is a line of the
// session's "mapi/log"; the session's "mapi/script" sets results with lines
// "logon <n>" and "send <n>" (0 when absent).
#include <unistd.h>

#include <cstdio>
#include <ctime>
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

std::string Plain(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// What a sent message would carry, in the session's outbox for the user to
// read: one text file a message, each attachment copied beside it. Written
// under a temporary name and renamed, so a reader never sees half of one.
void PutInOutbox(const MapiMessage& m) {
    static int count = 0;
    const std::string base = win32::SessionPath("outbox/mapi-" + std::to_string(getpid()) + "-" +
                                                std::to_string(time(nullptr)) + "-" + std::to_string(++count));
    if (base.empty()) return;
    std::string text = "via Microsoft Fax\nsubject " + Plain(m.lpszSubject) + "\ncover " + Plain(m.lpszNoteText) + "\n";
    for (ULONG i = 0; i < m.nRecipCount; ++i) {
        std::string address = Plain(m.lpRecips[i].lpszAddress);
        if (address.rfind("FAX:", 0) == 0) address.erase(0, 4);
        text += "to " + Plain(m.lpRecips[i].lpszName) + "\nnumber " + address + "\n";
    }
    for (ULONG i = 0; i < m.nFileCount; ++i) {
        const std::string path = Plain(m.lpFiles[i].lpszPathName);
        text += "attachment " + path + "\n";
        const std::string native = win32::NativeFileName(path.c_str());
        const size_t slash = native.find_last_of('/');
        std::ifstream in(native, std::ios::binary);
        if (native.empty() || !in) continue;
        std::ofstream(base + "-attachment-" + native.substr(slash + 1), std::ios::binary) << in.rdbuf();
    }
    { std::ofstream(base + ".part", std::ios::binary) << text; }
    std::rename((base + ".part").c_str(), (base + ".txt").c_str());
}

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
    const ULONG result = Scripted("send");
    if (result == 0) PutInOutbox(*m);
    return result;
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
