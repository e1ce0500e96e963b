// The host's mail through the mail extension: a message to a contact's
// e-mail address, and the inbox scan for the database updates that come by
// mail, both over the VIM post office of the user's session. The extension
// reaches the host only through its context record and callback table.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host_desktop_commands.h"
#include "host_desktop_session.h"
#include "mailbridge/mailbridge.h"
#include "outside/weft/weft.h"
#include "win32/plugin_exports.h"
#include "win32/session.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// MailSession fills this entry of its table and MailToContact passes the same index with selector
// 22, so the two must agree.
constexpr int kCcMail = 1;  // the index of cc:Mail in the host's table of mail systems
constexpr int kEmailSent = 16;
// The subject of the messages that carry database updates.
constexpr const char* kUpdateSubject = "Zel update";

// The host's texts the extension asks for by id.
const Win32StringEntry kHostStrings[] = {{20834, "Inbox"}, {20074, "upd"},  {21027, "Mail"},     {21036, "PostOffice"},
                                         {21037, "User"},  {21038, "Mode"}, {21078, "LoginMode"}};
// C++ has no empty arrays, so one zero entry stands here and the table below gives the export
// count as 0.
const Win32ExportEntry kNoExports[] = {{0, nullptr, nullptr}};
// The 7 is the number of entries in kHostStrings, written by hand: a text added there needs it
// raised too.
const Win32PluginExports kHostTable = {WIN32_PLUGIN_EXPORTS_VERSION, kNoExports, 0, kHostStrings, 7, nullptr};

// What the callbacks need of the command.
struct MailHost {
    const Options* options = nullptr;
    // Stays -1 until the extension reports a count through the sent callback, so a report of 0
    // differs from no report.
    int sent = -1;
};
// The callbacks are plain function pointers and can carry no state, so they reach the command
// through this pointer. It is set for the life of a MailSession, which means only one may exist at
// a time.
MailHost* g_mail = nullptr;

