#pragma once
// bedrock: the maker's shared services as the system uses them: paths, byte
// buffers, memory files over buffers, dates and times, the 4-byte time value,
// phone numbers, text pools, byte order, file locks, the system kind and the
// reading of numbers from stored texts. Formats are described in
// outside/bedrock/README.md.
#include <compare>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "mfc/afx_types.h"
#include "mfc/archive.h"
#include "mfc/cstring.h"
#include "mfc/file.h"
#include "win32/win32.h"

// ------------------------------------------------------------------ paths

// A file path as text. Both '/' and '\\' separate folders.
class CBedrockPath {
public:
    CBedrockPath() = default;
    CBedrockPath(const char* text);
    CBedrockPath(const CString& text) : CBedrockPath(static_cast<const char*>(text)) {}
    CBedrockPath(const CBedrockPath&) = default;
    CBedrockPath& operator=(const CBedrockPath&) = default;
    CBedrockPath& operator=(const char* text);

    // Replaces the extension of the file name (the part from its last '.') by
    // ext; ext may be given with or without its dot; "" removes the extension.
    void SetExtension(const char* ext);
    // Replaces the whole file name (the part after the last separator).
    void SetFileName(const char* name);
    // The folder part including its final separator ("" when there is none).
    CString GetFolder() const;
    CString GetFileName() const;
    CString GetExtension() const;  // with its dot; "" when none

    BOOL IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }

    // Whether both paths name the same file: the same existing file, or else
    // the same absolute path once "." and ".." are resolved.
    bool operator==(const CBedrockPath& other) const;
    bool operator!=(const CBedrockPath& other) const { return !(*this == other); }

    operator const char*() const { return text_.c_str(); }
    const std::string& str() const { return text_; }

private:
    size_t NameStart() const;
    std::string text_;
};

// Archive form of a path: its text in the framework's string form.
CArchive& operator<<(CArchive& ar, const CBedrockPath& path);
CArchive& operator>>(CArchive& ar, CBedrockPath& path);

// ------------------------------------------------------------------ buffers

// A growable byte block {data, length, capacity}. The bytes are followed by a
// zero byte that is not counted, so a buffer of text can be read as a string.
class CBedrockBuffer {
public:
    CBedrockBuffer() = default;
    CBedrockBuffer(const void* data, UINT length) { SetData(data, length); }
    CBedrockBuffer(const CBedrockBuffer& other) { SetData(other.GetData(), other.GetLength()); }
    CBedrockBuffer& operator=(const CBedrockBuffer& other);
    ~CBedrockBuffer();

    BYTE* GetData() { return data_; }
    const BYTE* GetData() const { return data_; }
    UINT GetLength() const { return length_; }
    UINT GetSize() const { return capacity_; }  // room before it must grow
    BOOL IsEmpty() const { return length_ == 0; }

    // Replaces the contents by a copy of length bytes (data may be null only
    // when length is 0).
    void SetData(const void* data, UINT length);
    // Sets the length, growing the room when needed (new bytes are zero);
    // 0 empties the buffer and gives its room back.
    void SetLength(UINT length);
    // Makes room for at least size bytes; the length is kept (cut when larger).
    void SetSize(UINT size);
    // Cuts the length to at most length bytes, keeping the room.
    void Truncate(UINT length);

    CBedrockBuffer& operator+=(const char* text);  // the text's bytes, no zero
    void AppendChar(char ch);
    void Append(const void* data, UINT length);

    // Archive form: the length as 32 bits, then the bytes.
    void Serialize(CArchive& ar);

private:
    void Reserve(UINT size);
    BYTE* data_ = nullptr;
    UINT length_ = 0;
    UINT capacity_ = 0;
};

// A read-only memory file over a buffer's bytes, for a loading archive. The
// buffer must outlive the file and not change while it is open.
class CBedrockMemFile : public CMemFile {
public:
    explicit CBedrockMemFile(const CBedrockBuffer& buffer);
    void Write(const void* buffer, UINT count) override;  // throws: read-only
    void SetLength(DWORD newLength) override;             // throws: read-only
};

