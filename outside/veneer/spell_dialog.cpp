// The spelling dialog: words from the text source, checked with Hunspell in
// UTF-8 (the text is Windows-1252), answered from the script.
#include <hunspell.h>
#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "outside/veneer/veneer.h"
#include "win32/user.h"

namespace {

// Walks through the words a derived class hands out, checks each with Hunspell and takes the reply
// to a misspelt one from a queue of scripted answers instead of a user. Init has to succeed before
// DoModal can run, as it loads the dictionary from the folder last chosen; Terminate or the
// destructor frees it. Folder and queue are shared by the dialogs of the process under one mutex,
// while range, position and recorded questions belong to each dialog. Words stay in Windows-1252
// and are converted only on their way to and from Hunspell.
constexpr char kSystemFolder[] = "/usr/share/hunspell";
constexpr char kDialect[] = "en_US";
// Counts the closing zero, so a word has at most 255 bytes.
constexpr int kWordBuffer = 256;

std::mutex g_mutex;
std::string g_folder = kSystemFolder;
std::deque<std::pair<int, std::string>> g_script;

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Both files are required: Hunspell takes the affix rules from one and the word list from the
// other.
bool DictionaryThere(const std::string& folder) {
    return Exists(folder + "/" + kDialect + ".aff") && Exists(folder + "/" + kDialect + ".dic");
}

// Windows-1252 bytes 0x80-0x9F; 0 where the code page has no character.
constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string ToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // From 0xA0 up, byte and code point are the same number; only 0x80-0x9F needs the table.
        // Byte 0x92 gives U+2019, written below as E2 80 99.
        uint32_t u = c < 0x80 ? c : c < 0xA0 ? kHigh[c - 0x80] : c;
        if (u == 0) u = '?';
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            // Byte 0xE9 comes out as C3 A9.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// FALSE when the text holds a character the code page lacks (or is no UTF-8).
bool FromUtf8(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t u;
        size_t n;
        if (c < 0x80) {
            u = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            u = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
            u = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            n = 3;
        } else {
            // Reached by a cut-off sequence, a stray continuation byte or a four-byte lead; the
            // code page has no character that needs four bytes.
            return false;
        }
        i += n;
        // U+0080 to U+009F are not copied straight, because those byte values stand for other
        // characters in Windows-1252.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            *out += static_cast<char>(u);
            continue;
        }
        int found = -1;
        for (int k = 0; k < 32; ++k) {
            if (kHigh[k] == u && u != 0) found = k;
        }
        if (found < 0) return false;
        *out += static_cast<char>(0x80 + found);
    }
    return true;
}

// Letters, digits and the apostrophe make the checked part of a handed word;
// what stands around it (quotes, commas, full stops) is left out.
bool WordByte(unsigned char c) {
    // The single values below 0xC0 are the letters the code page keeps among its punctuation, such
    // as 0x8A for Š and 0x9C for œ.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' || c >= 0xC0 ||
           c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}

// Keeps plain numbers such as "1234" away from the dictionary.
bool HasLetter(const std::string& word) {
    for (unsigned char c : word) {
        if (WordByte(c) && !(c >= '0' && c <= '9') && c != '\'') return true;
    }
    return false;
}

}  // namespace

BOOL g_veneerSpellAvailable = DictionaryThere(kSystemFolder) ? TRUE : FALSE;

// Null or an empty string goes back to the system folder. A folder without a dictionary is still
// remembered, so Init fails until another one is set.
BOOL VeneerSetDictionary(const char* folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = folder && *folder ? folder : kSystemFolder;
    while (g_folder.size() > 1 && g_folder.back() == '/') g_folder.pop_back();
    g_veneerSpellAvailable = DictionaryThere(g_folder) ? TRUE : FALSE;
    return g_veneerSpellAvailable;
}

// Answers are used up in the order they were added, by whichever dialog asks next. With
// VENEER_SPELL_CHANGE an empty text stands for the first suggestion.
void VeneerScriptSpellDialog(int answer, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_script.emplace_back(answer, text ? text : "");
}

void VeneerClearSpellScript() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_script.clear();
}

struct CVeneerSpellDialog::Checker {
    Hunhandle* handle = nullptr;
    // Lives and dies with the checker, so words ignored in one session are asked about again after
    // the next Init.
    std::set<std::string> ignored;
    ~Checker() {
        if (handle) Hunspell_destroy(handle);
    }
    bool Correct(const std::string& word) {
        // Matches the exact bytes, so ignoring "zqxw" does not cover "Zqxw".
        if (ignored.count(word)) return true;
        return Hunspell_spell(handle, ToUtf8(word).c_str()) != 0;
    }
    std::vector<std::string> Suggest(const std::string& word) {
        std::vector<std::string> out;
        char** list = nullptr;
        int n = Hunspell_suggest(handle, &list, ToUtf8(word).c_str());
        for (int i = 0; i < n; ++i) {
            std::string converted;
            // Leaves out suggestions that the text's code page cannot hold or that would not fit a
            // word buffer.
            if (FromUtf8(list[i], &converted) && !converted.empty() && converted.size() < kWordBuffer) {
                out.push_back(converted);
            }
        }
        // The list was allocated by Hunspell and goes back through its own function, with the
        // count it returned.
        if (list) Hunspell_free_list(handle, &list, n);
        return out;
    }
};