// Builds the table the extension calls back through. The lambdas capture nothing, so that they
// convert to function pointers; those that read g_mail may run only while a MailSession lives.
mailbridge::HostCallbacks Callbacks() {
    using namespace mailbridge;
    HostCallbacks h = {};
    h.sent = [](HostContext*, PendingRecipient*, int count) { g_mail->sent = count; };
    h.message = [](HostContext*, int id) { std::fprintf(stderr, "standin_host: the mail extension says %d\n", id); };
    h.mayGoAhead = [](HostContext*, int) { return 1; };
    h.attachmentType = [](HostContext*, const char*, int) { return 0; };
    h.produceAttachment = [](HostContext*, int32_t, const char*, char*) { return 1; };  // the host attaches files only
    // Gives 0 only when the whole block was written: 100 bytes written out of 512 count as a
    // failure, the same as an error.
    h.writeBlock = [](HostContext*, const char* buffer, int length, int file) {
        return WeftWriteFile(file, buffer, length) == length ? 0 : 1;
    };
    h.writeHeader = [](HostContext*, MessageRecord*, int) { return 0; };
    h.writeSystemName = [](HostContext*, int, char* place) { std::strcpy(place, "cc:Mail"); };
    h.showStatus = [](HostContext*, int, const char* text) {
        if (g_mail->options->verbose) std::fprintf(stderr, "standin_host: %s\n", text);
    };
    h.endStatus = [](HostContext*) {};
    // The session's post office takes its own user; a password given is passed on.
    h.askPassword = [](HostContext* ctx, void*) {
        const std::string& typed = g_mail->options->password;
        // The 256 is the size of MailSession's password_, which ctx->password points to. A longer
        // password is cut to 255 characters and the closing zero; with none given the field
        // becomes empty.
        std::snprintf(ctx->password, 256, "%s", typed.c_str());
        return 1;
    };
    // Nobody is asked: the command's yes option answers each question the extension puts.
    h.askYesNo = [](int, int, const char*) { return g_mail->options->yes ? 1 : 0; };
    h.beginStatus = [](StatusRecord*) { return 0; };
    h.statusLine = [](const char* text) {
        if (g_mail->options->verbose) std::fprintf(stderr, "standin_host: %s\n", text);
    };
    h.progress = [](int) {};
    h.endDisplay = []() {};
    h.growList = [](HostContext* ctx, char** list, int kind, int) {
        // Kind 0x100 is the To list, 0x200 the Cc list and any other value the Bcc list. The
        // capacity is taken as bytes and doubles on each call, from 64 to 128 and so on up to
        // 65536, after which the list is refused more room.
        int32_t* cap = kind == 0x100 ? &ctx->toCapacity : kind == 0x200 ? &ctx->ccCapacity : &ctx->bccCapacity;
        if (*cap >= 65536) return 1;
        char* grown = static_cast<char*>(realloc(*list, static_cast<size_t>(*cap) * 2));
        // A failed realloc leaves the old block valid, so the list and its capacity stay as they
        // were.
        if (grown == nullptr) return 1;
        *list = grown;
        *cap *= 2;
        return 0;
    };
    h.roomForAttachments = [](HostContext*, MessageRecord* m, int count) {
        // Refusing a negative count here also keeps it from turning into a huge size in the
        // multiplication below.
        if (count < 0 || count > 1024) return 1;
        auto* grown = static_cast<AttachmentEntry*>(realloc(m->attachments, count * sizeof(AttachmentEntry)));
        // For a count of 0 realloc may return null without having failed, so null is an error only
        // when room was asked for.
        if (grown == nullptr && count > 0) return 1;
        m->attachments = grown;
        return 0;
    };
    h.mustSendNow = [](HostContext*, int, int, int) { return 1; };
    h.beforeQueuedSend = [](HostContext*, int) {};
    h.queuedSend = [](HostContext*, int, int, int, int) { return 0; };
    h.reportPending = [](HostContext*, int, PendingRecipient*, int) { return 0; };
    return h;
}

// The extension loaded and logged on to the session's post office as the
// user; every step's failure is the command's.
class MailSession {
public:
    // Only fills in the context, the table of mail systems and the callbacks; nothing is loaded or
    // called until Start. The context points into this object's own buffers.
    MailSession(const Options& options, const std::string& user) {
        host_.options = &options;
        g_mail = &host_;
        std::memset(systems_, 0, sizeof systems_);
        systems_[0].id = 7;
        std::strcpy(systems_[0].name, "Other");
        systems_[kCcMail].id = 9;
        std::strcpy(systems_[kCcMail].name, "CC:MAIL");
        std::snprintf(user_, sizeof user_, "%s", user.c_str());
        std::snprintf(path_, sizeof path_, "%s", kPostOfficeFolder);
        ctx_.contextId = 1;
        ctx_.postOfficePath = path_;
        ctx_.userName = user_;
        ctx_.password = password_;
        ctx_.mailSystems = systems_;
        ctx_.mailSystemCount = 2;
        // The starting size of the three recipient lists, which growList doubles when the
        // extension needs more.
        ctx_.toCapacity = ctx_.ccCapacity = ctx_.bccCapacity = 64;
        callbacks_ = Callbacks();
    }
    // The closing calls run whenever selector 2 gave a record, even if a later step of Start
    // failed. They must come before FreeLibrary, because call_ points into the library, and g_mail
    // is cleared last because the extension may still call back until then.
    ~MailSession() {
        if (call_ != nullptr && record_ != nullptr) {
            (void)Call(20);
            (void)Call(14);
            (void)Call(3);
        }
        if (module_ != nullptr) (void)FreeLibrary(module_);
        g_mail = nullptr;
    }
    // A copy's context would still point into the buffers of the first object, and both
    // destructors would close the same record.
    MailSession(const MailSession&) = delete;
    MailSession& operator=(const MailSession&) = delete;

