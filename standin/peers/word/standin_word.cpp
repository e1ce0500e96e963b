// The stand-in Word: a program with Word's main window ("OpusApp") and the
// automation thread window, serving "Word.Basic" objects that record every
// WordBasic call with its DISPID and argument types, keep documents with
// their variables, load templates of scripted macros and run them. A script
// in the session makes calls fail, makes Word die in the middle of one, and
// adds macros of its own (see README.md).
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "companion_version.h"
#include "ole/factory.h"
#include "standin_fill/bridge_fill.h"
#include "standin_word/word_log.h"
#include "win32/profile.h"
#include "win32/session.h"
#include "win32/windows.h"

namespace {

using standin_word::AppendLog;
using standin_word::Quote;
using standin_word::SplitWords;

// The two vectors run in parallel, so quoted[i] belongs to words[i]. CallLibrary needs the flag to
// tell the text "16" from the number 16, since SplitWords has already dropped the quotes.
struct Step {
    std::vector<std::string> words;
    std::vector<bool> quoted;  // of each word: a text, whatever it looks like
};
using Macros = std::map<std::string, std::vector<Step>>;  // by lower-case name

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which bytes above 127 would be where char is signed.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "macro <name>" ... "end" blocks; other lines are left to the caller.
Macros ParseMacros(const std::string& text, std::vector<std::vector<std::string>>* others) {
    // Inside a block each line up to "end" becomes a step, even one that starts with "macro", and
    // step words are not checked until RunMacro meets them. Outside a block, lines that open no
    // macro go to others. When others is null, as for a template, such a line makes the whole text
    // invalid.
    Macros macros;
    std::istringstream in(text);
    std::string line;
    std::vector<Step>* open = nullptr;
    while (std::getline(in, line)) {
        std::vector<bool> quoted;
        std::vector<std::string> words = SplitWords(line, &quoted);
        if (words.empty() || words[0][0] == '#') continue;
        if (open != nullptr) {
            if (words[0] == "end") {
                open = nullptr;
            } else {
                open->push_back({words, quoted});
            }
            continue;
        }
        if (words[0] == "macro" && words.size() == 2) {
            open = &macros[Lower(words[1])];
            // A second macro of the same name, in any case, replaces the steps of the first
            // instead of adding to them.
            open->clear();
        } else if (others != nullptr) {
            others->push_back(words);
        } else {
            throw std::invalid_argument("not a macro line: " + line);
        }
    }
    // The end of the text closes no macro, so a block cut short rejects the whole text.
    if (open != nullptr) throw std::invalid_argument("a macro without its end");
    return macros;
}

bool Exists(const std::string& path) {
    const std::string native = win32::NativeFileName(path.c_str());
    return !native.empty() && access(native.c_str(), F_OK) == 0;
}

std::string ReadFile(const std::string& native) {
    std::ifstream in(native, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + native);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The session script, read again at every call, so a test may change it while
// Word runs.
struct Script {
    std::vector<std::vector<std::string>> rules;
    Macros macros;
};
Script ReadScript() {
    Script script;
    std::ifstream in(standin_word::ScriptPath(), std::ios::binary);
    // No script file means no rules and no macros, which is a normal session and not an error.
    if (!in) return script;
    std::stringstream s;
    s << in.rdbuf();
    try {
        script.macros = ParseMacros(s.str(), &script.rules);
    } catch (const std::exception&) {
        // ParseMacros may have filled rules before it threw, so both parts are dropped: a
        // malformed script acts as an empty one, never as half of one.
        script = Script{};
    }
    return script;
}

// "fail"/"die" rules: the word, the DISPID, and optionally the first text argument.
bool RuleMatches(const std::vector<std::string>& rule, const char* what, DISPID dispid, const std::string& first) {
    // A rule without a text matches whatever the first argument is: "fail 301" hits each call of
    // 301, while "die 215 Echo" hits 215 only when its first argument is Echo in any case.
    if (rule.size() < 2 || rule[0] != what || std::atol(rule[1].c_str()) != dispid) return false;
    return rule.size() < 3 || strcasecmp(rule[2].c_str(), first.c_str()) == 0;
}

// Gives the value of the first matching "start" rule: "start oledelay 500" gives "500", "start
// noole" gives "1" because it has no value, and an absent option gives an empty string. Callers
// therefore test for empty to see whether the option is set.
std::string StartOption(const char* name) {
    for (const auto& rule : ReadScript().rules) {
        if (rule.size() >= 2 && rule[0] == "start" && rule[1] == name) return rule.size() > 2 ? rule[2] : "1";
    }
    return "";
}

// The argument types of each WordBasic command, in their natural order, and
// whether it answers a short.
struct Command {
    // Invoke compares these with the VARIANT types one by one and converts nothing, so a VT_I4
    // where VT_I2 is listed is refused. The length of the list is also the required argument
    // count.
    std::vector<VARTYPE> types;
    bool answers = false;
};
const std::map<DISPID, Command>& Commands() {
    static const std::map<DISPID, Command> commands = {
        {79, {{VT_BSTR, VT_I2}}},
        {80,
         {{VT_BSTR, VT_I2, VT_I2, VT_I2, VT_I2, VT_BSTR, VT_BSTR, VT_I2, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR}}},
        {174,
         {{VT_BSTR, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_BSTR, VT_BSTR, VT_I2, VT_BSTR, VT_BOOL,
           VT_BSTR, VT_BSTR, VT_I2, VT_I2}}},
        {215, {{VT_BSTR, VT_BOOL, VT_BOOL, VT_I2, VT_BOOL, VT_BOOL, VT_BSTR, VT_BSTR, VT_BOOL}}},
        {301, {{}}},
        {302, {{}}},
        {32769, {{VT_R8}, true}},
        {32786, {{VT_BSTR}}},
        {33100, {{VT_BSTR, VT_BSTR}, true}},
        {33144, {{VT_BSTR, VT_I2}, true}},
    };
    return commands;
}

// Gives one argument as type and value for the log, such as I2:1 or BSTR:"abc". A type without a
// case of its own shows only its number after VT, so a call with unexpected types can still be
// logged before it is refused.
std::string Typed(const VARIANT& v) {
    char number[64];
    switch (v.vt) {
        case VT_EMPTY: return "EMPTY:";
        case VT_I2: std::snprintf(number, sizeof number, "I2:%d", v.iVal); return number;
        case VT_I4: std::snprintf(number, sizeof number, "I4:%ld", static_cast<long>(v.lVal)); return number;
        case VT_R8: std::snprintf(number, sizeof number, "R8:%.15g", v.dblVal); return number;
        case VT_BOOL: std::snprintf(number, sizeof number, "BOOL:%d", v.boolVal); return number;
        case VT_BSTR: return "BSTR:" + Quote(ole::ToAnsi(v.bstrVal));
        default: std::snprintf(number, sizeof number, "VT%u:", v.vt); return number;
    }
}

struct Document {
    std::string name;
    std::string basedOn;
    std::map<std::string, std::string> variables;
    std::string text;
};

// Word's state, shared by every word.basic object of the process.
struct Word {
    std::vector<Document> documents;
    // Index into documents, -1 while none is open. An index stays valid when push_back moves the
    // documents, which a pointer or a reference would not.
    int current = -1;
    int newCount = 0;
    int objects = 0;
    // In loading order. RunMacro searches from the back, so a later add-in hides macros of the
    // same name in earlier ones.
    std::vector<Macros> addIns;
    std::map<std::string, HMODULE> libraries;
};
Word g_word;

// Thrown by a command that cannot be done and turned by Invoke into DISP_E_EXCEPTION with this
// description. It does not derive from std::exception, so the handlers for file and parse errors
// let it pass unchanged.
struct Failure {
    std::string description;
};

// The reference holds only until the next document is added, because the vector may then move its
// elements; call this again after NewDocument.
Document& CurrentDocument() {
    if (g_word.current < 0) throw Failure{"This command is not available because no document is open."};
    return g_word.documents[static_cast<size_t>(g_word.current)];
}

void NewDocument(const std::string& basedOn) {
    Document doc;
    // The counter is raised first, so the first name is Document1. Documents opened by command 80
    // take their path as name and use up no number.
    doc.name = "Document" + std::to_string(++g_word.newCount);
    doc.basedOn = basedOn;
    g_word.documents.push_back(std::move(doc));
    g_word.current = static_cast<int>(g_word.documents.size()) - 1;
}

// The line is logged first because _exit runs no destructors and sends no answer: the log ends
// with the call and its "die" line, and the client sees its call break off.
void Die(int object, DISPID dispid) {
    AppendLog("die " + std::to_string(object) + " " + std::to_string(dispid));
    _exit(9);
}

// Word calls a declared export by the argument kinds its macro declares, not
// by the export's own type, so the call's type cannot be the export's.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
int CallExport(FARPROC proc, const intptr_t (&args)[6]) {
    using Export = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
    // Six arguments are passed whatever the export declares; StandinEcho takes three and leaves
    // the zeros after them unread. The result is cut to int because an export returning int
    // defines no more than that.
    return static_cast<int>(
        reinterpret_cast<Export>(reinterpret_cast<void*>(proc))(args[0], args[1], args[2], args[3], args[4], args[5]));
}

// A library export called as the macros declare it: up to six arguments,
// each a text (a writable copy), "buffer <n>" (zeroed bytes, logged after the
// call) or an unquoted number; the answer is an int.
void CallLibrary(int object, const std::vector<std::string>& words, const std::vector<bool>& quoted) {
    // words[0] is "call", then come the library, the export and the arguments. For example, call
    // "C:\ECHO.DLL" StandinEcho "abc" buffer 16 16 passes a copy of abc, a zeroed buffer and the
    // number 16, and object 1 logs: bridge 1 StandinEcho 3 "abc".
    if (words.size() < 3) throw Failure{"call needs a library and an export"};
    // The reference is to the cached entry, so a library is loaded once per name as written in the
    // script. A failed load leaves the entry null and the next call tries again.
    HMODULE& module = g_word.libraries[words[1]];
    if (module == nullptr) module = LoadLibrary(words[1].c_str());
    if (module == nullptr) throw Failure{"File not found: " + words[1]};
    FARPROC proc = GetProcAddress(module, words[2].c_str());
    if (proc == nullptr) throw Failure{"Specified function not found: " + words[2]};
    // Owns the memory that args points into, so it has to live until the export has returned and
    // the buffers are logged.
    std::vector<std::unique_ptr<std::vector<char>>> buffers;
    // Indexes of the "buffer" arguments alone; the copies of texts also sit in buffers but are not
    // logged.
    std::vector<size_t> logged;
    intptr_t args[6] = {};
    size_t count = 0;
    for (size_t i = 3; i < words.size(); ++i) {
        // Checked before a further argument is stored, so args is never written past its sixth
        // place.
        if (count == 6) throw Failure{"too many arguments"};
        const std::string& w = words[i];
        const bool text = i < quoted.size() && quoted[i];
        if (!text && w == "buffer" && i + 1 < words.size()) {
            // Takes two words for one argument. The extra byte stays zero if the export fills all
            // n bytes, so the text logged afterwards still ends: "buffer 16" allocates 17.
            buffers.push_back(std::make_unique<std::vector<char>>(std::atoi(words[++i].c_str()) + 1, '\0'));
            logged.push_back(buffers.size() - 1);
            args[count++] = reinterpret_cast<intptr_t>(buffers.back()->data());
        } else if (!text && !w.empty() && (std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-')) {
            // Base 0 lets the script write hexadecimal: 0x41A becomes 1050. A leading zero means
            // octal, so 010 becomes 8.
            args[count++] = std::strtol(w.c_str(), nullptr, 0);
        } else {
            buffers.push_back(std::make_unique<std::vector<char>>(w.begin(), w.end()));
            // The added zeros end the text and leave the export 256 bytes, less the terminator, to
            // lengthen it in place.
            buffers.back()->resize(w.size() + 256, '\0');
            args[count++] = reinterpret_cast<intptr_t>(buffers.back()->data());
        }
    }
    const int result = CallExport(proc, args);
    std::string line = "bridge " + std::to_string(object) + " " + words[2] + " " + std::to_string(result);
    // Each buffer is logged as a C string, so what follows its first zero byte does not appear.
    for (size_t b : logged) line += " " + Quote(buffers[b]->data());
    AppendLog(line);
}

void RunMacro(int object, const std::string& name) {
    // Read afresh here, apart from the copy Invoke holds. steps may point into this object, so it
    // must live until the last step is done.
    const Script script = ReadScript();
    const std::vector<Step>* steps = nullptr;
    auto own = script.macros.find(Lower(name));
    // Macros of the session script come before those of the add-ins, so a test can replace a
    // template's macro without changing the template.
    if (own != script.macros.end()) steps = &own->second;
    for (auto it = g_word.addIns.rbegin(); steps == nullptr && it != g_word.addIns.rend(); ++it) {
        auto found = it->find(Lower(name));
        if (found != it->end()) steps = &found->second;
    }
    if (steps == nullptr) throw Failure{"Unable to run the specified macro"};
    // Steps run in order and the first Failure ends the macro. What earlier steps logged or
    // changed stays.
    for (const Step& step : *steps) {
        const std::vector<std::string>& w = step.words;
        if (w[0] == "profile" && w.size() == 4) {
            // The step names file, section and key in that order, while the API takes the file
            // last. A missing entry is logged as an empty text, and a value is cut to the 511
            // characters that fit.
            char value[512] = "";
            (void)GetPrivateProfileString(w[2].c_str(), w[3].c_str(), "", value, sizeof value, w[1].c_str());
            AppendLog("profile " + std::to_string(object) + " " + Quote(value));
        } else if (w[0] == "call") {
            CallLibrary(object, w, step.quoted);
        } else if (w[0] == "fill" && w.size() == 2) {
            std::vector<std::string> written;
            try {
                // The document's text is handed over by reference. With no document open,
                // CurrentDocument throws Failure, which the handler below does not catch, so its
                // own message reaches the client.
                written = standin_fill::FillThroughBridge(w[1], CurrentDocument().text);
            } catch (const std::runtime_error& e) {
                throw Failure{e.what()};
            }
            std::string line = "fill " + std::to_string(object);
            for (const std::string& file : written) line += " " + Quote(file);
            AppendLog(line);
        } else if (w[0] == "fail") {
            throw Failure{"The macro failed"};
        } else if (w[0] == "die") {
            // Macros are run by command 215 alone, so that is the DISPID logged for a death inside
            // one.
            Die(object, 215);
        } else {
            throw Failure{"Unknown command: " + w[0]};
        }
    }
}

std::string Text(const DISPPARAMS* params, UINT natural) {
    // rgvarg holds the arguments last to first: of three, natural 0 is rgvarg[2]. The caller must
    // ensure natural is below cArgs, as the subtraction is unsigned.
    const VARIANT& v = params->rgvarg[params->cArgs - 1 - natural];
    return v.vt == VT_BSTR ? ole::ToAnsi(v.bstrVal) : std::string();
}

// One WordBasic command on the documents.
SHORT Perform(int object, DISPID dispid, const DISPPARAMS* params) {
    switch (dispid) {
        case 301: NewDocument(""); return 0;
        case 79: {
            // A template that is a file gives the new document its text.
            const std::string path = Text(params, 0);
            // The document is created and becomes current even when the template does not exist;
            // it then keeps the path in basedOn and an empty text.
            NewDocument(path);
            const std::string native = Exists(path) ? win32::NativeFileName(path.c_str()) : std::string();
            if (!native.empty()) {
                try {
                    CurrentDocument().text = ReadFile(native);
                } catch (const std::runtime_error&) {
                    // unreadable: the document starts empty, as from a template without text
                }
            }
            return 0;
        }
        case 80: {
            const std::string path = Text(params, 0);
            if (!Exists(path)) throw Failure{"File not found: " + path};
            Document doc;
            doc.name = path;
            g_word.documents.push_back(std::move(doc));
            // The opened document becomes the current one. Its file only has to exist: the
            // contents are not read and text stays empty.
            g_word.current = static_cast<int>(g_word.documents.size()) - 1;
            return 0;
        }
        case 33100: CurrentDocument().variables[Text(params, 0)] = Text(params, 1); return 0;
        case 32786: CurrentDocument().text += Text(params, 0); return 0;
        // Changes nothing, but fails when no document is open.
        case 174: (void)CurrentDocument(); return 0;
        case 215: RunMacro(object, Text(params, 0)); return 0;
        case 33144: {
            const std::string path = Text(params, 0);
            if (!Exists(path)) throw Failure{"Unable to load the add-in " + path};
            try {
                // Parsed completely before it is added, so a bad template leaves the add-ins as
                // they were. The null argument makes a line outside a macro an error.
                g_word.addIns.push_back(ParseMacros(ReadFile(win32::NativeFileName(path.c_str())), nullptr));
            } catch (const std::exception& e) {
                throw Failure{std::string("Not a valid template: ") + e.what()};
            }
            // The answer is the 1-based position of the new add-in: 1 for the first. Loading the
            // same file again adds it again and gives the next number.
            return static_cast<SHORT>(g_word.addIns.size());
        }
        default: return 0;
    }
}

// A client's COM object, created with new by the factory in main and deleted by its last Release.
// The objects differ only in the number that marks their log lines; documents, add-ins and
// libraries are in g_word, so what one object opens another can use.
class WordBasic final : public IDispatch {
public:
    WordBasic() : number_(++g_word.objects) { AppendLog("object " + std::to_string(number_)); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // Logs the call as it came, applies "die" rules, checks the command, named arguments, count
    // and types, then applies "fail" rules and performs it. Refused calls are thus in the log too,
    // and lines written by a macro stand between its "call" and "answer" lines.
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* arg_err) override {
        std::string line = "call " + std::to_string(number_) + " " + std::to_string(member);
        for (UINT i = 0; i < params->cArgs; ++i) line += " " + Typed(params->rgvarg[params->cArgs - 1 - i]);
        AppendLog(line);
        const std::string first = params->cArgs > 0 ? Text(params, 0) : std::string();
        const Script script = ReadScript();
        for (const auto& rule : script.rules) {
            // Comes before the checks, so a scripted death also hits an unknown DISPID or a call
            // with wrong arguments.
            if (RuleMatches(rule, "die", member, first)) Die(number_, member);
        }
        auto command = Commands().find(member);
        if (command == Commands().end()) return Answer(member, DISP_E_MEMBERNOTFOUND, "no such command");
        if (params->cNamedArgs != 0) return Answer(member, DISP_E_NONAMEDARGS, "named arguments");
        if (params->cArgs != command->second.types.size()) return Answer(member, DISP_E_BADPARAMCOUNT, "count");
        for (UINT i = 0; i < params->cArgs; ++i) {
            if (params->rgvarg[params->cArgs - 1 - i].vt != command->second.types[i]) {
                // COM wants the index into rgvarg, counted from the last argument, while the log
                // counts from the first: a wrong second argument of two gives 0 here and "type of
                // argument 2" there.
                if (arg_err != nullptr) *arg_err = params->cArgs - 1 - i;
                return Answer(member, DISP_E_TYPEMISMATCH, "type of argument " + std::to_string(i + 1));
            }
        }
        try {
            for (const auto& rule : script.rules) {
                // Tested after the argument checks, so a badly typed call still gets its own error
                // code. A scripted failure leaves by the same handler as a real one, before the
                // command changes anything.
                if (RuleMatches(rule, "fail", member, first)) throw Failure{"WordBasic Err=1000"};
            }
            const SHORT answer = Perform(number_, member, params);
            // For a command that gives no answer, result is left untouched.
            if (result != nullptr && command->second.answers) {
                result->vt = VT_I2;
                result->iVal = answer;
            }
        } catch (const Failure& failure) {
            if (excep != nullptr) {
                *excep = EXCEPINFO{};
                excep->wCode = 1000;
                // The two strings pass to the caller, who frees them under COM's rules for
                // EXCEPINFO.
                excep->bstrSource = ole::AllocAnsi("WordBasic");
                excep->bstrDescription = ole::AllocAnsi(failure.description);
                excep->scode = DISP_E_EXCEPTION;
            }
            return Answer(member, DISP_E_EXCEPTION, failure.description);
        }
        return Answer(member, S_OK, "ok");
    }

private:
    // Every return of Invoke passes through here, so a "call" line without its "answer" belongs to
    // a call that never returned.
    HRESULT Answer(DISPID member, HRESULT hr, const std::string& what) {
        AppendLog("answer " + std::to_string(number_) + " " + std::to_string(member) + " " + Quote(what));
        return hr;
    }

    int number_;
    // Starts at 1 for the creator's own reference, so the creator does not call AddRef.
    ULONG refs_ = 1;
};

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_WININICHANGE) {
        const char* section = reinterpret_cast<const char*>(lparam);
        // The section name may be null; it is then logged as an empty text.
        AppendLog("settingchange " + Quote(section != nullptr ? section : ""));
        return 0;
    }
    if (message == WM_DESTROY) {
        // Makes GetMessage return 0, which ends the loop in main: closing the window ends the
        // program.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

}  // namespace

namespace {

const char kUsage[] =
    "usage: standin_word [words...]\n"
    "The stand-in Word: opens Word's main window and serves its WordBasic object to the\n"
    "driver, logging every request in the session folder, until its window is closed.\n";

}  // namespace

int main(int argc, char** argv) {
    if (companion::AnswerProgramWords(argc, argv, "standin_word", kUsage)) return 0;
    const char* show = std::getenv("COMPANION_SHOW_COMMAND");
    // The process id comes first, since the tests read it from there to kill Word. The dash holds
    // the place of an unset show command, so that program arguments always start at the third
    // word.
    std::string start = "start " + std::to_string(getpid()) + " " + (show != nullptr ? show : "-");
    for (int i = 1; i < argc; ++i) start += " " + Quote(argv[i]);
    AppendLog(start);

    WNDCLASS c{};
    c.lpfnWndProc = MainProc;
    c.lpszClassName = standin_word::kMainWindowClass;
    if (!RegisterClass(&c)) return 1;
    HWND main = CreateWindowEx(0, standin_word::kMainWindowClass, "Microsoft Word", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                               nullptr, nullptr, nullptr, nullptr);
    if (main == nullptr) return 1;
    (void)ShowWindow(main, show != nullptr ? std::atoi(show) : SW_SHOWNORMAL);  // answers the previous state

    // Word's automation windows come some time after its main window, or
    // (a Word that hangs at start) never.
    if (StartOption("noole").empty()) {
        const std::string delay = StartOption("oledelay");
        // Sleeps on the main thread before the message loop, so the window exists meanwhile but
        // this thread dispatches nothing to it.
        if (!delay.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay.c_str())));
        if (!AfxOleInit()) return 2;
        AfxOleSetUserCtrl(TRUE);  // Word stays when its clients go, as a user's Word does
        // Static so that it lives beyond this block while clients create objects. It has to be
        // constructed before RegisterAll.
        static COleObjectFactory factory(standin_word::kWordBasicClass, standin_word::kWordBasicProgId,
                                         [] { return static_cast<IDispatch*>(new WordBasic); });
        if (!COleObjectFactory::RegisterAll()) return 3;
        // Logged only after registration succeeded, so whoever waits for this line can create
        // objects.
        AppendLog("ready " + std::to_string(getpid()));
    }
    // A Word whose session has gone (its test ended without ending it) ends too.
    (void)SetTimer(nullptr, 0, 1000, [](HWND, UINT, UINT_PTR, DWORD) {
        const char* session = std::getenv("COMPANION_SESSION");
        // Skips the normal shutdown. The check runs about once a second from the message loop, and
        // not at all when the variable is unset.
        if (session != nullptr && access(session, F_OK) != 0) _exit(0);
    });
    MSG m;
    // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
    while (GetMessage(&m, nullptr, 0, 0) > 0) {
        (void)TranslateMessage(&m);
        (void)DispatchMessage(&m);
    }
    COleObjectFactory::RevokeAll();
    return 0;
}
