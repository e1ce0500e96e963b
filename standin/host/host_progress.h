#pragma once
// The one-line progress bar the host draws on a terminal from the progress
// calls of long work: redrawn in place, cleared at the end, and nothing at
// all when standard error is not a terminal.
#include <chrono>
#include <cstdio>
#include <string>

namespace host {

class ProgressBar {
public:
    // Draws on the stream only when it is a terminal. Eager bars show at the
    // first call; the others only once the work has run for a while, so that
    // the short progress of every open does not flash by.
    explicit ProgressBar(FILE* out);
    void SetEager(bool eager) { eager_ = eager; }
    bool Enabled() const { return enabled_; }

    void Start(int low, int high, const std::string& text);
    void Step(int position, const std::string& text);
    void End();
    // Takes the bar off the line before something else is written there.
    void Clear();

private:
    void Draw();

    FILE* out_;
    bool enabled_;
    bool eager_ = false;
    bool running_ = false;
    bool drawn_ = false;
    int low_ = 0, high_ = 0, position_ = 0;
    int lastPercent_ = -1;
    std::string text_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace host
