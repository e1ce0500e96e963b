#pragma once
// The host's callback object as strata sees it: the driver's calls go on to
// the stand-in host's scripted callback (which logs them, answers questions and
// echoes what it shows), strata's own operations are answered here the way
// the host application answers them from the command line.
#include <string>
#include <vector>

#include "host_progress.h"
#include "standin/standin_host.h"
#include "strata/dal_callback.h"

namespace host {

class HostCallback : public CDalCallback {
public:
    // yes answers the questions yes; verbose shows every call on standard
    // error as it comes; otherwise only messages and questions are shown.
    HostCallback(bool yes, bool verbose);
    ~HostCallback() override { FlushHeld(); }

    // Long work draws its progress bar at once (on a terminal).
    void SetLongWork(bool longWork) { bar_.SetEager(longWork); }
    // The name the first user's own contact record is given.
    void SetOwnName(const std::string& name) { ownName_ = name; }
    // Why the last log-in was refused (1 unknown name, 2 wrong password, 3
    // may not log in here); 0 when none was.
    int LoginRefusal() const { return loginRefusal_; }
    // Whether an opened database with no users asked for its administrator
    // and was not given one.
    bool AdministratorDeclined() const { return administratorDeclined_; }
    int CountMessages() const { return static_cast<int>(standin_.Messages().size()); }
    // The last message shown is held back, so that a failure prints once, as
    // that message with its status; the rest reach the terminal as they come.
    std::string TakeHeld();
    void FlushHeld();
    const standin::StandinHost& Log() const { return standin_; }

    int StartProgress(int low, int high, const char* text, int value, int flag, int reserved) override;
    int StepProgress(int position, const char* text) override;
    int EndProgress() override;
    int ReportLocked(int lockKind, const char* holder) override;
    void ShowBroadcast(const char* text, int value, int firstTime) override;
    int ShowMessage(const char* text, int style) override;

    // There is no dialogue on the command line: the name and password given
    // are tried once, and a refusal ends the log-in.
    int BeginLogIn() override { return 0; }
    int PromptLogIn(CString& name, CString& password, int reason) override;
    int EndLogIn() override { return 0; }
    // A new user's own record gets the user's name.
    int EditUserRecord(CContactRecord& record, BOOL ask) override;

private:
    standin::StandinHost standin_;
    bool verbose_;
    ProgressBar bar_;
    std::string ownName_;
    int loginRefusal_ = 0;
    bool administratorDeclined_ = false;
    std::string held_;
};

}  // namespace host