// Reads the whole file at path into buffer: non-zero on success; on failure
// zero with the win32 last-error code set (the buffer is then emptied).
BOOL BedrockReadFileToBuffer(const char* path, CBedrockBuffer& buffer);

// ------------------------------------------------------------------ dates

// A span of time: a signed 32-bit count of seconds.
class CBedrockTimeSpan {
public:
    CBedrockTimeSpan() = default;
    explicit CBedrockTimeSpan(LONG seconds) : seconds_(seconds) {}
    CBedrockTimeSpan(LONG days, int hours, int minutes, int seconds)
        : seconds_(days * 86400 + hours * 3600 + minutes * 60 + seconds) {}
    LONG GetTotalSeconds() const { return seconds_; }
    friend bool operator==(const CBedrockTimeSpan&, const CBedrockTimeSpan&) = default;
    friend auto operator<=>(const CBedrockTimeSpan&, const CBedrockTimeSpan&) = default;

private:
    LONG seconds_ = 0;
};

// A date and time {date yyyymmdd, seconds since midnight or -1 for none}.
// Date 0 is the empty value. Values compare as the pair (date, time), so a
// value without a time comes before the same date at midnight.
class CBedrockDateTime {
public:
    CBedrockDateTime() = default;  // empty: date 0, time -1
    CBedrockDateTime(int year, int month, int day, int hour, int minute, int second);
    // From the two stored words as they are.
    static CBedrockDateTime FromWords(LONG date, LONG time);

    LONG GetDate() const { return date_; }
    LONG GetTime() const { return time_; }
    BOOL IsEmpty() const { return date_ == 0; }
    BOOL HasTime() const { return time_ >= 0; }

    // The parts of the date word; 0 for a word outside the representable
    // range (the one word whose magnitude does not fit).
    int GetYear() const { return date_ == kUnrepresentable ? 0 : date_ / 10000; }
    int GetMonth() const { return date_ == kUnrepresentable ? 0 : (date_ < 0 ? -date_ : date_) / 100 % 100; }
    int GetDay() const { return date_ == kUnrepresentable ? 0 : (date_ < 0 ? -date_ : date_) % 100; }
    // Whether year, month and day name a day of the calendar whose date word
    // fits (years -214747 to 214747, the month 1 to 12, the day in the month).
    static BOOL IsValidDate(int year, int month, int day);
    int GetHour() const { return time_ < 0 ? 0 : time_ / 3600; }
    int GetMinute() const { return time_ < 0 ? 0 : time_ / 60 % 60; }
    int GetSecond() const { return time_ < 0 ? 0 : time_ % 60; }
    // 0 Sunday to 6 Saturday; -1 for the empty value.
    int GetDayOfWeek() const;

    // SetDate(0, 0, 0) blanks the date (the time is kept). A date or time
    // whose word would not fit is refused: the date becomes empty, the time
    // none (as does a date word outside the range given to FromWords).
    void SetDate(int year, int month, int day);
    void SetTime(int hour, int minute, int second);
    void ClearTime() { time_ = -1; }

    // Moves the value by a span of seconds across days, months and years.
    // An empty value stays empty; a value without a time moves by the whole
    // days in the span (taken from midnight) and keeps no time.
    CBedrockDateTime operator+(int64_t seconds) const;
    CBedrockDateTime operator-(int64_t seconds) const { return *this + (-seconds); }
    CBedrockDateTime& operator+=(int64_t seconds) { return *this = *this + seconds; }
    CBedrockDateTime& operator-=(int64_t seconds) { return *this = *this + (-seconds); }
    CBedrockDateTime operator+(const CBedrockTimeSpan& span) const { return *this + int64_t{span.GetTotalSeconds()}; }
    CBedrockDateTime operator-(const CBedrockTimeSpan& span) const { return *this - int64_t{span.GetTotalSeconds()}; }
    CBedrockDateTime& operator+=(const CBedrockTimeSpan& span) { return *this = *this + span; }
    CBedrockDateTime& operator-=(const CBedrockTimeSpan& span) { return *this = *this - span; }

