#pragma once
// The stand-in word processors' fill: what the drivers' fill macros do in a
// user's Word or WordPerfect. The document (a template's text) names merge
// fields as <<reference>>; each reference is asked of the driver through the
// macro bridge, a merge's rows come from the merge data file the bridge has
// the driver build, and each contact's history entry is queued through the
// bridge (in an e-mail or fax merge, each contact's letter is saved and
// handed to the driver to mail or fax instead). The document the word
// processor then holds is written beside the host's documents as plain text,
// and as a PDF page set when the fill goes to the printer.
#include <string>
#include <vector>

namespace standin_fill {

// A merge data file: the header's column names and each row's values
// (quoted values with "" for a quote, separated by commas, CR LF lines).
struct MergeData {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};
// False when the header is missing or a row has more values than columns.
bool ParseMergeData(const std::string& text, MergeData& out);

// The fill through the bridge library (a Windows path; wpcall32 or wpcall16,
// whose exports are found by the same names). Replaces `text` by
// the filled document (a merge's letters one a page, separated by form
// feeds) and answers the files it wrote; throws std::runtime_error with
// the word processor's message on a failure.
std::vector<std::string> FillThroughBridge(const std::string& library, std::string& text);

// The document as text lines on Letter pages through Weft's PDF canvas.
bool WriteDocumentPdf(const std::string& nativePath, const std::string& text);

}  // namespace standin_fill
