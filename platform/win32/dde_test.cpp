// DDE conversations between a client and a server in other processes, and
// the parameter pairs of the protocol's messages.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>

#include "test_util.h"
#include "win32/dde.h"

namespace {

using win32_test::SessionTest;
using Win32Dde = SessionTest;

// Passed only because DdeInitialize takes a callback. The transactions below are synchronous, so
// their outcome comes back through the return value, the result word and DdeGetLastError, and null
// is answer enough here.
HDDEDATA ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// Copies a data handle in two steps: a null buffer asks for the size, then the second call must
// deliver exactly that many bytes. A sent terminator stays in the string, and the handle remains
// the caller's to free.
std::string Text(HDDEDATA data) {
    DWORD n = DdeGetData(data, nullptr, 0, 0);
    std::string s(n, '\0');
    EXPECT_EQ(DdeGetData(data, reinterpret_cast<LPBYTE>(s.data()), n, 0), n);
    return s;
}

TEST_F(Win32Dde, AServerProcessAnswersExecutePokeAndRequestAndRefuses) {
    testkit::ChildProcess server(testkit::BinaryPath("win32_window_child"));
    std::string control = server.Send("window Control ctl");
    ASSERT_EQ(server.Send("dde-serve FAXMNG TRANSMIT"), "ok");
    // Send blocks until the pump ends, so it runs on its own thread while this one makes the DDE
    // calls the server must answer. The future is declared after the child and so destroyed first:
    // even when an ASSERT returns early, its destructor waits for Send before the child goes away.
    auto log = std::async(std::launch::async, [&server] { return server.Send("pump 1000"); });

    DWORD inst = 0;
    ASSERT_EQ(DdeInitialize(&inst, ClientCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    HSZ service = DdeCreateStringHandle(inst, "FAXMNG", CP_WINANSI);
    HSZ topic = DdeCreateStringHandle(inst, "TRANSMIT", CP_WINANSI);
    HSZ other = DdeCreateStringHandle(inst, "RECEIVE", CP_WINANSI);
    EXPECT_EQ(DdeCreateStringHandle(inst, "faxmng", CP_WINANSI), service) << "without regard to case";
    EXPECT_EQ(DdeCmpStringHandles(service, service), 0);
    EXPECT_NE(DdeCmpStringHandles(service, topic), 0);
    char name[16];
    // A null buffer yields the length without the terminator. With room for 5 characters, 4 are
    // copied and the last place goes to the terminator, hence "TRAN".
    EXPECT_EQ(DdeQueryString(inst, topic, nullptr, 0, CP_WINANSI), 8u);
    EXPECT_EQ(DdeQueryString(inst, topic, name, 5, CP_WINANSI), 4u);
    EXPECT_STREQ(name, "TRAN");

    // A topic the server does not accept gets no conversation.
    EXPECT_EQ(DdeConnect(inst, service, other, nullptr), nullptr);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_NO_CONV_ESTABLISHED);
    CONVCONTEXT context{};
    context.cb = sizeof context;
    // Six 4-byte fields make 24 bytes, and the security quality of service adds 12.
    EXPECT_EQ(sizeof context, 36u);
    HCONV conv = DdeConnect(inst, service, topic, &context);
    ASSERT_NE(conv, nullptr);

    DWORD result = 0;
    char open[] = "[Open()]";
    // Execute carries neither item nor format, only the command, whose sizeof includes the
    // terminator.
    EXPECT_NE(DdeClientTransaction(reinterpret_cast<LPBYTE>(open), sizeof open, conv, nullptr, 0, XTYP_EXECUTE, 10000,
                                   &result),
              nullptr);
    EXPECT_EQ(result & DDE_FACK, DDE_FACK);
    char refuse[] = "[Refuse()]";
    EXPECT_EQ(DdeClientTransaction(reinterpret_cast<LPBYTE>(refuse), sizeof refuse, conv, nullptr, 0, XTYP_EXECUTE,
                                   10000, &result),
              nullptr);
    // A refusal reaches the client three ways: a null return, a cleared DDE_FACK bit and
    // DMLERR_NOTPROCESSED.
    EXPECT_EQ(result & DDE_FACK, 0u);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_NOTPROCESSED);

    HSZ sendfax = DdeCreateStringHandle(inst, "Sendfax", CP_WINANSI);
    HSZ bogus = DdeCreateStringHandle(inst, "Bogus", CP_WINANSI);
    char recipient[] = "Recipient(\"555-1234\",\"\",\"Jane\")";
    EXPECT_NE(DdeClientTransaction(reinterpret_cast<LPBYTE>(recipient), sizeof recipient, conv, sendfax, CF_TEXT,
                                   XTYP_POKE, 10000, &result),
              nullptr);
    EXPECT_EQ(result, DDE_FACK);
    char x[] = "x";
    EXPECT_EQ(
        DdeClientTransaction(reinterpret_cast<LPBYTE>(x), sizeof x, conv, bogus, CF_TEXT, XTYP_POKE, 10000, &result),
        nullptr);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_NOTPROCESSED);