    // Whole minutes since 1970-01-01 00:00 (negative before); a value without
    // a time counts from its midnight. Stored in files, so the origin never
    // changes. The empty value gives 0.
    LONG GetMinuteNumber() const;
    // The inverse: the date and time (whole minutes) of a minute number.
    void SetMinuteNumber(LONG minutes);
    // The current local date and time (whole seconds) from the process clock.
    void SetToday();

    friend bool operator==(const CBedrockDateTime&, const CBedrockDateTime&) = default;
    friend auto operator<=>(const CBedrockDateTime& a, const CBedrockDateTime& b) {
        if (auto c = a.date_ <=> b.date_; c != 0) return c;
        return a.time_ <=> b.time_;
    }

private:
    static constexpr LONG kUnrepresentable = -2147483647 - 1;
    LONG date_ = 0;
    LONG time_ = -1;
};

// ------------------------------------------------------------------ 4-byte time

// The 4-byte time value: unsigned seconds since 1970-01-01 00:00:00 UTC.
class CBedrockTime {
public:
    CBedrockTime() = default;
    explicit CBedrockTime(DWORD seconds) : t_(seconds) {}
    DWORD GetValue() const { return t_; }

    friend bool operator==(const CBedrockTime&, const CBedrockTime&) = default;
    friend auto operator<=>(const CBedrockTime& a, const CBedrockTime& b) { return a.t_ <=> b.t_; }

private:
    DWORD t_ = 0;
};

// The record and notice stamps are this 4-byte value.
using CBedrockTimeStamp = CBedrockTime;

// Archive form: the 32-bit value, least significant byte first.
CArchive& operator<<(CArchive& ar, const CBedrockTime& time);
CArchive& operator>>(CArchive& ar, CBedrockTime& time);

// The current time from the process clock (companion::CurrentClock()),
// clamped to the 32-bit range.
CBedrockTime BedrockGetCurrentTime();

// ------------------------------------------------------------------ phones

// A phone number kept as the text it was set from, without trailing blanks
// (stored fields are blank-padded to their width).
class CBedrockPhone {
public:
    CBedrockPhone() = default;
    explicit CBedrockPhone(const char* text) { SetNumber(text); }
    void SetNumber(const char* text);
    // The number's text. Every form (flags 0 and 1) is that text: there is one
    // stored form, so keys and comparisons agree.
    CString GetNumber(int flags = 0) const;
    BOOL IsEmpty() const { return number_.IsEmpty(); }

    // The parts of a text of the form "+CC (AREA) rest", "+CC rest" or
    // "(AREA) rest": the country code without its plus, the area code without
    // its parentheses and the rest. Any other text is all rest.
    CString GetCountryCode() const;
    CString GetAreaCode() const;
    CString GetLocalNumber() const;
    // Sets the number from its parts; the stored text is their display form.
    void SetParts(const char* country, const char* area, const char* rest);
    // The display form "+CC (AREA) rest": one blank between the parts, a
    // missing part left out with its blank. The fax module's dialling rules
    // read this form, so it never varies.
    CString GetDisplayText() const;

    friend bool operator==(const CBedrockPhone& a, const CBedrockPhone& b) { return a.number_ == b.number_; }

private:
    CString number_;
};

// ------------------------------------------------------------------ pools

// Keeps copies of texts; each copy's address stays valid until Empty.
class CBedrockPool {
public:
    const char* Add(const char* text);
    const char* Add(const char* text, int length);
    void Empty() { texts_.clear(); }
    int GetCount() const { return static_cast<int>(texts_.size()); }

private:
    std::deque<std::string> texts_;
};