    // Loads the extension, binds VIM and logs on; the reason when it fails.
    bool Start(std::string& error) {
        if (!WeftSetResourceInstance(win32::RegisterStaticModule(&kHostTable))) return Fail(error, "no host texts");
        module_ = LoadLibrary((ProgramFolder() + "/mailbridge.so").c_str());
        if (module_ == nullptr) return Fail(error, "the mail extension mailbridge.so cannot be loaded");
        call_ = reinterpret_cast<CallCodeProc>(GetProcAddress(module_, "CallCode"));
        if (call_ == nullptr) return Fail(error, "the mail extension has no CallCode");
        // Selector 2 hands over the callback table and brings back the extension's record. A
        // status of 0 without a record is also a failure.
        if (Call(2, reinterpret_cast<intptr_t>(&record_), reinterpret_cast<intptr_t>(&callbacks_)) != 0 ||
            record_ == nullptr)
            return Fail(error, "the mail extension did not start");
        if (Call(13) != 0) return Fail(error, "VIM cannot be bound (VIM32.DLL)");
        // The ids are those of kHostStrings: under Mail, PostOffice gets the folder and User the
        // name. They are written before selector 19 logs on.
        if (!WeftWritePrefsString(21027, 21036, path_) || !WeftWritePrefsString(21027, 21037, user_))
            return Fail(error, "the mail settings cannot be written");
        if (Call(19) != 0) return Fail(error, std::string("cannot log on to the post office as ") + user_);
        return true;
    }
    // The parameters are named by their place in CallCode's argument list; the context is always
    // the second, and places 9, 10 and 12 are always 0. Only the low 16 bits of the result are
    // kept, so -1 comes back as 65535: test for nonzero, not for negative.
    int Call(int selector, intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0, intptr_t a6 = 0, intptr_t a7 = 0,
             intptr_t a8 = 0, intptr_t a11 = 0) {
        return static_cast<int>(call_(selector, &ctx_, a3, a4, a5, a6, a7, a8, 0, 0, a11, 0) & 0xFFFF);
    }
    // The caller sets the message's fields here as bare pointers, so what they point to must live
    // until the calls are done.
    mailbridge::HostContext& context() { return ctx_; }
    int sent() const { return host_.sent; }

    static constexpr const char* kPostOfficeFolder = "C:\\POSTOFFICE";

private:
    static bool Fail(std::string& error, const std::string& why) {
        error = why;
        return false;
    }

    MailHost host_;
    HMODULE module_ = nullptr;
    CallCodeProc call_ = nullptr;
    // Written by selector 2 in Start; null means the extension never started and there is nothing
    // to close.
    void* record_ = nullptr;
    mailbridge::HostCallbacks callbacks_;
    mailbridge::MailSystemEntry systems_[2];
    char path_[260] = {}, user_[1024] = {}, password_[256] = {};
    mailbridge::HostContext ctx_ = {};
};

// The session's post office, made for the host on its first mail.
bool PreparePostOffice(DesktopSession& session, std::string& error) {
    if (!PrepareDesktopSession(session, error)) return false;
    const std::string folder = win32::NativeFileName(MailSession::kPostOfficeFolder);
    std::error_code ec;
    fs::create_directories(folder + "/mail", ec);
    // The marker file is written only when it is absent, so a post office from an earlier mail is
    // kept.
    if (!fs::exists(folder + "/postoffice", ec))
        std::ofstream(folder + "/postoffice") << "post office of the session\n";
    // Errors from making the folder and writing the file are not looked at above; this one check
    // catches both.
    if (!fs::exists(folder + "/postoffice", ec)) {
        error = "cannot make the post office " + folder;
        return false;
    }
    return true;
}

}  // namespace