CVeneerSpellDialog::CVeneerSpellDialog(HWND /*parent*/, UINT /*flags*/) {}

CVeneerSpellDialog::~CVeneerSpellDialog() { Terminate(); }

// Negative bounds become 0. For the end, 0 means no limit, which is why DoModal leaves an end of 0
// unadjusted.
void CVeneerSpellDialog::SetRange(int32_t start, int32_t end) {
    m_start = start < 0 ? 0 : start;
    m_end = end < 0 ? 0 : end;
    m_position = m_start;
}

BOOL CVeneerSpellDialog::Init() {
    Terminate();
    std::string folder;
    {
        // Only the copy is made under the lock, so loading a dictionary does not hold up other
        // users of the mutex.
        std::lock_guard<std::mutex> lock(g_mutex);
        folder = g_folder;
    }
    if (!DictionaryThere(folder)) return FALSE;
    auto* checker = new Checker;
    std::string aff = folder + "/" + kDialect + ".aff", dic = folder + "/" + kDialect + ".dic";
    checker->handle = Hunspell_create(aff.c_str(), dic.c_str());
    if (!checker->handle) {
        delete checker;
        return FALSE;
    }
    m_checker = checker;
    m_questions.clear();
    return TRUE;
}

// May be called repeatedly, as deleting null does nothing; the null pointer then makes DoModal
// return IDCANCEL.
void CVeneerSpellDialog::Terminate() {
    delete m_checker;
    m_checker = nullptr;
}

INT_PTR CVeneerSpellDialog::DoModal() {
    if (!m_checker) return IDCANCEL;
    int32_t position = m_start;
    int32_t end = m_end;
    char buffer[kWordBuffer];
    bool wrapped = false;
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        // Goes in as the place to search from and comes back as the start of the word found.
        int32_t at = position;
        if (!GetNextWord(&at, end, buffer)) break;
        if (at < position) {  // the source went on at the start of the text: once only
            if (wrapped) break;
            wrapped = true;
        }
        buffer[kWordBuffer - 1] = '\0';
        std::string handed = buffer;
        // An empty word would not move the position on, and the loop could then run forever.
        if (handed.empty()) break;
        size_t lead = 0, tail = handed.size();
        while (lead < tail && !WordByte(static_cast<unsigned char>(handed[lead]))) ++lead;
        while (tail > lead && !WordByte(static_cast<unsigned char>(handed[tail - 1]))) --tail;
        // Apostrophes around a word are quotes, not part of it.
        while (lead < tail && handed[lead] == '\'') ++lead;
        while (tail > lead && handed[tail - 1] == '\'') --tail;
        std::string word = handed.substr(lead, tail - lead);
        position = at + static_cast<int32_t>(handed.size());
        m_position = position;
        // Cheap tests come first; Hunspell is asked only about a word with a letter in it.
        if (word.empty() || !HasLetter(word) || m_checker->Correct(word)) continue;

        VeneerQuestion question{handed, word, m_checker->Suggest(word)};
        // Selects the stripped word only, so a replacement leaves the quotes or full stop around
        // it in place.
        SelectWord(at + static_cast<int32_t>(lead), static_cast<int32_t>(word.size()));
        // With the script used up this default stands, and the dialog closes at the first open
        // question.
        std::pair<int, std::string> answer{VENEER_SPELL_CANCEL, ""};
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (!g_script.empty()) {
                answer = g_script.front();
                g_script.pop_front();
            }
        }
        m_questions.push_back(question);
        if (answer.first == VENEER_SPELL_CANCEL) {
            // Goes back to the start of the word, as it was not dealt with.
            m_position = at;
            return IDCANCEL;
        }
        if (answer.first == VENEER_SPELL_IGNORE_ALL) m_checker->ignored.insert(word);
        if (answer.first != VENEER_SPELL_CHANGE) continue;
        std::string replacement = answer.second;
        if (replacement.empty() && !question.suggestions.empty()) replacement = question.suggestions.front();
        // With nothing to put in, or a source that refuses the change, the word stays and the
        // check goes on behind it.
        if (replacement.empty() || !ReplaceWord(replacement.c_str())) continue;
        // The position was worked out for the old text. Changing "speling" to "spelling" gives 1,
        // and the next search starts one byte further on.
        int32_t delta = static_cast<int32_t>(replacement.size()) - static_cast<int32_t>(word.size());
        // A text that grows or shrinks before the end moves the end with it.
        if (end != 0 && at < end) end += delta;
        position += delta;
        m_position = position;
    }
    return IDOK;
}
