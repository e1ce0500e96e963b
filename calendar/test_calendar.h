/*
 * Gives each test the loaded calendar library and a place to watch what it draws. SetUp points the
 * session variable into the test's temporary folder, loads calendar.so, resolves its eleven
 * exports by name into typed pointers and then installs the recording canvas. A test calls through
 * those pointers and reads the outcome from canvas.ops, directly or through the text helpers,
 * which keep the drawing order. TearDown puts the former canvas back before it unloads the
 * library.
 */
#pragma once
// The calendar library as the print engine loads it, drawing into a recording
// canvas, with helpers to read the display list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "outside/weft/weft_canvas.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"

namespace calendar_test {

class CalendarTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        // A session of its own: a fresh WIN.INI with the default 12-hour clock.
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        module = LoadLibrary(testkit::BinaryPath("calendar.so").c_str());
        ASSERT_NE(module, nullptr);
        Bind(getDayWeekNumPos, "GetDayWeekNumPos");
        Bind(findTotDaysInMonth, "FindTotDaysInMonth");
        Bind(drawThumbNail, "DrawThumbNailCalendar");
        Bind(grayOutRect, "GrayOutRect");
        Bind(drawCenteredGraphic, "DrawCenteredGraphic");
        Bind(resizeStdRects, "ResizeStdRects");
        Bind(drawTheTime, "DrawTheTime");
        Bind(drawActivityDesc, "DrawActivityDescString");
        Bind(drawLeftOver, "DrawLeftOverDescStr");
        Bind(drawOverflow, "DrawOverflowActivities");
        Bind(saveToOverflowList, "SaveToOverflowList");
        // The current canvas is state outside the fixture. The former one is kept for TearDown,
        // since leaving this one set would point Weft at a member that dies with the test.
        before = WeftSetCanvas(&canvas);
    }
    void TearDown() override {
        WeftSetCanvas(before);
        // SetUp returns early when the load fails, but gtest still runs TearDown, hence the null
        // check.
        if (module) (void)FreeLibrary(module);  // the test's last use of it
        unsetenv("COMPANION_SESSION");
    }
    template <typename Proc>
    void Bind(Proc& proc, const char* name) {
        proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
        // A failed ASSERT leaves just this helper, so SetUp goes on and reports each missing
        // export by name.
        ASSERT_NE(proc, nullptr) << name;
    }

    std::vector<WeftRecordingCanvas::Op> Texts() const {
        std::vector<WeftRecordingCanvas::Op> out;
        for (const auto& op : canvas.ops)
            if (op.kind == WeftRecordingCanvas::TEXT) out.push_back(op);
        return out;
    }
    std::vector<std::string> TextStrings() const {
        std::vector<std::string> out;
        for (const auto& op : Texts()) out.push_back(op.text);
        return out;
    }

    HMODULE module = nullptr;
    WeftRecordingCanvas canvas;
    WeftCanvas* before = nullptr;
    GetDayWeekNumPosProc getDayWeekNumPos = nullptr;
    FindTotDaysInMonthProc findTotDaysInMonth = nullptr;
    DrawThumbNailCalendarProc drawThumbNail = nullptr;
    GrayOutRectProc grayOutRect = nullptr;
    DrawCenteredGraphicProc drawCenteredGraphic = nullptr;
    ResizeStdRectsProc resizeStdRects = nullptr;
    DrawTheTimeProc drawTheTime = nullptr;
    DrawActivityDescStringProc drawActivityDesc = nullptr;
    DrawLeftOverDescStrProc drawLeftOver = nullptr;
    DrawOverflowActivitiesProc drawOverflow = nullptr;
    SaveToOverflowListProc saveToOverflowList = nullptr;
};

}  // namespace calendar_test
