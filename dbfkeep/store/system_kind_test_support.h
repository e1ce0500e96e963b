#pragma once
// Runs driver tests under each system kind: kind 1 polls the tick count, kind 2
// takes timer callbacks on the win32 layer's timer thread. The kind is set for
// this process (with the timer delivery of timers set from then on) and, by the
// environment, for the child processes it starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "outside/bedrock/bedrock.h"

namespace kindtest {

inline constexpr int kSystemKinds[] = {1, 2};

inline std::string KindName(const ::testing::TestParamInfo<int>& info) { return "Kind" + std::to_string(info.param); }

// Declare it before everything in a test that sets timers, so that it comes
// first and goes last.
class ScopedSystemKind {
public:
    explicit ScopedSystemKind(int kind) : before_(BedrockSetSystemKind(kind)) {
        if (const char* value = std::getenv("COMPANION_SYSTEM_KIND")) {
            hadVariable_ = true;
            variable_ = value;
        }
        setenv("COMPANION_SYSTEM_KIND", std::to_string(kind).c_str(), 1);
    }
    ~ScopedSystemKind() {
        BedrockSetSystemKind(before_);
        if (hadVariable_)
            setenv("COMPANION_SYSTEM_KIND", variable_.c_str(), 1);
        else
            unsetenv("COMPANION_SYSTEM_KIND");
    }
    ScopedSystemKind(const ScopedSystemKind&) = delete;
    ScopedSystemKind& operator=(const ScopedSystemKind&) = delete;

private:
    int before_;
    bool hadVariable_ = false;
    std::string variable_;
};

}  // namespace kindtest
