// The stand-in host's callback object: scripted answers and a log of calls.
#include "standin/standin_host.h"

#include "outside/vault/vault_value.h"

namespace standin {

namespace {
// The answer of a question that is not a yes; any answer but VAULT_ANSWER_YES
// counts as no.
constexpr int kAnswerNo = 7;
}  // namespace

// Answers are appended, so several calls build one queue; ShowMessage takes them from the front,
// oldest first.
void StandinHost::QueueAnswers(std::initializer_list<bool> yes) {
    for (bool answer : yes) answers_.push_back(answer);
}

std::vector<HostCall> StandinHost::CallsOf(const std::string& operation) const {
    std::vector<HostCall> result;
    for (const HostCall& call : calls_)
        if (call.operation == operation) result.push_back(call);
    return result;
}

int StandinHost::CountOf(const std::string& operation) const {
    int count = 0;
    for (const HostCall& call : calls_) count += call.operation == operation;
    return count;
}

// Drops what was recorded but leaves the script alone: queued answers, remaining lock retries and
// the cancel settings stay in force. The step count is zeroed too, so a limit from
// CancelAfterSteps is counted afresh.
void StandinHost::ClearLog() {
    calls_.clear();
    messages_.clear();
    steps_ = 0;
}

// Returns the answer it records, so a callback can log and answer in one expression and the two
// cannot differ. The null test is needed because a std::string must not be built from a null
// pointer.
int StandinHost::Log(const char* operation, const char* text, std::vector<int> numbers, int answer) {
    calls_.push_back(HostCall{operation, text ? text : "", std::move(numbers), answer});
    return answer;
}

void StandinHost::Echo(const std::string& line) const {
    if (echo_) echo_(line);
}

int StandinHost::GetDefaultFields(int kind, CVaultFieldDescList& list) {
    return Log("GetDefaultFields", nullptr, {kind}, CVaultHost::GetDefaultFields(kind, list));
}

int StandinHost::InitializeNewDatabase() { return Log("InitializeNewDatabase", nullptr, {}, initialize_result_); }

int StandinHost::OnDatabaseOpened() { return Log("OnDatabaseOpened", nullptr, {}, opened_result_); }

int StandinHost::OnDefinitionsChanged() { return Log("OnDefinitionsChanged", nullptr, {}, 1); }

int StandinHost::StartProgress(int low, int high, const char* text, int value, int flag, int reserved) {
    // The cancel limit applies to each progress separately, because the count restarts here.
    steps_ = 0;
    Echo("progress: " + std::string(text ? text : "") + " (" + std::to_string(low) + "-" + std::to_string(high) + ")" +
         (cancel_at_start_ ? ", cancelled" : ""));
    return Log("StartProgress", text, {low, high, value, flag, reserved}, cancel_at_start_ ? 1 : 0);
}

int StandinHost::StepProgress(int position, const char* text) {
    // The test comes before the increment, so it sees the steps already taken. With
    // CancelAfterSteps(2) the calls find 0, 1 and 2 and answer 0, 0 and 1; with 0 the very first
    // step cancels.
    bool cancel = cancel_after_steps_ >= 0 && steps_ >= cancel_after_steps_;
    ++steps_;
    Echo("progress " + std::to_string(position) + (text && *text ? ": " + std::string(text) : std::string()) +
         (cancel ? ", cancelled" : ""));
    return Log("StepProgress", text, {position}, cancel ? 1 : 0);
}

int StandinHost::EndProgress() {
    Echo("progress: end");
    return Log("EndProgress", nullptr, {}, 0);
}

int StandinHost::ReportLocked(int lockKind, const char* holder) {
    int retry = 0;
    // One budget serves every lock: the count goes down across calls whatever the kind or holder,
    // and StartProgress or ClearLog do not refill it.
    if (lock_retries_ > 0) {
        --lock_retries_;
        retry = VAULT_LOCK_ANSWER_RETRY;
    }
    static const char* const kKinds[] = {"the database", "the security settings", "a record"};
    // The range test guards the table index; a kind outside 0 to 2 gets a general name and is
    // still logged with its real number.
    const char* kind = lockKind >= 0 && lockKind < 3 ? kKinds[lockKind] : "a lock";
    Echo(std::string("locked: ") + kind + " held by " + (holder ? holder : "another user") +
         (retry ? ", trying again" : ", giving up"));
    return Log("ReportLocked", holder, {lockKind}, retry);
}

void StandinHost::ShowBroadcast(const char* text, int value, int firstTime) {
    Echo("broadcast: " + std::string(text ? text : ""));
    Log("ShowBroadcast", text, {value, firstTime}, 0);
}

int StandinHost::ShowMessage(const char* text, int style) {
    int answer = 0;
    // Only a yes/no question uses up a queued answer. Other styles answer 0 and leave the queue as
    // it is.
    if (style == VAULT_MESSAGE_YES_NO) {
        bool yes = default_yes_;
        if (!answers_.empty()) {
            yes = answers_.front();
            answers_.pop_front();
        }
        answer = yes ? VAULT_ANSWER_YES : kAnswerNo;
    }
    const std::string shown = text ? text : "";
    if (style == VAULT_MESSAGE_YES_NO)
        Echo("question: " + shown + (answer == VAULT_ANSWER_YES ? " - answered yes" : " - answered no"));
    else
        Echo((style == VAULT_MESSAGE_WARNING ? "warning: " : "message: ") + shown);
    messages_.push_back(HostMessage{shown, style, answer});
    return Log("ShowMessage", text, {style}, answer);
}

}  // namespace standin
