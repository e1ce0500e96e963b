// Printers, the print record and its dialog, and print jobs written as PDF.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/weft/weft.h"
#include "outside/weft/weft_canvas.h"
#include "weft_internal.h"
#include "win32/profile.h"
#include "win32/session.h"
#include "win32/user.h"

namespace {

// Keeps a list of printers, stores print settings in fixed-size byte records, and turns drawing
// calls into a PDF. The functions share one PrintState under one lock; Started fills in the first
// printers and the system's choice on first use. Settings travel as a record handle that Decode
// checks and Encode writes, so the dialog and the queries work on a checked copy. A job runs open,
// start page, end page, close, with one page open at a time and the page's canvas current in
// between. The PDF grows under a temporary name and takes its final one only on a successful
// close.
struct Printer {
    std::string name, driver, port;
    int32_t dpi, width, height;
};

// The print record's bytes (little-endian, no padding).
constexpr char kTag[4] = {'W', 'P', 'R', '1'};
// Byte offsets into the record. The device name has the 64 bytes from 4 to 67 and the page
// rectangle four values from 80 to 95; the other fields take 4 bytes each. Collate ends at 116,
// and with the reserved 32 the record is 148 bytes.
constexpr size_t kDevice = 4, kDpi = 68, kWidth = 72, kHeight = 76, kRect = 80, kCopies = 96, kHasRange = 100,
                 kFirst = 104, kLast = 108, kCollate = 112;
static_assert(kCollate + 4 + 32 == WEFT_PRINT_RECORD_SIZE, "32 bytes stay reserved");
constexpr int32_t kMaxCopies = 9999;

// A PDF being written. The canvas writes to tempPath, finalPath is where the rename puts it, and
// windowsPath is the name reported to callers.
struct Job {
    std::unique_ptr<WeftCairoCanvas> canvas;
    std::string finalPath, tempPath, windowsPath;
    bool pageOpen = false;
    // Counts ended pages, which tells WeftStartPage whether the canvas must first advance.
    int pagesDone = 0;
    // The canvas that was current when the page opened; it is meaningful only while pageOpen is
    // set.
    WeftCanvas* before = nullptr;
};

struct PrintState {
    std::vector<Printer> printers;
    size_t current = 0;  // into printers; meaningless when there are none
    bool started = false;
    std::string sysSeen;  // the WIN.INI device last taken over
    // Scripted dialog answers, oldest first. This queue and answerNames are pushed, popped and
    // cleared together, so their fronts belong to the same answer.
    std::deque<WeftPrintAnswer> answers;
    std::deque<std::string> answerNames;  // the answers' printer names, kept
    std::string nextFile, lastFile;
    // Null when no job is open; there is at most one.
    std::unique_ptr<Job> job;
    std::map<int32_t, std::unique_ptr<WeftCairoCanvas>> measuring;  // by resolution
};

// Recursive because functions holding it call others that take it again, such as WeftPrintDialog
// calling WeftDefaultPrintSettings. A plain mutex would deadlock there.
std::recursive_mutex g_mutex;
PrintState& State() {
    static PrintState* state = new PrintState;  // lives to the end, as the printers do
    return *state;
}

bool SameName(const std::string& a, const std::string& b) { return WeftCompareStrings(a.c_str(), b.c_str()) == 0; }

// Cuts a printer entry down to its name: "PDF Printer,Weft PDF,FILE:" gives "PDF Printer". Text
// without a comma comes back whole, and null gives an empty string.
std::string FirstField(const char* text) {
    std::string s = text ? text : "";
    return s.substr(0, s.find(','));
}

int Find(const PrintState& st, const std::string& name) {
    for (size_t i = 0; i < st.printers.size(); ++i)
        if (SameName(st.printers[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Reads the device entry of the windows section and keeps its name part. The result is empty when
// there is no entry.
std::string SysDevice() {
    char device[256];
    GetProfileString("windows", "device", "", device, sizeof device);
    return FirstField(device);
}

PrintState& Started() {
    PrintState& st = State();
    if (!st.started) {
        st.started = true;
        // Both pages have the same size although the resolutions differ, so width and height do
        // not scale with dpi.
        st.printers = {{"PDF Printer", "Weft PDF", "FILE:", 300, 2550, 3300},
                       {"Microsoft Fax", "Weft Fax", "FAX:", 200, 2550, 3300}};
        // Remembers the system's choice at the start, so that WeftCheckForSysPrinterChange reports
        // only a later change.
        st.sysSeen = SysDevice();
        int sys = Find(st, st.sysSeen);
        st.current = sys >= 0 ? static_cast<size_t>(sys) : 0;
    }
    return st;
}

// The pointer leads into the vector, so it holds only under the lock and until a printer is added
// or removed.
const Printer* Current(PrintState& st) { return st.printers.empty() ? nullptr : &st.printers[st.current]; }

// Cuts the text to fit and always ends it when there is room for a byte: "abcdef" in a buffer of 4
// becomes "abc".
void Copy(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Low byte first whatever the machine, so 300 is stored as 2C 01 00 00.
void Put32(unsigned char* p, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}
int32_t Get32(const unsigned char* p) {
    // Each byte is widened to unsigned before the shift, since shifting a high byte as a signed
    // int could overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The record's fields, checked: false when the bytes cannot be a record.
struct Settings {
    std::string device;
    int32_t dpi, width, height;
    WeftRect rect;
    int32_t copies, hasRange, first, last, collate;
};

// Accepts a record only when its size, tag, name and ranges all hold, and fills *out only then.
// Whether the named printer is still listed is not checked here; WeftApplyPrintSettings finds that
// out.
bool Decode(HGLOBAL record, Settings* out) {
    if (!record || WeftGetHandleSize(record) != WEFT_PRINT_RECORD_SIZE) return false;
    const auto* p = static_cast<const unsigned char*>(WeftLockHandle(record));
    if (!p) return false;
    Settings s{};
    // The name must have its end within its 64 bytes, because it is read as a C string just below
    // and could otherwise run on into the numbers.
    bool ok = std::memcmp(p, kTag, 4) == 0 && std::memchr(p + kDevice, 0, 64) != nullptr;
    if (ok) {
        s.device = reinterpret_cast<const char*>(p + kDevice);
        s.dpi = Get32(p + kDpi);
        s.width = Get32(p + kWidth);
        s.height = Get32(p + kHeight);
        s.rect = {Get32(p + kRect), Get32(p + kRect + 4), Get32(p + kRect + 8), Get32(p + kRect + 12)};
        s.copies = Get32(p + kCopies);
        s.hasRange = Get32(p + kHasRange);
        s.first = Get32(p + kFirst);
        s.last = Get32(p + kLast);
        s.collate = Get32(p + kCollate);
        // The rectangle must lie within the page and hold some area. The limits on dpi and page
        // size are the ones WeftAddPrinter applies, so defaults made from a listed printer pass.
        ok = s.dpi > 0 && s.dpi <= 4800 && s.width > 0 && s.width <= 32767 && s.height > 0 && s.height <= 32767 &&
             s.rect.left >= 0 && s.rect.top >= 0 && s.rect.right <= s.width && s.rect.bottom <= s.height &&
             s.rect.left < s.rect.right && s.rect.top < s.rect.bottom && s.copies >= 1 && s.copies <= kMaxCopies &&
             (s.hasRange == 0 || s.hasRange == 1) && s.first >= 0 && s.last >= 0 && (s.collate == 0 || s.collate == 1);
    }
    (void)GlobalUnlock(record);  // answers the lock count
    if (ok && out) *out = s;
    return ok;
}

// Writes the settings without checking ranges, so callers must pass values that Decode will
// accept.
bool Encode(HGLOBAL record, const Settings& s) {
    if (!record || WeftGetHandleSize(record) != WEFT_PRINT_RECORD_SIZE) return false;
    auto* p = static_cast<unsigned char*>(WeftLockHandle(record));
    if (!p) return false;
    // Clears the reserved bytes and the rest of the name field, so nothing of an earlier record
    // remains.
    std::memset(p, 0, WEFT_PRINT_RECORD_SIZE);
    std::memcpy(p, kTag, 4);
    Copy(s.device, reinterpret_cast<char*>(p + kDevice), 64);
    Put32(p + kDpi, s.dpi);
    Put32(p + kWidth, s.width);
    Put32(p + kHeight, s.height);
    Put32(p + kRect, s.rect.left);
    Put32(p + kRect + 4, s.rect.top);
    Put32(p + kRect + 8, s.rect.right);
    Put32(p + kRect + 12, s.rect.bottom);
    Put32(p + kCopies, s.copies);
    Put32(p + kHasRange, s.hasRange);
    Put32(p + kFirst, s.first);
    Put32(p + kLast, s.last);
    Put32(p + kCollate, s.collate);
    (void)GlobalUnlock(record);  // as above
    return true;
}

Settings Defaults(const Printer& printer) {
    // The whole page as rectangle, one copy, no page range and no collating.
    return {
        printer.name, printer.dpi, printer.width, printer.height, {0, 0, printer.width, printer.height}, 1, 0, 0, 0, 0};
}

// Makes the file's bytes durable before the rename publishes it.
bool Sync(const std::string& native) {
    // A descriptor opened for reading is enough, since fsync works on the file and not on what
    // this descriptor wrote.
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Gives drawing back to the earlier canvas if a page is open, and does nothing otherwise. It must
// run before the job's canvas is destroyed, or the current canvas would dangle.
void EndJobCanvas(Job& job) {
    if (job.pageOpen) {
        WeftSetCanvas(job.before);
        job.pageOpen = false;
    }
}

}  // namespace

WeftCanvas* weft::detail::DefaultPrinterMetrics() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    PrintState& st = Started();
    const Printer* p = Current(st);
    if (!p) return nullptr;
    // One measuring canvas is kept per resolution, so printers with equal dpi share it. The cache
    // owns it, and the pointer handed out lasts until ReleasePrinting. An opening that gave null
    // is tried again at the next call.
    auto& canvas = st.measuring[p->dpi];
    if (!canvas) canvas = WeftCairoCanvas::OpenMeasuring(p->dpi);
    return canvas.get();
}

void weft::detail::ReleasePrinting() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Uses State rather than Started, so that releasing does not set up printers nobody has used.
    PrintState& st = State();
    if (st.job) {
        EndJobCanvas(*st.job);
        (void)st.job->canvas->Close();  // the job is given up: its file goes
        (void)std::remove(st.job->tempPath.c_str());
        st.job.reset();
    }
    st.measuring.clear();
}

BOOL WeftIsPrinterInstalled() { return WeftCountPrinters() > 0; }

int WeftCountPrinters() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return static_cast<int>(Started().printers.size());
}

BOOL WeftGetPrinterEntry(int index, char* buffer, int size) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    PrintState& st = Started();
    if (index < 0 || index >= static_cast<int>(st.printers.size()) || !buffer || size <= 0) return FALSE;
    const Printer& p = st.printers[static_cast<size_t>(index)];
    // A short buffer cuts the entry and still gives TRUE.
    Copy(p.name + "," + p.driver + "," + p.port, buffer, size);
    return TRUE;
}

BOOL WeftAddPrinter(const char* name, const char* driver, const char* port, int32_t dpi, int32_t pageWidth,
                    int32_t pageHeight) {
    // A comma would end the name early in FirstField, and 63 characters are the most that fit the
    // record's name field with its terminator.
    if (!name || !*name || std::strchr(name, ',') || std::strlen(name) > 63) return FALSE;
    if (dpi <= 0 || dpi > 4800 || pageWidth <= 0 || pageWidth > 32767 || pageHeight <= 0 || pageHeight > 32767)
        return FALSE;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    PrintState& st = Started();
    Printer p{name, driver ? driver : "", port ? port : "", dpi, pageWidth, pageHeight};
    // A known name is replaced in place, so its index, and with it the current printer, stays
    // right.
    int at = Find(st, name);
    if (at >= 0)
        st.printers[static_cast<size_t>(at)] = p;
    else
        st.printers.push_back(p);
    return TRUE;
}

BOOL WeftRemovePrinter(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    PrintState& st = Started();
    int at = Find(st, FirstField(name));
    if (at < 0) return FALSE;
    // Erasing shifts the later indexes, so the current printer is found again by name. With A, B,
    // C and C current, removing A moves the index from 2 to 1. If the current printer itself goes,
    // the first one takes over.
    std::string current = Current(st)->name;
    st.printers.erase(st.printers.begin() + at);
    int now = Find(st, current);
    st.current = now >= 0 ? static_cast<size_t>(now) : 0;
    return TRUE;
}

BOOL WeftGetPrinter(char* buffer, int size) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    PrintState& st = Started();
    return st.printers.empty() ? FALSE : WeftGetPrinterEntry(static_cast<int>(st.current), buffer, size);
}

BOOL WeftSetPrinter(const char* printer) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    PrintState& st = Started();
    // Takes a bare name or a whole entry as WeftGetPrinter returns it, since only the part before
    // the first comma counts.
    int at = Find(st, FirstField(printer));
    if (at < 0) return FALSE;
    st.current = static_cast<size_t>(at);
    return TRUE;
}

BOOL WeftCheckForSysPrinterChange() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    PrintState& st = Started();
    std::string sys = SysDevice();
    // The comparison is with the system's last seen choice, not the current printer, so a printer
    // picked through WeftSetPrinter stays until the system setting itself changes.
    if (sys.empty() || SameName(sys, st.sysSeen)) return FALSE;
    int at = Find(st, sys);
    if (at < 0) return FALSE;  // not one of ours: try again when it is listed
    st.sysSeen = sys;
    // If the program had already picked the printer the system now names, the setting is noted but
    // no change is reported.
    bool changed = static_cast<size_t>(at) != st.current;
    st.current = static_cast<size_t>(at);
    return changed ? TRUE : FALSE;
}