// ------------------------------------------------------------------ services

// 32-bit integers in the byte order of the system's files: least significant first.
// Inline: the item stream reads and writes several per item.
inline LONG BedrockGetLong(const void* bytes) {
    const BYTE* b = static_cast<const BYTE*>(bytes);
    return static_cast<LONG>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}
inline void BedrockPutLong(void* bytes, LONG value) {
    BYTE* b = static_cast<BYTE*>(bytes);
    const uint32_t v = static_cast<uint32_t>(value);
    b[0] = static_cast<BYTE>(v);
    b[1] = static_cast<BYTE>(v >> 8);
    b[2] = static_cast<BYTE>(v >> 16);
    b[3] = static_cast<BYTE>(v >> 24);
}

// Locks length bytes from offset of an open win32 file handle without waiting:
// non-zero when taken. Released with UnlockFile on the same range.
BOOL BedrockLockFileRange(HANDLE file, DWORD offset, DWORD length);

// The kind of system. 1, the default, polls the tick count and copies files by
// hand; another kind takes timer callbacks and lets the system copy files. Set
// by the environment variable COMPANION_SYSTEM_KIND, read once when the library
// loads; the win32 layer's timers deliver as the kind says.
int BedrockGetSystemKind();
// Sets the kind (1, 2 or 3; anything else is 1) and the win32 timer delivery
// with it, for timers set from now on; answers the kind before. For tests.
int BedrockSetSystemKind(int kind);

// A number read from a stored text: blanks (space, tab, CR, LF, VT, FF) are
// skipped, one '+' or '-' is taken, then decimal digits up to the first other
// character; no digits give 0. Values beyond the 32-bit range are clamped.
// length -1 reads up to the terminating zero, otherwise at most length bytes.
LONG BedrockTextToLong(const char* text, int length = -1);

// ------------------------------------------------------------------ mapped files

// A whole file mapped read-only. An empty file opens and maps to nothing
// (size 0, no data).
class CBedrockMappedFile {
public:
    CBedrockMappedFile() = default;
    ~CBedrockMappedFile() { Close(); }
    CBedrockMappedFile(const CBedrockMappedFile&) = delete;
    CBedrockMappedFile& operator=(const CBedrockMappedFile&) = delete;

    // Closes what was open, then maps the file: non-zero on success; on
    // failure zero with the win32 last-error code set (2 no file, 3 no
    // folder, 5 a folder or no access, 32 held by another without read
    // sharing, 223 larger than 4 GiB).
    BOOL Open(const char* path);
    BOOL IsOpen() const { return m_bOpen; }
    DWORD GetSize() const { return m_nSize; }
    const BYTE* GetData() const { return m_pData; }
    void Close();

private:
    const BYTE* m_pData = nullptr;
    DWORD m_nSize = 0;
    BOOL m_bOpen = FALSE;
};

// ------------------------------------------------------------------ staging

// A staging area for a folder: new files are made in a fresh folder of their
// own and moved into place together by Commit, or thrown away by Reset.
class CBedrockStaging {
public:
    CBedrockStaging() = default;
    ~CBedrockStaging();  // resets what was begun and not committed
    CBedrockStaging(const CBedrockStaging&) = delete;
    CBedrockStaging& operator=(const CBedrockStaging&) = delete;

    // Resets a previous area, then makes an empty staging folder inside
    // folder (which must exist); non-zero on success.
    BOOL Begin(const char* folder);
    BOOL IsBegun() const { return !m_strStage.IsEmpty(); }
    // The staging folder, with its final separator ("" when none is begun).
    const CString& GetFolder() const { return m_strStage; }
    // Where a file of that name is made to be committed with the area.
    CBedrockPath GetPath(const char* fileName) const;
    // Moves every file of the staging folder into folder (null or "": the
    // folder given to Begin), replacing files of the same name, and removes
    // the staging folder; non-zero when every file moved. On failure the files
    // not yet moved stay staged, for a Reset.
    BOOL Commit(const char* folder = nullptr);
    // Deletes the staged files and the staging folder; non-zero when nothing
    // is left of them (also when nothing was begun).
    BOOL Reset();

private:
    CString m_strTarget;
    CString m_strStage;
};

