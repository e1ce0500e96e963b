#include "standin_word/word_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "win32/session.h"

namespace standin_word {

std::string ScriptPath() { return win32::SessionPath("standin_word/script"); }
std::string LogPath() { return win32::SessionPath("standin_word/calls.log"); }

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Unsigned, so bytes above 127 compare as such and print as two hex digits: a line feed
        // becomes \x0A and cannot break the record.
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 32 || b > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::vector<std::string> SplitWords(const std::string& line, std::vector<bool>* quoted) {
    std::vector<std::string> words;
    if (quoted != nullptr) quoted->clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string word;
        bool inQuotes = false;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            // Quotes may start inside a word and join what touches them: BSTR:"a b" is the single
            // word BSTR:a b, marked quoted as a whole. An empty pair gives an empty word, and a
            // missing closing quote runs to the end of the line.
            inQuotes = true;
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    const char next = line[i + 1];
                    if (next == '"' || next == '\\') {
                        word += next;
                        i += 2;
                        continue;
                    }
                    // Needs two characters after the x; with fewer, the backslash is kept as it
                    // stands.
                    if (next == 'x' && i + 3 < line.size()) {
                        word += static_cast<char>(std::strtol(line.substr(i + 2, 2).c_str(), nullptr, 16));
                        i += 4;
                        continue;
                    }
                }
                // Any other backslash is itself, so Windows paths need no doubling.
                word += line[i++];
            }
            if (i < line.size()) ++i;
        }
        words.push_back(word);
        if (quoted != nullptr) quoted->push_back(inQuotes);
    }
    return words;
}

// A log that does not exist yet gives an empty list.
std::vector<LogLine> ReadLog() {
    std::vector<LogLine> lines;
    std::ifstream in(LogPath(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> words = SplitWords(line);
        if (words.empty()) continue;
        LogLine entry;
        entry.kind = words.front();
        entry.words.assign(words.begin() + 1, words.end());
        lines.push_back(std::move(entry));
    }
    return lines;
}

void AppendLog(const std::string& line) {
    // One write of a whole line with O_APPEND: lines of several processes
    // never mix, and a line is on disk before Word may die.
    const int fd = open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // A line that cannot be logged is dropped, and Word carries on.
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

std::vector<Call> ReadCalls() {
    std::vector<Call> calls;
    for (const LogLine& line : ReadLog()) {
        if (line.kind != "call" || line.words.size() < 2) continue;
        Call call;
        call.object = std::atoi(line.words[0].c_str());
        call.dispid = static_cast<DISPID>(std::atol(line.words[1].c_str()));
        // Each argument keeps its type prefix but not its quotes, as in I2:1 or BSTR:abc.
        call.args.assign(line.words.begin() + 2, line.words.end());
        calls.push_back(std::move(call));
    }
    return calls;
}

}  // namespace standin_word