int32_t WeftGetPrinterResolution() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const Printer* p = Current(Started());
    return p ? p->dpi : 0;
}

// The caller owns the handle. Without a printer its bytes are still zero, so the tag is missing
// and Decode refuses it. The result is null when the allocation fails.
HGLOBAL WeftNewPrintRecord() {
    HGLOBAL record = WeftNewHandle(WEFT_PRINT_RECORD_SIZE);
    if (record) (void)WeftDefaultPrintSettings(record);  // without a printer the record stays empty
    return record;
}

BOOL WeftDefaultPrintSettings(HGLOBAL record) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const Printer* p = Current(Started());
    // The lock is held until the record is written, so the printer cannot be removed while its
    // defaults are read.
    return p && Encode(record, Defaults(*p)) ? TRUE : FALSE;
}

// Only selects the record's printer. It fails, and the current printer stays, when the record is
// invalid or its printer is no longer listed.
BOOL WeftApplyPrintSettings(HGLOBAL record) {
    Settings s;
    if (!Decode(record, &s)) return FALSE;
    return WeftSetPrinter(s.device.c_str());
}

void WeftScriptPrintDialog(const WeftPrintAnswer* answer) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    PrintState& st = Started();
    if (!answer) {
        st.answers.clear();
        st.answerNames.clear();
        return;
    }
    st.answers.push_back(*answer);
    // The name is copied here because the caller's string may be gone by the time the dialog runs;
    // the dialog reads this copy.
    st.answerNames.push_back(answer->printer ? answer->printer : "");
}

