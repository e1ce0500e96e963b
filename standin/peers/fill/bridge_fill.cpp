/*
 * Turns a template's text into a filled document by putting a value in place of its <<reference>>
 * marks. FillThroughBridge drives it: it loads the bridge library, reads its settings from the
 * command file the bridge names, asks the bridge about the references and builds one letter, or
 * one per row of a merge data file. The joined letters are saved first, and the destination number
 * then decides whether they are also made into a PDF, mailed, or queued as faxes. Paths stay in
 * Windows form towards the bridge and the caller and are turned into native names just before a
 * file is opened.
 */
#include "standin_fill/bridge_fill.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "outside/weft/weft.h"
#include "outside/weft/weft_canvas.h"
#include "win32/profile.h"
#include "win32/session.h"
#include "win32/windows.h"
#include "wpcall/wpcall.h"

namespace standin_fill {

namespace {

// What a merge field reference may be: the bridge reads 99 characters of one.
constexpr size_t kMaxReference = 99;
// The history type of the host's entry of a letter.
constexpr long kLetterSent = 5;

// Proc must match the export's real signature, since nothing here can check it. The cast goes
// through void* because compilers may warn about a direct cast between unrelated function types.
template <typename Proc>
Proc Bind(HMODULE module, const char* name) {
    FARPROC proc = GetProcAddress(module, name);
    if (proc == nullptr) throw std::runtime_error(std::string("Specified function not found: ") + name);
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(proc));
}

// A missing key reads as an empty string, which atol in the caller turns into 0. Values longer
// than 1023 characters are cut to fit the buffer.
std::string Setting(const std::string& commandFile, const char* key) {
    char value[1024] = "";
    (void)GetPrivateProfileString("Settings", key, "", value, sizeof value, commandFile.c_str());
    return value;
}

std::string Hex(const std::string& text) {
    std::string out;
    char digits[3];
    // The bytes are taken as unsigned: a negative char would be widened to an int and print as
    // eight digits, of which the buffer holds two. "A1" becomes "4131".
    for (unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%.2X", c);
        out += digits;
    }
    return out;
}

// The file name of a Windows path without its extension.
std::string Stem(const std::string& path) {
    // The colon counts as a separator too, so "C:LETTER.DOC" gives "LETTER".
    const size_t slash = path.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A dot in first place is not taken for the start of an extension, so the name is not erased
    // to nothing.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? "Document" : name;
}

// Written whole under another name, then renamed, so the user never opens
// half a document.
void WriteWhole(const std::string& native, const std::string& bytes) {
    const std::string part = native + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << bytes;
        // Flushed before the check, because an error on buffered bytes shows in the stream state
        // only once they are written out. The end of the block then closes the file ahead of the
        // rename.
        out.flush();
        if (!out) throw std::runtime_error("Cannot save the document " + native);
    }
    if (std::rename(part.c_str(), native.c_str()) != 0) {
        std::remove(part.c_str());
        throw std::runtime_error("Cannot save the document " + native);
    }
}

// The references of the document in their first order.
std::vector<std::string> References(const std::string& text) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    // The search goes on just behind the opening marks, not behind the closing ones. In "<<a
    // <<NAME>>" the first candidate, "a <<NAME", is refused for its '<', and the next round still
    // finds NAME.
    for (size_t at = text.find("<<"); at != std::string::npos; at = text.find("<<", at + 2)) {
        const size_t end = text.find(">>", at + 2);
        if (end == std::string::npos) break;
        const std::string ref = text.substr(at + 2, end - at - 2);
        if (ref.empty() || ref.size() > kMaxReference || ref.find_first_of("\r\n<") != std::string::npos) continue;
        // The set refuses repeats while the vector keeps the order, so the bridge is asked once
        // for each distinct reference.
        if (seen.insert(ref).second) out.push_back(ref);
    }
    return out;
}