// Checks the command's words, then leaves the sending to MailToContact. Wrong words are refused
// with status 2, while a contact, address or file that does not exist gets Refuse's default
// status.
int Mail(Session& s, const Options& options, const Args& a) {
    const std::string& contact = a.at(2);
    if (contact.empty() || a.at(3).empty() || a.at(4).empty())
        return Refuse("mail needs a contact, a subject and a file", 2);
    if (a.words.size() > 5) return Refuse("mail takes one contact, a subject and a file, not " + a.shown(5), 2);
    if (s.ContactExists(contact) != 0) return Refuse("there is no contact " + a.shown(2));
    std::string address;
    if (s.PrimaryEmail(contact, address) != 0 || address.empty())
        return Refuse("the contact " + a.shown(2) + " has no e-mail address");
    std::error_code ec;
    if (!fs::is_regular_file(a.shown(4), ec)) return Refuse("there is no file " + a.shown(4));
    // Keeps what follows the last slash. Without a slash find_last_of gives npos, and adding 1
    // wraps to 0, so the whole word is the name.
    const std::string name = a.words[4].substr(a.words[4].find_last_of('/') + 1);
    if (name.empty() || name.size() >= mailbridge::kAttachmentNameSize - 16 ||
        name.find_first_of("<>:\"|?*\\") != std::string::npos || name[0] == '.')
        return Refuse("a mailed file's name has no < > : \" | ? * \\ and does not start with a dot: " + a.shown(4), 2);
    std::string subject = a.words[3];
    // A subject of exactly this size is refused too, since the closing zero needs a place.
    if (subject.size() >= mailbridge::kSubjectTextSize) return Refuse("the subject is too long", 2);
    MailOut out;
    out.contact = contact;
    out.subject = subject;
    out.file = a.shown(4);
    out.name = name;
    std::string history, error;
    if (MailToContact(s, options, out, history, error) != 0) return Refuse(error);
    std::printf("mailed \"%s\" to %s; the post office is %s\n", Shown(subject).c_str(), Shown(address).c_str(),
                win32::NativeFileName(MailSession::kPostOfficeFolder).c_str());
    return 0;
}