// The next variant of a name that is taken: a number at the end of the name
// goes up by one ("Smith 2" -> "Smith 3", "Box9" -> "Box10"); a name without
// one gets " 2" ("Smith" -> "Smith 2").
void BedrockNextName(CString& name);

// ------------------------------------------------------------------ texts

// Replaces every occurrence of a placeholder ("$u", "$r", "$s", "$f") in text
// by value; returns the number of replacements.
int BedrockSubstitute(CString& text, const char* placeholder, const char* value);

// Initial capitals: every Windows-1252 letter that starts a word (the first
// byte, or one after a byte that is neither a letter, a digit nor an
// apostrophe) becomes upper case; other letters are left as they are, so
// "mcDonald" becomes "McDonald".
void BedrockMakeInitialCaps(CString& text);

// The number format text of the international settings for a count of
// decimal places: "#,##0", then "." and that many "0" (a negative count gives
// none, more than 15 give 15). The layout the formatting objects read is in
// outside/bedrock/sort_keys.h.
CString BedrockGetNumberFormat(int decimals);

// The process-wide cancel word: set when a user cancels a progress dialog,
// cleared by each run when it starts.
extern volatile LONG g_bedrockCancel;

// ------------------------------------------------------------------ progress

// A progress dialog. There is no window here: the dialog keeps its range,
// text and position, and a user's Cancel is played by a script that tests set
// (BedrockScriptProgressCancel). A cancel sets the dialog's cancel word and the
// process-wide g_bedrockCancel.
class CBedrockProgressHandler;

class CBedrockProgress {
public:
    CBedrockProgress() = default;
    ~CBedrockProgress() { Destroy(); }
    CBedrockProgress(const CBedrockProgress&) = delete;
    CBedrockProgress& operator=(const CBedrockProgress&) = delete;

    // Shows the dialog with the range low..high (swapped when reversed), the
    // position at low, no text and the cancel word clear; non-zero on success.
    BOOL Create(int low, int high);
    void SetText(const char* text);
    // Moves to a position (clamped to the range): 0 when the user has
    // cancelled (now or before), otherwise non-zero.
    BOOL SetPos(int position);
    // One step further; answers as SetPos.
    BOOL Step() { return SetPos(m_nPos + 1); }
    // Hides the dialog (a routed one ends at its handler).
    void Destroy();

    BOOL IsShown() const { return m_bShown; }
    int GetLow() const { return m_nLow; }
    int GetHigh() const { return m_nHigh; }
    int GetPos() const { return m_nPos; }
    const CString& GetText() const { return m_strText; }
    // Non-zero once the user has pressed Cancel.
    LONG GetCancelled() const { return m_nCancelled; }

private:
    bool Routed() const;

    int m_nLow = 0;
    int m_nHigh = 0;
    LONG m_nCancelled = 0;
    int m_nPos = 0;
    BOOL m_bShown = FALSE;
    CString m_strText;
    // The handler the dialog was routed to when it was shown (null: shown here).
    CBedrockProgressHandler* m_pHandler = nullptr;
};

// Takes over the progress dialogs when bedrock has no window of its own to
// show them in: a dialog shown while a handler is installed hands Create,
// SetText, each position change and Destroy to it instead (and the scripted
// Cancel does not apply; the handler decides). A zero answer from Start or
// Step counts as the user's Cancel.
class CBedrockProgressHandler {
public:
    virtual ~CBedrockProgressHandler() = default;
    virtual int Start(int low, int high) = 0;
    virtual int Step(int position) = 0;
    virtual int SetText(const char* text) = 0;
    virtual int End() = 0;
};

