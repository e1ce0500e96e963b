// Binding the VIM library by the entry names of the string table, its
// capabilities, and the probe that tells the host whether cc:Mail is there.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace mailbridge {

namespace {

// Each id names an entry point in the string table, and id minus 3500 is its slot in g.vim.proc,
// so 3534 lands in slot 34. Binding fails if one of these is missing, so code that runs after a
// successful bind calls them without a null test.
const int kRequired[] = {3501, 3502, 3503, 3504, 3505, 3506, 3507, 3510, 3508, 3509, 3511,
                         3512, 3513, 3514, 3515, 3516, 3517, 3519, 3518, 3554, 3555, 3520,
                         3521, 3522, 3523, 3524, 3525, 3526, 3527, 3528, 3529, 3533, 3534};
// These may stay null after a successful bind. Callers test the pointer first, as ListFolders does
// for 3530, MoveMessage for 3531 and RemoveMessage for 3532.
const int kOptional[] = {3530, 3531, 3532};

void Unload() {
    State& g = G();
    if (g.record && g.record->library) (void)FreeLibrary(g.record->library);  // nothing more to do with it
    if (g.record) g.record->library = nullptr;
    // The pointers lead into the library just freed, so the whole table is replaced along with the
    // handle.
    g.vim = VimEntries();
}

bool Exists(const std::string& native) {
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The mail kind from the 32-byte answer to capability 72.
int16_t KindOf(vim::QueryCapabilityProc query) {
    char answer[32] = {};
    // A missing entry, a failed query and an unknown answer all end as kind 3.
    if (!query || query(vim::kAttrMailKind, sizeof answer, answer) != vim::kOk) return 3;
    answer[sizeof answer - 1] = '\0';
    if (EqualNoCase(answer, "CCMAIL")) return 1;
    if (EqualNoCase(answer, "NOTES")) return 2;
    return 3;
}

}  // namespace

// Gathers the folders first, then returns the full path of the first regular file with this name.
// An empty string means not found, and callers test for it before loading.
std::string SearchPathFor(const std::string& name) {
    // As Win32 searches: the program's folder, the current folder, the Windows
    // folder, then PATH.
    std::vector<std::string> folders;
    char buf[4096];
    DWORD n = GetModuleFileName(nullptr, buf, sizeof buf);
    // A result as long as the buffer means the path was cut short, so that folder is left out.
    if (n > 0 && n < sizeof buf) {
        std::string program(buf, n);
        folders.push_back(program.substr(0, program.find_last_of('/')));
    }
    if (getcwd(buf, sizeof buf)) folders.push_back(buf);
    UINT w = GetWindowsDirectory(buf, sizeof buf);
    if (w > 0 && w < sizeof buf) folders.push_back(std::string(buf, w));
    if (const char* path = std::getenv("PATH")) {
        std::string all = path;
        // Empty PATH entries are skipped: "/a::/b" yields "/a" at 0, nothing at 3 and "/b" at 4,
        // then start becomes 7, past the size of 6, and the loop ends.
        for (size_t start = 0; start <= all.size();) {
            size_t end = all.find(':', start);
            if (end == std::string::npos) end = all.size();
            if (end > start) folders.push_back(all.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const std::string& folder : folders) {
        if (Exists(folder + "/" + name)) return folder + "/" + name;
    }
    return "";
}

// The outputs are set before the search, so the host gets them even when kFailed follows. No size
// comes with a4, so it must hold the name and its terminator. The probe uses its own library
// handle and leaves the bound record alone.
int Probe(int16_t* a3, char* a4, int16_t* a6) {
    if (a6) *a6 = 4;
    if (a3) *a3 = 0;
    std::string name = Str(S_CCMAIL);
    if (a4) std::memcpy(a4, name.c_str(), name.size() + 1);
    std::string path = SearchPathFor(Str(S_LIBRARY));
    if (path.empty()) return kFailed;
    HMODULE library = LoadLibrary(path.c_str());
    // From here on kFailed means one thing, a library that answers with another mail kind; one
    // that does not load or does not answer leaves kOk.
    if (!library) return kOk;
    auto query = reinterpret_cast<vim::QueryCapabilityProc>(GetProcAddress(library, Str(3534).c_str()));
    int status = kOk;
    char answer[32] = {};
    if (query && query(vim::kAttrMailKind, sizeof answer, answer) == vim::kOk) {
        answer[sizeof answer - 1] = '\0';
        if (!EqualNoCase(answer, "CCMAIL")) status = kFailed;
    }
    (void)FreeLibrary(library);  // the probe keeps nothing loaded
    return status;
}

// Needs g.record set. The order matters: every required entry is resolved before the library is
// initialised, and the capability queries come after that. A second call returns at once and keeps
// the values read the first time.
int BindVimEntryPoints() {
    State& g = G();
    MailRecord* r = g.record;
    if (r->library) return kOk;
    std::string path = SearchPathFor(Str(S_LIBRARY));
    r->library = path.empty() ? nullptr : LoadLibrary(path.c_str());
    if (!r->library) {
        WeftStopAlert(Str(S_CANNOT_OPEN).c_str());
        return kNoLibrary;
    }
    int status = kOk;
    for (int id : kRequired) {
        g.vim.proc[id - 3500] = GetProcAddress(r->library, Str(id).c_str());
        if (!g.vim.proc[id - 3500]) {
            status = kNoEntry;
            break;
        }
    }
    if (status == kOk) {
        for (int id : kOptional) g.vim.proc[id - 3500] = GetProcAddress(r->library, Str(id).c_str());
        if (g.vim.Get<vim::InitializeProc>(3501)() != vim::kOk) status = kFailed;
    }
    // Unloading clears r->library, so a later call starts afresh instead of taking a half-bound
    // library for a ready one.
    if (status != kOk) {
        HostMessage(H_VIM_ERROR);
        Unload();
        return status;
    }
    auto query = g.vim.Get<vim::QueryCapabilityProc>(3534);
    r->kind = KindOf(query);
    CopyField(r->displayName, Str(r->kind == 1 ? S_CCMAIL : S_NOTES).c_str());
    int32_t value = 0;
    // A version of 199 gives flavour 1 and 200 gives flavour 2. With no answer, version 100 and
    // flavour 1 are assumed.
    if (query(vim::kCapVersion, sizeof value, &value) == vim::kOk) {
        r->capability272 = value;
        g.flavour = value < 200 ? 1 : 2;
    } else {
        r->capability272 = 100;
        g.flavour = 1;
    }
    int32_t limit = 0;
    // A limit of 60 makes the subject size 65, and -1 makes it 256. ReadMessages uses this size as
    // the width of each subject row.
    if (query(vim::kCapSubjectLimit, sizeof limit, &limit) == vim::kOk)
        r->subjectSize = static_cast<int16_t>(limit == -1 ? 256 : limit + 5);
    r->book = 0;
    r->postOffice[0] = '\0';
    return kOk;
}

int TerminateVim() {
    State& g = G();
    if (!g.record->library) return kOk;
    // What the host left open is closed first, so that nothing outlives the library.
    if (g.record->container) (void)g.vim.Get<vim::CloseMessageContainerProc>(3519)(g.record->container);  // ending
    if (g.record->book) (void)g.vim.Get<vim::CloseAddressBookProc>(3510)(g.record->book);                 // ending
    auto terminate = g.vim.Get<vim::TerminateProc>(3505);
    if (terminate) {
        vim::Status s = terminate();
        if (s != vim::kOk) Report(s, H_VIM_ERROR);
    }
    // OpenInbox takes a non-zero container for an open inbox, so stale handles must not outlive
    // the library.
    g.record->session = g.record->book = g.record->container = 0;
    Unload();
    return kOk;
}

// An unknown bit leaves *out as the caller set it and still returns kOk. Bits 2 and 4 depend on
// the state that BindVimEntryPoints leaves behind.
int Capability(int32_t bit, int32_t* out) {
    if (!out) return kOk;
    State& g = G();
    switch (bit) {
        case 1:
        case 16:
        case 32:
        case 64: *out = 1; break;
        case 2: *out = g.flavour == 2 ? 1 : 0; break;
        case 4: *out = g.record && g.record->library ? 1 : 0; break;
        case 8:
        case 128:
        case 256:
        case 512:
        case 2048:
        case 4096:
        case 8192: *out = 0; break;
        case 1024: *out = LoginMode(); break;
        default: break;
    }
    return kOk;
}

}  // namespace mailbridge