    // LastPoke must return the recipient, although "x" was poked after it: a refused poke may not
    // replace the stored value.
    struct Case {
        const char* item;
        const char* want;  // null: refused
    } cases[] = {
        {"CanIPrint", "YES"},
        {"LastPoke", recipient},
        {"Nothing", nullptr},
    };
    for (const Case& c : cases) {
        HSZ item = DdeCreateStringHandle(inst, c.item, CP_WINANSI);
        HDDEDATA data = DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_REQUEST, 10000, &result);
        if (c.want) {
            ASSERT_NE(data, nullptr) << c.item;
            // The terminator travels with the data, so "YES" arrives as 4 bytes.
            EXPECT_EQ(Text(data), std::string(c.want) + '\0') << c.item;
            DWORD size = 0;
            EXPECT_NE(DdeAccessData(data, &size), nullptr);
            EXPECT_EQ(size, std::strlen(c.want) + 1);
            EXPECT_TRUE(DdeUnaccessData(data));
            EXPECT_TRUE(DdeFreeDataHandle(data));
            // The handle is spent after the first free, and a second one must report failure.
            EXPECT_FALSE(DdeFreeDataHandle(data));
        } else {
            EXPECT_EQ(data, nullptr) << c.item;
            EXPECT_EQ(DdeGetLastError(inst), DMLERR_NOTPROCESSED);
        }
        EXPECT_TRUE(DdeFreeStringHandle(inst, item));
    }
    EXPECT_TRUE(DdeDisconnect(conv));
    // The conversation handle is dead after the disconnect. This execute must fail locally, as the
    // log expected below has no entry for it.
    EXPECT_EQ(DdeClientTransaction(reinterpret_cast<LPBYTE>(open), sizeof open, conv, nullptr, 0, XTYP_EXECUTE, 10000,
                                   &result),
              nullptr);

    // Must come before log.get(), which blocks until the pump returns; the closing "quit 3"
    // depends on this message.
    EXPECT_TRUE(PostMessage(reinterpret_cast<HWND>(std::stoull(control)), WM_CLOSE, 0, 0));
    EXPECT_EQ(log.get(),
              "connect:RECEIVE@FAXMNG connect:TRANSMIT@FAXMNG execute:[Open()] execute:[Refuse()] "
              "poke:Sendfax:1:" +
                  std::string(recipient) +
                  " poke:Bogus:1:x request:CanIPrint:1 request:LastPoke:1 request:Nothing:1 disconnect quit 3");
    EXPECT_TRUE(DdeUninitialize(inst));
}

TEST_F(Win32Dde, AServerThatDiesEndsTheWaitOfItsClient) {
    testkit::ChildProcess server(testkit::BinaryPath("win32_window_child"));
    ASSERT_EQ(server.Send("dde-serve FAXMNG TRANSMIT"), "ok");
    auto log = std::async(std::launch::async, [&server] { return server.Send("pump 1"); });
    DWORD inst = 0;
    ASSERT_EQ(DdeInitialize(&inst, ClientCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    HCONV conv = DdeConnect(inst, DdeCreateStringHandle(inst, "FAXMNG", CP_WINANSI),
                            DdeCreateStringHandle(inst, "TRANSMIT", CP_WINANSI), nullptr);
    ASSERT_NE(conv, nullptr);
    // Getting the log also joins the pump, so from here on the server is alive but handles no
    // messages.
    EXPECT_EQ(log.get(), "connect:TRANSMIT@FAXMNG");
    // Not pumping now: a request times out.
    HSZ item = DdeCreateStringHandle(inst, "CanIPrint", CP_WINANSI);
    EXPECT_EQ(DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_REQUEST, 300, nullptr), nullptr);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_DATAACKTIMEOUT);
    server.Kill();
    // The error tells the two endings apart: a wait that ran its full 10 seconds would give
    // DMLERR_DATAACKTIMEOUT as above, whereas a dead partner gives DMLERR_NO_CONV_ESTABLISHED.
    EXPECT_EQ(DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_REQUEST, 10000, nullptr), nullptr);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_NO_CONV_ESTABLISHED);
    EXPECT_TRUE(DdeDisconnect(conv));
    EXPECT_TRUE(DdeUninitialize(inst));
}

TEST_F(Win32Dde, ParameterPairsPackTheMessagesThatNeedThem) {
    // The high value needs more than 32 bits, so it survives only if the pair is kept outside
    // lParam at full width.
    LPARAM pair = PackDDElParam(WM_DDE_ACK, DDE_FACK, 0x123456789);
    UINT_PTR low = 0, high = 0;
    ASSERT_TRUE(UnpackDDElParam(WM_DDE_ACK, pair, &low, &high));
    EXPECT_EQ(low, DDE_FACK);
    EXPECT_EQ(high, 0x123456789u);
    // Both messages use a packed pair, so the same one is refilled and its value stays the same.
    // It is therefore freed once, under the new message.
    LPARAM reused = ReuseDDElParam(pair, WM_DDE_ACK, WM_DDE_DATA, 7, 8);
    EXPECT_EQ(reused, pair);
    ASSERT_TRUE(UnpackDDElParam(WM_DDE_DATA, reused, &low, &high));
    EXPECT_EQ(low, 7u);
    EXPECT_EQ(high, 8u);
    EXPECT_TRUE(FreeDDElParam(WM_DDE_DATA, reused));
    EXPECT_FALSE(UnpackDDElParam(WM_DDE_DATA, reused, &low, &high));
    // The others carry two 16-bit halves in lParam itself.
    LPARAM plain = PackDDElParam(WM_DDE_REQUEST, CF_TEXT, 0xC123);
    // CF_TEXT is 1, so the result is 0xC1230001. The top bit of the high half is set, which would
    // expose a sign extension when unpacking.
    EXPECT_EQ(plain, MAKELPARAM(CF_TEXT, 0xC123));
    ASSERT_TRUE(UnpackDDElParam(WM_DDE_REQUEST, plain, &low, &high));
    EXPECT_EQ(low, CF_TEXT);
    EXPECT_EQ(high, 0xC123u);
}

}  // namespace