// Installs the handler of the dialogs shown from now on (null: none) and
// answers the one installed before.
CBedrockProgressHandler* BedrockSetBusy(CBedrockProgressHandler* handler);
CBedrockProgressHandler* BedrockGetBusy();

// The window bedrock shows its own dialogs over; null when it has none, which
// is how a component runs inside a host here. Tests set one to stand for a
// program with its own main window.
void* BedrockGetMainWindow();
void BedrockSetMainWindow(void* window);

// The value a caller passes for bedrock's default when it starts a host's
// progress display.
extern int g_bedrockDefault;

// The user's Cancel as a script: the user presses Cancel at the steps-th
// position change of any progress dialog from now on (1: the next one);
// 0 or a negative count: never. Answers the count that was left before.
int BedrockScriptProgressCancel(int steps);

// ------------------------------------------------------------------ resource lists

// A reader of a list resource: UTF-16 (little-endian) texts, each ended by a
// NUL; an empty text ends the list. In a two-part list an entry's two texts are
// separated by a tab (U+0009) inside its one text; without a tab the second
// text is empty.
struct CBedrockListFile;

enum {
    BEDROCK_LIST_ENTRY = 0,     // an entry was read
    BEDROCK_LIST_END = 1,       // the empty text that ends the list was reached
    BEDROCK_LIST_DAMAGED = -1,  // the data ended inside a text or before the end mark
};

// Opens a reader on size bytes at data (which must outlive it); null when
// there is no data.
CBedrockListFile* BedrockOpenListFile(const void* data, DWORD size);
// Reads the next entry: mode 1 one text (second emptied), mode 2 two texts.
// Answers BEDROCK_LIST_ENTRY, BEDROCK_LIST_END or BEDROCK_LIST_DAMAGED; after
// the end or damage every further read gives the same answer.
int BedrockReadListEntry(CBedrockListFile* file, int mode, std::u16string& first, std::u16string& second);
void BedrockCloseListFile(CBedrockListFile* file);

// ------------------------------------------------------------------ passwords

// The stored form of a password: a salted one-way hash (Argon2id through
// libsodium) of the password folded to upper case, as printable ASCII
// (no NUL, no byte 31). The empty password stays empty. The hash text starts
// with "$argon2id$" and carries its salt and cost, so a check needs nothing else.
CString BedrockHashPassword(const char* password);
// Whether the stored text is a hash made by BedrockHashPassword.
BOOL BedrockIsPasswordHash(const char* stored);
// Whether password matches the stored text: a hash is checked by hashing the
// folded password with the stored salt and cost; any other stored text is a
// password kept in the clear by an older database and is compared without
// regard to case. An empty stored text matches only the empty password.
BOOL BedrockCheckPassword(const char* password, const char* stored);
// The cost of new hashes: Argon2id passes and memory in KiB. The default is 2
// passes over 8192 KiB, or what the environment variable
// COMPANION_PASSWORD_HASH_COST gives as "passes,KiB" (read once). Values below
// libsodium's minimums (1 pass, 8 KiB) are raised to them.
void BedrockSetPasswordHashCost(unsigned passes, unsigned kibibytes);
void BedrockGetPasswordHashCost(unsigned* passes, unsigned* kibibytes);

// ------------------------------------------------------------------ plug-in lists

// The plug-in files of one folder whose names match a pattern ("*.so"), with
// what their owner learned about each kept in a list file in that folder, so a
// file is described (usually by loading it) only when it is new or changed.
// An entry is the owner's object; the list calls the owner back to make one
// from a new file, read one from or write one to a cache record, and delete one.
// The list file's framing is written down in outside/bedrock/README.md.
class CBedrockPluginList {
public:
    // Makes the entry of a new or changed file; null leaves the file out.
    typedef void* (*MakeProc)(const char* path);
    // Reads an entry from its cache record; null (or an archive exception)
    // makes the file count as new.
    typedef void* (*ReadProc)(CArchive& ar);
    typedef void (*WriteProc)(CArchive& ar, void* entry);
    typedef void (*DeleteProc)(void* entry);

