// The stand-in host's data set and failures as lines of text.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "standin_wphost/wp_host.h"

namespace standin_wp {

namespace {

// Words separated by blanks; a quoted part ("..." with \" and \\) belongs to
// the word it is in, so 35="555 1234" is one word.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        // A quote may open or close anywhere in a word and is itself dropped, so ab"c d"e gives
        // abc de.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            ++i;
            while (i < line.size() && line[i] != '"') {
                // A backslash inside quotes makes the next character plain text, so \" does not
                // close the part. Outside quotes it is an ordinary character.
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                word += line[i++];
            }
            if (i >= line.size()) throw std::invalid_argument("unterminated text in: " + line);
            ++i;
        }
        // Pushed even when empty: a bare "" is a word of its own and counts as one.
        words.push_back(word);
    }
    return words;
}

LONG Number(const std::string& word, const std::string& line) {
    char* end = nullptr;
    // Base 0 lets the prefix choose: 0x10 is 16, 010 is 8 and 10 is 10.
    const long value = std::strtol(word.c_str(), &end, 0);
    // The end pointer must reach the terminator, so 12a is refused. An empty word would pass that
    // test, hence its own check.
    if (word.empty() || *end != '\0') throw std::invalid_argument("not a number: " + word + " in: " + line);
    return static_cast<LONG>(value);
}

// field id="value" words from index from on.
std::map<LONG, std::string> Values(const std::vector<std::string>& words, size_t from, const std::string& line) {
    std::map<LONG, std::string> values;
    for (size_t i = from; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        if (equals == std::string::npos) throw std::invalid_argument("not id=value: " + words[i] + " in: " + line);
        // Split at the first equals sign, so 35=a=b stores a=b under 35. A repeated id keeps its
        // last value.
        values[Number(words[i].substr(0, equals), line)] = words[i].substr(equals + 1);
    }
    return values;
}

}  // namespace

// Applies the lines in order and throws invalid_argument at the first bad one; what earlier lines
// set stays set.
void WpHost::Script(const std::string& lines) {
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(at, end - at);
        // Steps over the newline; after a last line without one this passes the size and ends the
        // loop.
        at = end + 1;
        const std::vector<std::string> w = Words(line);
        // A # starts a comment only at the head of the first word; further on it is text.
        if (w.empty() || w[0][0] == '#') continue;
        const std::string& what = w[0];
        // The counts include the keyword, and the indexing of w below relies on them.
        auto need = [&](size_t least, size_t most) {
            if (w.size() < least || w.size() > most) throw std::invalid_argument("wrong number of words: " + line);
        };
        if (what == "prefixes") {
            need(3, 3);
            my_record_prefix = w[1];
            field_label_prefix = w[2];
        } else if (what == "database") {
            need(2, 4);
            // The terminator is part of the stored id: ab is 3 bytes long, and with size 8 it is
            // padded with zeros to 8.
            database_id = w[1] + '\0';
            if (w.size() == 4 && w[2] == "size") {
                database_id.resize(static_cast<size_t>(Number(w[3], line)), '\0');
            } else if (w.size() != 2) {
                // Three words pass the count check above and are refused here.
                throw std::invalid_argument("expected size <n>: " + line);
            }
        } else if (what == "field") {
            need(3, 4);
            fields.push_back({Number(w[1], line), w[2], w.size() == 4 ? Number(w[3], line) : 0});
        } else if (what == "fieldlist") {
            need(2, 2);
            field_list = Number(w[1], line);
        } else if (what == "record") {
            need(3, SIZE_MAX);
            // Records with the same set number gather in one set, in script order.
            record_sets[Number(w[1], line)].records.push_back({w[2] + '\0', Values(w, 3, line)});
        } else if (what == "myrecord") {
            // Replaces the whole map, so the keyword alone empties it.
            my_record = Values(w, 1, line);
        } else if (what == "folders") {
            need(3, 3);
            template_dir = w[1];
            document_dir = w[2];
        } else if (what == "faxprinter") {
            need(4, 4);
            fax_name = w[1];
            fax_driver = w[2];
            fax_port = w[3];
        } else if (what == "comment") {
            need(2, 3);
            history_comment = w[1];
            // Leaving the number out resets an earlier result to 0.
            history_result = w.size() == 3 ? Number(w[2], line) : 0;
        } else if (what == "fail") {
            need(3, 4);
            Fail(w[1], Number(w[2], line), w.size() == 4 ? static_cast<int>(Number(w[3], line)) : -1);
        } else if (what == "throw") {
            need(2, 3);
            Throw(w[1], w.size() == 3 ? static_cast<int>(Number(w[2], line)) : -1);
        } else {
            throw std::invalid_argument("unknown line: " + line);
        }
    }
}

}  // namespace standin_wp
