#include "penmark_app/help.h"

#include <gtest/gtest.h>

#include "test_penmark_app.h"

namespace {

struct HelpCase {
    DWORD data;
    UINT command;
    DWORD controlId;
    PenmarkHelpTarget target;
    UINT shownCommand;
    DWORD context;
};

TEST(PenmarkHelpContext, RequestsBecomeTheseCalls) {
    const HelpCase cases[] = {
        // A control of dialog 400: a pop-up, the dialog id in the high word.
        {0x20190, PENMARK_HELP_CONTEXT, 404, PENMARK_HELP_FRAMEWORK, PENMARK_HELP_CONTEXTPOPUP, 0x01900194},
        // The shift wraps in 32 bits: the 2 of the help id is gone.
        {0x20190, PENMARK_HELP_CONTEXT, 0, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 0x01900000},
        {0x2FFFE, PENMARK_HELP_CONTEXT, 0, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 0xFFFE0000},
        {0x2FFFE, PENMARK_HELP_CONTEXT, 0x20001, PENMARK_HELP_FRAMEWORK, PENMARK_HELP_CONTEXTPOPUP, 0x00000001},
        // OK and Cancel have no help.
        {0x20190, PENMARK_HELP_CONTEXT, 1, PENMARK_HELP_NOTHING, PENMARK_HELP_CONTEXT, 0},
        {0x20190, PENMARK_HELP_CONTEXT, 2, PENMARK_HELP_NOTHING, PENMARK_HELP_CONTEXT, 0},
        // A property sheet's tabs and the Font dialog give the dialog's topic.
        {0x20190, PENMARK_HELP_CONTEXT, 0x3020, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 0x01900000},
        {0x27006, PENMARK_HELP_CONTEXT, 1136, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 0x70060000},
        // Page Setup: four controls give its topic, the others their pop-up.
        {0x20081, PENMARK_HELP_CONTEXT, 1038, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 0x00810000},
        {0x20081, PENMARK_HELP_CONTEXT, 1072, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 0x00810000},
        {0x20081, PENMARK_HELP_CONTEXT, 1073, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 0x00810000},
        {0x20081, PENMARK_HELP_CONTEXT, 1075, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 0x00810000},
        {0x20081, PENMARK_HELP_CONTEXT, 1074, PENMARK_HELP_FRAMEWORK, PENMARK_HELP_CONTEXTPOPUP, 0x00810432},
        // The document window (resource 99).
        {0x20063, PENMARK_HELP_CONTEXT, 0, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 0x1000},
        // How to Use Help is the host's.
        {PENMARK_HOWTO_CONTEXT, PENMARK_HELP_CONTEXT, 0, PENMARK_HELP_HOST, PENMARK_HELP_CONTEXT, 0xFFFE0308},
        // Not a resource help id (the bounds are exclusive): the context as given.
        {12345, PENMARK_HELP_CONTEXT, 404, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 12345},
        {0x20000, PENMARK_HELP_CONTEXT, 404, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 0x20000},
        {0x2FFFF, PENMARK_HELP_CONTEXT, 404, PENMARK_HELP_OWN, PENMARK_HELP_CONTEXT, 0x2FFFF},
        // Other commands go to the framework; a resource id is shifted.
        {0, PENMARK_HELP_FINDER, 0, PENMARK_HELP_FRAMEWORK, PENMARK_HELP_FINDER, 0},
        {0x20190, PENMARK_HELP_FINDER, 404, PENMARK_HELP_FRAMEWORK, PENMARK_HELP_FINDER, 0x01900000},
        {0x2FFFF, PENMARK_HELP_FINDER, 0, PENMARK_HELP_FRAMEWORK, PENMARK_HELP_FINDER, 0x2FFFF},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "data 0x" << c.data << " command " << c.command << " control 0x"
                                        << c.controlId);
        PenmarkHelpCall call = PenmarkComputeHelp(c.data, c.command, c.controlId);
        EXPECT_EQ(call.target, c.target);
        if (c.target == PENMARK_HELP_NOTHING) continue;
        EXPECT_EQ(call.command, c.shownCommand);
        EXPECT_EQ(call.data, c.context);
    }
}

using PenmarkAppHelp = penmark_app_test::AppTest;

TEST_F(PenmarkAppHelp, FilesWindowAndControlReset) {
    Start();
    std::string own = static_cast<LPCTSTR>(app->m_strHelpFilePath);
    std::string host = static_cast<LPCTSTR>(app->m_strHostHelpFile);
    ASSERT_GE(own.size(), 4u);
    EXPECT_EQ(own.substr(own.size() - 4), ".hlp");
    ASSERT_GE(host.size(), 7u);
    EXPECT_EQ(host.substr(host.size() - 7), "zel.hlp");
    ASSERT_FALSE(app->GetProgramFolder().IsEmpty());
    EXPECT_EQ(host, std::string(static_cast<LPCTSTR>(app->GetProgramFolder())) + "zel.hlp");

    app->m_nHelpControlId = 404;
    app->WinHelp(0x20190, PENMARK_HELP_CONTEXT);
    EXPECT_EQ(app->m_nHelpControlId, 0u);
    app->WinHelp(0x20190, PENMARK_HELP_CONTEXT);  // no control any more: the dialog's topic
    app->m_nHelpControlId = 1;
    app->WinHelp(0x20190, PENMARK_HELP_CONTEXT);  // OK: nothing, but the control is spent
    EXPECT_EQ(app->m_nHelpControlId, 0u);
    app->WinHelp(0x20063, PENMARK_HELP_CONTEXT);
    ASSERT_TRUE(app->OnCmdMsg(ID_HELP_HOWTO, 0, nullptr));
    ASSERT_TRUE(app->OnCmdMsg(ID_HELP_TOPICS, 0, nullptr));

    const auto& log = PenmarkHelpLog();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].file, own);
    EXPECT_EQ(log[0].command, PENMARK_HELP_CONTEXTPOPUP);
    EXPECT_EQ(log[0].data, 0x01900194u);
    EXPECT_EQ(log[1].file, own + ">proc");
    EXPECT_EQ(log[1].command, PENMARK_HELP_CONTEXT);
    EXPECT_EQ(log[1].data, 0x01900000u);
    EXPECT_EQ(log[2].file, own + ">proc");
    EXPECT_EQ(log[2].data, 0x1000u);
    EXPECT_EQ(log[3].file, host + ">proc");
    EXPECT_EQ(log[3].data, PENMARK_HOWTO_CONTEXT);
    EXPECT_EQ(log[4].file, own);
    EXPECT_EQ(log[4].command, PENMARK_HELP_FINDER);
    EXPECT_EQ(log[4].data, 0u);
}

}  // namespace