// Repeats the checks on the address, the sizes and the name, because it takes a MailOut from its
// caller and not the command's words. An empty file name sends a message without an attachment. On
// failure it returns 1 with the reason in error.
int MailToContact(Session& s, const Options& options, const MailOut& m, std::string& history, std::string& error) {
    std::string address;
    if (s.PrimaryEmail(m.contact, address) != 0 || address.empty()) {
        error = "the contact " + Shown(m.contact) + " has no e-mail address";
        return 1;
    }
    if (m.subject.size() >= mailbridge::kSubjectTextSize || m.body.size() > 65536) {
        error = "the subject or the text is too long";
        return 1;
    }
    DesktopSession session;
    if (!PreparePostOffice(session, error)) return 1;
    // A file goes as an attachment, from the host's mail folder of the session.
    std::error_code ec;
    std::string native;
    mailbridge::AttachmentEntry attachment = {};
    if (!m.file.empty()) {
        // The name is joined to a folder below, so a slash is refused here as well as a backslash:
        // either could lead out of that folder.
        if (m.name.empty() || m.name.size() >= mailbridge::kAttachmentNameSize - 16 ||
            m.name.find_first_of("<>:\"|?*\\/") != std::string::npos || m.name[0] == '.') {
            error = "a mailed file's name has no < > : \" | ? * \\ and does not start with a dot: " + Shown(m.name);
            return 1;
        }
        const std::string windowsPath = std::string("C:\\MAIL\\") + m.name;
        // One file under two names: the extension gets the Windows path, such as
        // C:\MAIL\prices.txt, while the host copies and removes the file by its native path.
        native = win32::NativeFileName(windowsPath.c_str());
        fs::create_directories(fs::path(native).parent_path(), ec);
        if (native.empty() || !CopyWhole(m.file, native, error)) return 1;
        std::snprintf(attachment.name, sizeof attachment.name, "%s", m.name.c_str());
        std::snprintf(attachment.path, sizeof attachment.path, "%s", windowsPath.c_str());
        std::snprintf(attachment.type, sizeof attachment.type, "TEXT");
        attachment.hostValue = -1;
    }
    // The context takes writable pointers and m is const, so these copies are made. They stand
    // outside the block below to outlive the MailSession.
    std::string subject = m.subject, body = m.body;
    // Counts as failed until selector 22 returns 0, so a failed Start or a refused recipient ends
    // in the return of 1 below.
    int sent = 1;
    {
        // The block ends the mail session, and with it the extension's use of the attachment,
        // before the copied file is removed.
        MailSession mail(options, s.CurrentUser());
        if (!mail.Start(error)) {
            error = "mail: " + error;
        } else {
            mail.context().subject = subject.data();
            mail.context().body = body.data();
            mail.context().attachments = native.empty() ? nullptr : &attachment;
            mail.context().attachmentCount = native.empty() ? 0 : 1;
            mail.context().priority = 1;
            // The address is also the recipient's name: the message goes to the address, not to a name in a book.
            if (mail.Call(42, reinterpret_cast<intptr_t>(address.c_str()), reinterpret_cast<intptr_t>(address.c_str()),
                          0, 0, 0, 1) != 0)
                error = "mail: the recipient " + Shown(address) + " was refused";
            else if ((sent = mail.Call(22, 0, 0, 0, 0, kCcMail)) != 0)
                error = "mail: the message was not sent";
        }
    }
    // The copy goes whether the mail was sent or not.
    if (!native.empty()) fs::remove(native, ec);
    if (sent != 0) return 1;
    history = m.subject + " to " + address;
    // The mail cannot be called back at this point, so the error says that it went: running the
    // command again would send it twice.
    if (int status = AddHistoryEntry(s, m.contact, kEmailSent, history); status != 0) {
        error = "the mail went, but its history entry was not written: " + s.Explain(status);
        return 1;
    }
    return 0;
}

// The extension puts the updates it finds into a staging folder of the session, and the host then
// moves them one by one to the updates folder under the database's path.
int MailCheck(Session& s, const Options& options, const Args& a) {
    if (a.words.size() > 2) return Refuse("mail-check takes no words after the user, not " + a.shown(2), 2);
    DesktopSession session;
    std::string error;
    if (!PreparePostOffice(session, error)) return Refuse(error);
    // The updates go beside the database, one file each, for the host to take in.
    const fs::path updates = fs::path(a.shown(0)) / "updates";
    std::error_code ec;
    fs::create_directories(updates, ec);
    const std::string place = "C:\\UPDATES";
    const std::string staging = win32::NativeFileName(place.c_str());
    fs::create_directories(staging, ec);
    MailSession mail(options, s.CurrentUser());
    if (!mail.Start(error)) return Refuse("mail-check: " + error);
    int32_t found = 0;
    (void)mail.Call(52, reinterpret_cast<intptr_t>(kUpdateSubject), reinterpret_cast<intptr_t>(place.c_str()),
                    reinterpret_cast<intptr_t>(&found), 0, 1, 1);
    // Counts the files moved out of staging. The folder is not emptied beforehand, so files left
    // there by a run that stopped early are included.
    int count = 0;
    for (const auto& entry : fs::directory_iterator(staging, ec)) {
        const fs::path to = updates / entry.path().filename();
        // The staged file is removed only after its copy succeeded; on a failure it stays there
        // for the next run, and the updates already moved remain in place.
        if (!CopyWhole(entry.path().string(), to.string(), error)) return Refuse(error);
        fs::remove(entry.path(), ec);
        std::printf("update %s\n", to.c_str());
        ++count;
    }
    std::printf("%d update%s in the inbox of %s\n", count, count == 1 ? "" : "s", Shown(s.CurrentUser()).c_str());
    return 0;
}

}  // namespace host
