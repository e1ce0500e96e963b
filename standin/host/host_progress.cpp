// The host's progress bar.
#include "host_progress.h"

#include <unistd.h>

#include <algorithm>

#include "host_text.h"

namespace host {

namespace {

constexpr int kWidth = 30;
constexpr size_t kTextWidth = 32;
constexpr auto kShowAfter = std::chrono::milliseconds(500);

}  // namespace

ProgressBar::ProgressBar(FILE* out) : out_(out), enabled_(out && isatty(fileno(out))) {}

void ProgressBar::Start(int low, int high, const std::string& text) {
    running_ = true;
    low_ = low;
    high_ = high;
    position_ = low;
    lastPercent_ = -1;
    text_ = text;
    start_ = std::chrono::steady_clock::now();
    Draw();
}

void ProgressBar::Step(int position, const std::string& text) {
    if (!running_) return;
    // A position outside the range (the driver's -1 for "one more step") keeps the bar where it is.
    if (position >= low_ && position <= high_) position_ = position;
    if (!text.empty()) text_ = text;
    Draw();
}

void ProgressBar::End() {
    running_ = false;
    Clear();
}

void ProgressBar::Clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
    lastPercent_ = -1;
}

void ProgressBar::Draw() {
    if (!enabled_ || !running_) return;
    if (!eager_ && !drawn_ && std::chrono::steady_clock::now() - start_ < kShowAfter) return;
    const long span = static_cast<long>(high_) - low_;
    const int percent = span > 0 ? static_cast<int>((static_cast<long>(position_) - low_) * 100 / span) : 0;
    if (drawn_ && percent == lastPercent_) return;
    lastPercent_ = percent;
    const int filled = percent * kWidth / 100;
    // Cut in the database's single-byte text, so that no character is split.
    const std::string shown = Shown(text_.substr(0, kTextWidth));
    std::fprintf(out_, "\r%s [%s%s] %3d%%\033[K", shown.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '-').c_str(), std::clamp(percent, 0, 100));
    std::fflush(out_);
    drawn_ = true;
}

}  // namespace host