BOOL WeftPrintDialog(HGLOBAL record) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    PrintState& st = Started();
    Settings s;
    if (!Decode(record, &s)) {
        // No usable settings: the dialog starts from the current printer's.
        if (!WeftDefaultPrintSettings(record) || !Decode(record, &s)) return FALSE;
    }
    if (st.answers.empty()) return TRUE;  // Enter on the dialog as it opens
    // The answer is taken off the queue before it is judged, so a cancelled or refused one is used
    // up too. The record is written only at the end, so those answers do not change it.
    WeftPrintAnswer a = st.answers.front();
    std::string name = st.answerNames.front();
    st.answers.pop_front();
    st.answerNames.pop_front();
    if (!a.ok) return FALSE;
    if (!name.empty()) {
        int at = Find(st, name);
        if (at < 0) return FALSE;  // a printer the dialog does not offer
        s.device = st.printers[static_cast<size_t>(at)].name;
        // Resolution, page size and rectangle are replaced together: the old rectangle might not
        // fit the new page, and Decode would then refuse the record.
        Settings d = Defaults(st.printers[static_cast<size_t>(at)]);
        s.dpi = d.dpi;
        s.width = d.width;
        s.height = d.height;
        s.rect = d.rect;
    }
    // Zero or less keeps the record's count, and 20000 becomes 9999.
    if (a.copies > 0) s.copies = std::min(a.copies, kMaxCopies);
    if (a.firstPage > 0 || a.lastPage > 0) {
        s.hasRange = 1;
        // A missing first page means 1, and the last is never before the first: 0 and 5 give 1 to
        // 5, while 7 and 0 give 7 to 7.
        s.first = std::max(a.firstPage, 1);
        s.last = std::max(a.lastPage, s.first);
    } else {
        s.hasRange = 0;
        s.first = s.last = 0;
    }
    // A negative value leaves the record's setting as it is.
    if (a.collate >= 0) s.collate = a.collate ? 1 : 0;
    return Encode(record, s) ? TRUE : FALSE;
}