// Works in one pass from left to right. Inserted values are not searched again, so a value that
// itself contains << stays as it is.
std::string Replace(const std::string& text, const std::map<std::string, std::string>& values) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find("<<"); at != std::string::npos; at = text.find("<<", from)) {
        const size_t end = text.find(">>", at + 2);
        if (end == std::string::npos) break;
        auto found = values.find(text.substr(at + 2, end - at - 2));
        // An unknown reference stays in the text. Just its two opening marks are copied before the
        // search resumes, so that a known reference further inside, as NAME in "<<a <<NAME>>", is
        // still replaced.
        if (found == values.end()) {
            out += text.substr(from, at + 2 - from);
            from = at + 2;
            continue;
        }
        out += text.substr(from, at - from) + found->second;
        from = end + 2;
    }
    return out + text.substr(from);
}

}  // namespace

// Reads the text character by character with one state, inside or outside quotes; commas and line
// ends count as separators only outside. When it answers false, out may already hold the columns
// and some rows, so callers must not use it then.
bool ParseMergeData(const std::string& text, MergeData& out) {
    out = MergeData{};
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside a quoted value stands for one quote and does not end the
            // value: "a""b" in quotes reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (c == '\r' || c == '\n') {
            // CR LF is taken as one line end; a lone CR or LF ends a line as well. A blank line
            // becomes a row with one empty value.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            fields.push_back(field);
            lines.push_back(fields);
            fields.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted) return false;  // cut inside a value
    // Takes in a last line that has no line end. After a proper line end both are empty, and no
    // extra row appears.
    if (!field.empty() || !fields.empty()) {
        fields.push_back(field);
        lines.push_back(fields);
    }
    if (lines.empty() || lines[0].empty() || lines[0][0].empty()) return false;
    out.columns = lines[0];
    for (size_t i = 1; i < lines.size(); ++i) {
        // Short rows are padded to the header's width, so a column's index is valid in each row
        // that is kept.
        if (lines[i].size() > out.columns.size()) return false;
        lines[i].resize(out.columns.size());
        out.rows.push_back(lines[i]);
    }
    return true;
}