    CBedrockPluginList(MakeProc make, ReadProc read, WriteProc write, DeleteProc remove);
    ~CBedrockPluginList();  // Clear(TRUE)
    CBedrockPluginList(const CBedrockPluginList&) = delete;
    CBedrockPluginList& operator=(const CBedrockPluginList&) = delete;

    // Fills the list from the files of the folder that match the pattern, in
    // name order: a file whose name, size and last write time match its record
    // in the list file is read from the record, any other is made anew. The
    // list file is rewritten when what it would hold changed (files come, go
    // or change); a list file that cannot be written is left as it is. FALSE
    // when the folder cannot be read (the list is then empty).
    BOOL Init(const char* folder, const char* pattern, const char* listFileName);
    int GetCount() const { return static_cast<int>(entries_.size()); }
    void* GetAt(int index) const;
    // The file path of an entry: the folder and the file's name.
    BOOL GetInfo(int index, CBedrockPath& path) const;
    // Empties the list; the entries are deleted through the owner only when
    // deleteEntries is non-zero (otherwise the caller has taken them).
    void Clear(BOOL deleteEntries);

private:
    struct Entry {
        std::string name;
        DWORD sizeLow, sizeHigh, timeLow, timeHigh;
        void* object;
    };
    MakeProc make_;
    ReadProc read_;
    WriteProc write_;
    DeleteProc delete_;
    std::string folder_;
    std::deque<Entry> entries_;
};

// ------------------------------------------------------------------ settings

// A settings store: the values of one registry key below the current user,
// read afresh on every call so that a change made meanwhile is seen. The
// trailing flags of the reads are accepted and not read.
class CBedrockSettings {
public:
    CBedrockSettings(const char* keyPath, int flags);
    virtual ~CBedrockSettings() = default;
    CBedrockSettings(const CBedrockSettings&) = delete;
    CBedrockSettings& operator=(const CBedrockSettings&) = delete;

    // A number value (REG_DWORD, or a text read as a decimal number); the
    // default when the key or the value is missing or of another form.
    virtual int GetInt(const char* name, int defaultValue, int flags);
    // A text value (REG_SZ); a copy of the default when missing. Answers the
    // length of the value given.
    virtual int GetString(const char* name, const CString& defaultValue, CString& value, int reserved, int flags);

    const CString& GetKeyPath() const { return m_strKeyPath; }

private:
    CString m_strKeyPath;
};

// ---- messages, the memory block and the international settings ---------------

// An information box with the text (no caption, OK only).
void BedrockShowMessage(const char* text);
// A Yes/No question; non-zero when the answer is Yes.
BOOL BedrockAskYesNo(const char* text);

// A growable byte block; new bytes are zero.
class CBedrockMemBlock {
public:
    CBedrockMemBlock() = default;
    // Grows or shrinks the block to the size.
    void SetSize(UINT size) { m_bytes.resize(size, 0); }
    UINT GetSize() const { return static_cast<UINT>(m_bytes.size()); }
    BYTE* GetData() { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    const BYTE* GetData() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    // The bytes added at the end.
    void Append(const void* data, UINT length);
    void Free() { std::vector<BYTE>().swap(m_bytes); }

private:
    std::vector<BYTE> m_bytes;
};

// The shared formatter of date and time texts and of lists, in the user's
// international settings (WIN.INI's [intl] section, read on every call so a
// change is seen at once).
class CBedrockIntl {
public:
    // month/day/year (the short date).
    CString FormatDate(int year, int month, int day) const;
    // hour:minute on the 12-hour clock with AM/PM.
    CString FormatTime(int hour, int minute) const;
    // What joins the items of a list: the list separator (sList, "," when
    // unset) and a blank.
    CString GetListSeparator() const;
};

extern CBedrockIntl g_bedrockIntl;