BOOL WeftGetPrintInfo(HGLOBAL record, int code, void* value) {
    Settings s;
    if (!value || !Decode(record, &s)) return FALSE;
    int32_t v = 0;
    switch (code) {
        // This code alone expects a WeftRect behind value; the others store an int32_t. When the
        // call fails, value is not written.
        case WEFT_PRINT_PAGE_RECT: *static_cast<WeftRect*>(value) = s.rect; return TRUE;
        case WEFT_PRINT_COPIES: v = s.copies; break;
        case WEFT_PRINT_HAS_RANGE: v = s.hasRange; break;
        case WEFT_PRINT_FIRST_PAGE: v = s.first; break;
        case WEFT_PRINT_LAST_PAGE: v = s.last; break;
        case WEFT_PRINT_COLLATE: v = s.collate; break;
        default: return FALSE;
    }
    *static_cast<int32_t*>(value) = v;
    return TRUE;
}

void WeftSetPrintFile(const char* path) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Holds for the next job only. Null or an empty path makes the job choose a unique name.
    Started().nextFile = path ? path : "";
}

int WeftGetLastPrintFile(char* buffer, int size) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Copy(Started().lastFile, buffer, size);
    // The length of what was copied, which is less than the full path when the buffer is short.
    return buffer && size > 0 ? static_cast<int>(std::strlen(buffer)) : 0;
}