std::vector<std::string> FillThroughBridge(const std::string& library, std::string& text) {
    HMODULE module = LoadLibrary(library.c_str());  // kept, as a word processor keeps a loaded macro library
    if (module == nullptr) throw std::runtime_error("File not found: " + library);
    auto getCmdFilename = Bind<wpcall::ZelGetCmdFilename>(module, "zelGetCmdFilename");
    auto getFieldInfo = Bind<wpcall::ZelGetFieldInfo>(module, "zelGetFieldInfo");
    auto buildMergeFile = Bind<wpcall::ZelBuildMergeFile>(module, "zelBuildMergeFile");
    auto cutHistory = Bind<wpcall::ZelCutHistory>(module, "zelCutHistory");

    char buffer[1024] = "";
    // The buffer receives the path of the command file, from which the settings below are read, so
    // this call has to come first.
    if (getCmdFilename(buffer, sizeof buffer) <= 0) throw std::runtime_error("No driver to fill the document");
    const std::string commandFile = buffer;
    const std::string title = Setting(commandFile, "DATABASEID");
    const bool merge = std::atol(Setting(commandFile, "Merge").c_str()) != 0;
    const long destination = std::atol(Setting(commandFile, "Destination").c_str());
    const std::string templatePath = Setting(commandFile, "HistoryFileAttachment");
    const std::string comment = Setting(commandFile, "HistoryComment");
    // Trailing separators go because a backslash is added when file names are joined on. A folder
    // made of nothing but separators ends up empty and is refused below.
    std::string folder = Setting(commandFile, "DefaultDocumentDir");
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (folder.empty()) throw std::runtime_error("No folder for documents");

    // Each reference: a value (0) or, in a merge, the column that holds it (1).
    std::map<std::string, std::string> values, columns;
    for (const std::string& ref : References(text)) {
        char answer[256] = "";
        // The length passed is one less than the buffer, which leaves room for the closing zero.
        // With a type other than 0 or 1 the reference enters neither map, and Replace leaves it
        // visible in the document.
        const LONG type = getFieldInfo(title.c_str(), ref.c_str(), merge ? 0 : 1, answer, 255);
        if (type == 0) values[ref] = answer;
        if (type == 1) columns[ref] = answer;
    }
    struct Letter {
        std::string contactHex;
        std::string text;
    };
    std::vector<Letter> letters;
    if (!merge) {
        char id[64] = "";
        (void)getFieldInfo(title.c_str(), "CONTACTID", 1, id, 63);
        // The bridge's id is used unchanged, whereas a merge row's id goes through Hex first. If
        // the id stays empty, the letter is still part of the document but is not mailed, faxed or
        // entered in the history.
        letters.push_back({id, Replace(text, values)});
    } else {
        char path[261] = "";
        if (buildMergeFile(title.c_str(), path, 260) == 0 || path[0] == '\0')
            throw std::runtime_error("The merge data file was not made");
        const std::string native = win32::NativeFileName(path);
        std::ifstream in(native, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        MergeData data;
        if (!in || !ParseMergeData(s.str(), data)) throw std::runtime_error("Not a merge data file: " + native);
        std::map<std::string, size_t> byName;
        // emplace does not overwrite, so of two columns with the same name the first one counts.
        for (size_t i = 0; i < data.columns.size(); ++i) byName.emplace(data.columns[i], i);
        for (const auto& row : data.rows) {
            // Each row starts from the values common to all letters and adds its own. A column the
            // header lacks gives an empty text, so the reference vanishes instead of staying in
            // the letter.
            std::map<std::string, std::string> filled = values;
            for (const auto& [ref, column] : columns) {
                auto at = byName.find(column);
                filled[ref] = at == byName.end() ? std::string() : row[at->second];
            }
            // The row's first value is taken as the contact's id. It exists in each row because
            // ParseMergeData insists on a named first column and pads short rows.
            letters.push_back({Hex(row[0]), Replace(text, filled)});
        }
    }
    text.clear();
    for (size_t i = 0; i < letters.size(); ++i) text += (i == 0 ? "" : "\f") + letters[i].text;

    // The document as the user opens it, and printed when it goes to the printer.
    std::vector<std::string> written;
    const std::string stem = folder + "\\" + Stem(templatePath);
    const std::string txt = win32::NativeFileName((stem + ".txt").c_str());
    if (txt.empty()) throw std::runtime_error("Cannot save the document in " + folder);
    WriteWhole(txt, text);
    written.push_back(stem + ".txt");
    if (destination == 2) {
        const std::string pdf = win32::NativeFileName((stem + ".pdf").c_str());
        if (pdf.empty() || !WriteDocumentPdf(pdf, text)) throw std::runtime_error("Cannot print to " + stem + ".pdf");
        written.push_back(stem + ".pdf");
    }
    if (destination == 3) {
        // Each contact's letter is saved as a document of its own and handed
        // to the driver to mail; the host writes the history entry of a mail
        // that went, so none is queued here.
        auto emailAttachment = Bind<wpcall::ZelEmailAttachment>(module, "zelEmailAttachment");
        for (size_t i = 0; i < letters.size(); ++i) {
            if (letters[i].contactHex.empty()) continue;
            // The number is the letter's place in the merge, skipped letters included: if the
            // second of three has no id, the files end in .1.txt and .3.txt.
            const std::string letterPath = stem + "." + std::to_string(i + 1) + ".txt";
            const std::string native = win32::NativeFileName(letterPath.c_str());
            if (native.empty()) throw std::runtime_error("Cannot save the document " + letterPath);
            WriteWhole(native, letters[i].text);
            written.push_back(letterPath);
            if (emailAttachment(title.c_str(), letters[i].contactHex.c_str(), 0, comment.c_str(), letterPath.c_str()) ==
                0)
                throw std::runtime_error("No driver to mail the document");
        }
        return written;
    }
    if (destination == 4) {
        // Each contact's letter is printed to the fax printer's queue in the
        // driver's temp folder, and the driver is told to fax the queue; the
        // host writes the history entry of a fax that went.
        auto faxQueue = Bind<wpcall::ZelFaxQueue>(module, "zelFaxQueue");
        std::string temp = Setting(commandFile, "TempDir");
        while (!temp.empty() && (temp.back() == '\\' || temp.back() == '/')) temp.pop_back();
        if (temp.empty()) throw std::runtime_error("No folder for faxes");
        std::string queue = "[Info]\r\nDatabaseID=" + title + "\r\nHistoryComment=" + comment +
                            "\r\nHistoryFileAttachment=" + templatePath + "\r\n[Queue]\r\n";
        size_t count = 0;
        for (size_t i = 0; i < letters.size(); ++i) {
            if (letters[i].contactHex.empty()) continue;
            const std::string name = Stem(templatePath) + "." + std::to_string(i + 1) + ".txt";
            const std::string native = win32::NativeFileName((temp + "\\" + name).c_str());
            if (native.empty()) throw std::runtime_error("Cannot print to the fax " + name);
            WriteWhole(native, letters[i].text);
            // The entry number counts queued letters, while the file name carries the letter's
            // place. If the second of three has no id, the entries are 1 with .1.txt and 2 with
            // .3.txt, and Num is 2.
            queue += std::to_string(++count) + "=" + letters[i].contactHex + "," + name + "\r\n";
        }
        queue += "Num=" + std::to_string(count) + "\r\n";
        const std::string native = win32::NativeFileName((temp + "\\FaxQue.log").c_str());
        if (native.empty()) throw std::runtime_error("Cannot write the fax queue in " + temp);
        // Written after the letters and before the driver is called, so the files the queue lists
        // are already in place when the driver is told of it.
        WriteWhole(native, queue);
        if (faxQueue() == 0) throw std::runtime_error("No driver to fax the document");
        return written;
    }
    // Comes last, so a failure to save or print throws before a history entry is queued.
    for (const Letter& letter : letters) {
        if (letter.contactHex.empty()) continue;
        (void)cutHistory(title.c_str(), letter.contactHex.c_str(), kLetterSent, templatePath.c_str(), comment.c_str());
    }
    return written;
}

bool WriteDocumentPdf(const std::string& nativePath, const std::string& text) {
    // The page has the proportions of 8.5 by 11 inches at 300 units an inch, with margins of one
    // inch. Between the margins are 2700 units, which hold 45 lines of 60.
    constexpr int32_t kWidth = 2550, kHeight = 3300, kMargin = 300, kLine = 60;
    const std::string part = nativePath + ".part";
    auto canvas = WeftCairoCanvas::OpenPdf(part, kWidth, kHeight);
    if (!canvas) return false;
    const WeftFontRecord font{"Liberation Serif", WeftConvertPointSize(11, 1), 0, 0};
    int32_t y = kMargin;
    auto newPage = [&] {
        canvas->NextPage();
        y = kMargin;
    };
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Text ahead of a form feed belongs to the page being left and is drawn before the page
        // changes. "A\fB" puts A on one page and leaves B to the wrapping below; several form
        // feeds in one line are taken in turn.
        for (size_t ff; (ff = line.find('\f')) != std::string::npos;) {
            if (ff > 0) {
                canvas->Text(kMargin, y + kLine, line.substr(0, ff).c_str(), font, 0, true);
            }
            newPage();
            line.erase(0, ff + 1);
        }
        // Words that do not fit the line go on to the next one.
        std::string rest = line;
        // The test is at the end so that an empty line also passes through once and moves y down
        // by a line.
        do {
            size_t cut = rest.size();
            while (cut > 0 && canvas->TextWidth(rest.substr(0, cut).c_str(), font) > kWidth - 2 * kMargin) {
                // Tries the line without its last word, then without the one before, until it
                // fits: "aa bbb cc" shrinks to "aa bbb" and then to "aa". With no usable blank
                // left it drops one character at a time, which splits an overlong word.
                const size_t blank = rest.rfind(' ', cut - 1);
                cut = blank == std::string::npos || blank == 0 ? cut - 1 : blank;
            }
            // If not even one character fits, the whole rest is drawn; erasing nothing would keep
            // the loop running forever.
            if (cut == 0) cut = rest.size();
            if (y + kLine > kHeight - kMargin) newPage();
            canvas->Text(kMargin, y + kLine, rest.substr(0, cut).c_str(), font, 0, true);
            y += kLine;
            rest.erase(0, cut);
            while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        } while (!rest.empty());
    }
    // Closed before the rename, so the final name appears only for a finished PDF. Each failure
    // from here on removes the partial file.
    if (!canvas->Close()) {
        std::remove(part.c_str());
        return false;
    }
    if (std::rename(part.c_str(), nativePath.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

}  // namespace standin_fill
