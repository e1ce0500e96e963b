#pragma once
// The words of the host's command line: contact fields and sorts by name,
// dates as the command line writes them, and texts between the terminal's
// UTF-8 and the database's Windows-1252.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "outside/vault/vault_id.h"

namespace host {

// A text of the database's on the terminal.
std::string Shown(const std::string& text);

// Contact fields by their command-line names.
const std::map<std::string, int32_t>& ContactFields();
// The field lists of the contact table's tags: sorting by one of them lets the
// driver walk that tag.
const std::map<std::string, std::vector<int32_t>>& ContactSorts();

using Fields = std::map<int32_t, std::string>;

// "field=value" words into contact fields; false (with a message) on an
// unknown field.
bool ParseFields(const std::vector<std::string>& words, Fields& out);

// "yyyymmddhhmm" into a date/time: not of that form, or no moment that
// exists (month 13, minute 61, 31 April, year 0).
enum class When { kReal, kNotOfTheForm, kImpossible };
When ParseWhen(const std::string& text, CBedrockDateTime& out);
std::string FormatWhen(const CBedrockDateTime& t);

// The command's words: as given (UTF-8) for the terminal and the file system,
// and as the database takes them (Windows-1252).
struct Args {
    std::vector<std::string> given;
    std::vector<std::string> words;
    const std::string& at(size_t i) const;
    const std::string& shown(size_t i) const;
};

// The record id of a text.
CVaultId IdOf(const std::string& text);

// A refused command: its message on standard error and its exit code.
int Refuse(const std::string& message, int code = 1);

}  // namespace host