int WeftOpenPrintJob(const char* title, int32_t pages) {
    (void)pages;  // the PDF needs no page count ahead
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    PrintState& st = Started();
    const Printer* printer = Current(st);
    if (!printer || st.job) return WEFT_PRINT_ERROR;
    auto job = std::make_unique<Job>();
    job->windowsPath = st.nextFile;
    // The chosen file is used up even if opening fails further on, so the next job does not pick
    // it up by surprise.
    st.nextFile.clear();
    if (job->windowsPath.empty()) {
        WeftFileSpec spec;
        if (!WeftCreateUniqueFileName(nullptr, &spec) || !WeftAppendFileExt(&spec, "pdf")) return WEFT_PRINT_ERROR;
        job->windowsPath = spec.path;
    }
    job->finalPath = win32::NativeFileName(job->windowsPath.c_str());
    if (job->finalPath.empty()) return WEFT_PRINT_ERROR;
    // Beside the final file, so the rename stays within one directory, and with the process id so
    // that two processes do not share a temporary name.
    job->tempPath = job->finalPath + ".~" + std::to_string(getpid());
    job->canvas = WeftCairoCanvas::OpenPdf(job->tempPath, printer->width, printer->height);
    if (!job->canvas) return WEFT_PRINT_ERROR;
    job->canvas->SetTitle(title ? title : "");
    // The job enters the shared state only when complete, so a failure above leaves no half-open
    // job.
    st.job = std::move(job);
    return 0;
}

int WeftStartPage() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Job* job = State().job.get();
    if (!job || job->pageOpen) return WEFT_PRINT_ERROR;
    // The previous page is finished here rather than in WeftEndPage, so no blank page follows the
    // last one.
    if (job->pagesDone > 0) job->canvas->NextPage();  // the canvas opens on its first page
    job->pageOpen = true;
    job->before = WeftSetCanvas(job->canvas.get());
    return 0;
}

int WeftEndPage() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Job* job = State().job.get();
    if (!job || !job->pageOpen) return WEFT_PRINT_ERROR;
    // Comes before the earlier canvas returns, so the reset runs while the page's canvas is still
    // current.
    weft::detail::ResetDrawing();
    EndJobCanvas(*job);
    ++job->pagesDone;
    return 0;
}

int WeftClosePrintJob() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    PrintState& st = State();
    if (!st.job) return WEFT_PRINT_ERROR;
    // Taken out of the shared state first, so that a new job can be opened whether this one
    // succeeds or fails.
    std::unique_ptr<Job> job = std::move(st.job);
    if (job->pageOpen) {  // a page left open ends with the job
        weft::detail::ResetDrawing();
        EndJobCanvas(*job);
    }
    // A job without pages gives one blank page: a PDF has at least one.
    bool ok =
        job->canvas->Close() && Sync(job->tempPath) && std::rename(job->tempPath.c_str(), job->finalPath.c_str()) == 0;
    // Closing, syncing and renaming stop at the first failure, so the final name never gets a file
    // whose close or sync failed.
    if (!ok) {
        (void)std::remove(job->tempPath.c_str());  // a failed job leaves nothing
        return WEFT_PRINT_ERROR;
    }
    // Set only on success, so a failed job leaves the previous file's name in place.
    st.lastFile = job->windowsPath;
    return 0;
}
