#pragma once
// The stand-in host's callback object: plays the host application's part for
// tests of the driver and the data access layer. Every call is logged; progress,
// questions and lock reports are answered from a script.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "outside/vault/vault_host.h"

namespace standin {

// One call that reached the host, with its arguments as given.
struct HostCall {
    std::string operation;     // "StartProgress", "ShowMessage", ...
    std::string text;          // the text argument, empty when none
    std::vector<int> numbers;  // the number arguments, in order
    int answer = 0;            // what the host answered (0 for void operations)
};

// A message shown through ShowMessage.
struct HostMessage {
    std::string text;
    int style = 0;
    int answer = 0;
};

class StandinHost : public CVaultHost {
public:
    StandinHost() = default;

    // --- script -----------------------------------------------------------
    // StepProgress answers "go on" for the first `steps` steps and cancels
    // from then on; -1 (the default) never cancels.
    void CancelAfterSteps(int steps) { cancel_after_steps_ = steps; }
    // StartProgress cancels at once when set.
    void CancelAtStart(bool cancel) { cancel_at_start_ = cancel; }
    // Answers for the questions (style VAULT_MESSAGE_YES_NO), taken in order;
    // when none is left the default answer is given (no unless changed).
    void QueueAnswers(std::initializer_list<bool> yes);
    void SetDefaultAnswer(bool yes) { default_yes_ = yes; }
    // ReportLocked asks for a retry `retries` times, then gives up.
    void RetryLocks(int retries) { lock_retries_ = retries; }
    // Results of the two database events (non-zero is success).
    void SetInitializeResult(int result) { initialize_result_ = result; }
    void SetOpenedResult(int result) { opened_result_ = result; }

    // --- echo -------------------------------------------------------------
    // Hands every message, question with its answer, progress report, lock
    // report and broadcast to the sink as one line, the way the host shows it.
    // The driver's texts stay as it gave them (Windows-1252).
    void EchoTo(std::function<void(const std::string&)> sink) { echo_ = std::move(sink); }

    // --- log --------------------------------------------------------------
    const std::vector<HostCall>& Calls() const { return calls_; }
    const std::vector<HostMessage>& Messages() const { return messages_; }
    // The calls of one operation, in order.
    std::vector<HostCall> CallsOf(const std::string& operation) const;
    int CountOf(const std::string& operation) const;
    int StepsTaken() const { return steps_; }
    void ClearLog();

    // --- CVaultHost -------------------------------------------------------
    int GetDefaultFields(int kind, CVaultFieldDescList& list) override;
    int InitializeNewDatabase() override;
    int OnDatabaseOpened() override;
    int OnDefinitionsChanged() override;
    int StartProgress(int low, int high, const char* text, int value, int flag, int reserved) override;
    int StepProgress(int position, const char* text) override;
    int EndProgress() override;
    int ReportLocked(int lockKind, const char* holder) override;
    void ShowBroadcast(const char* text, int value, int firstTime) override;
    int ShowMessage(const char* text, int style) override;

private:
    int Log(const char* operation, const char* text, std::vector<int> numbers, int answer);
    void Echo(const std::string& line) const;

    int cancel_after_steps_ = -1;
    bool cancel_at_start_ = false;
    std::deque<bool> answers_;
    bool default_yes_ = false;
    int lock_retries_ = 0;
    int initialize_result_ = 1;
    int opened_result_ = 1;

    std::function<void(const std::string&)> echo_;

    int steps_ = 0;
    std::vector<HostCall> calls_;
    std::vector<HostMessage> messages_;
};

}  // namespace standin
