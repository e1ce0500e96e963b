/*
 * Decides which document template should open a file, and brings foreign files in through filters.
 * The native template takes the framework's answer first and looks at the file's first four bytes
 * only when the extension did not settle it. A filter template goes by its extension, with text as
 * the fallback. To open a file it has the application's native template make an empty document and
 * imports into that, so the application's native template and its filter list have to be set up
 * before.
 */
#include "penmark_app/doc_templates.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "outside/weft/weft.h"
#include "penmark_app/penmark_app.h"
#include "penmark_app/penmark_doc.h"
#include "penmark_app/penmark_view.h"

IMPLEMENT_DYNAMIC(CPenmarkNativeDocTemplate, CMultiDocTemplate)
IMPLEMENT_DYNAMIC(CPenmarkTemplateDocTemplate, CPenmarkNativeDocTemplate)
IMPLEMENT_DYNAMIC(CPenmarkFilterDocTemplate, CPenmarkNativeDocTemplate)

namespace {

// The native magic as the native reader sees it: a little-endian 32-bit value,
// "ZELW" from the most significant byte down, so "WLEZ" on disk.
constexpr uint32_t kNativeMagic = (uint32_t{'Z'} << 24) | (uint32_t{'E'} << 16) | (uint32_t{'L'} << 8) | 'W';

}  // namespace

BOOL PenmarkFileHasNativeMagic(LPCTSTR path) {
    // Sharing both reading and writing lets a file that another program has open for writing still
    // be looked at.
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    unsigned char bytes[4] = {};
    DWORD got = 0;
    BOOL read = ReadFile(file, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(file);
    // A file shorter than four bytes is read without an error, so the count has to be checked as
    // well.
    if (!read || got != sizeof bytes) return FALSE;
    // Put together by shifts, so the result does not depend on the machine's byte order: W, L, E,
    // Z give 0x5A454C57, which is kNativeMagic.
    uint32_t value =
        uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
    return value == kNativeMagic;
}

CPenmarkNativeDocTemplate::CPenmarkNativeDocTemplate() : CPenmarkNativeDocTemplate(IDR_PENMARK_DOCUMENT) {}

CPenmarkNativeDocTemplate::CPenmarkNativeDocTemplate(UINT stringsId)
    : CMultiDocTemplate(IDR_PENMARK_DOCUMENT, RUNTIME_CLASS(CPenmarkDoc), RUNTIME_CLASS(CMDIChildWnd),
                        RUNTIME_CLASS(CPenmarkView)) {
    // Only the document strings are replaced; the resource id given to the base stays the same for
    // all the templates built on this one.
    if (stringsId != IDR_PENMARK_DOCUMENT) m_strDocStrings.LoadString(stringsId);
}

CDocTemplate::Confidence CPenmarkNativeDocTemplate::MatchDocType(LPCTSTR path, CDocument*& match) {
    Confidence framework = CMultiDocTemplate::MatchDocType(path, match);
    // yesAttemptForeign is the framework's answer when the extension does not match, and only then
    // do the contents decide. An open document or a matching extension passes through unchanged.
    if (framework != yesAttemptForeign) return framework;
    return PenmarkFileHasNativeMagic(path) ? maybeAttemptNative : noAttempt;
}

CPenmarkTemplateDocTemplate::CPenmarkTemplateDocTemplate() : CPenmarkNativeDocTemplate(IDS_PENMARK_TEMPLATE_STRINGS) {}

CPenmarkFilterDocTemplate::CPenmarkFilterDocTemplate(int16_t filterIndex, LPCTSTR description, LPCTSTR extension)
    : m_nFilterIndex(filterIndex), m_strDescription(description), m_strExtension(extension) {}

BOOL CPenmarkFilterDocTemplate::GetDocString(CString& text, DocStringIndex index) const {
    switch (index) {
        // An empty name keeps the template out of the framework's list of new document types, as a
        // filter can only import.
        case fileNewName: text.Empty(); return TRUE;
        case filterName: text = m_strDescription; return TRUE;
        // The extension is stored without its dot: "txt" becomes ".txt".
        case filterExt: text = "." + m_strExtension; return TRUE;
        default: return CPenmarkNativeDocTemplate::GetDocString(text, index);
    }
}

CDocTemplate::Confidence CPenmarkFilterDocTemplate::MatchDocType(LPCTSTR path, CDocument*& match) {
    // The framework's rule reads this template's filter extension.
    Confidence framework = CDocTemplate::MatchDocType(path, match);
    if (framework == yesAttemptNative) return framework;
    // The framework may have set match to an open document; it is cleared because the answer below
    // does not stand for one. The text filter then offers itself for any file, but ranks below a
    // native match by contents.
    match = nullptr;
    return m_strExtension.CompareNoCase("txt") == 0 ? maybeAttemptForeign : noAttempt;
}

CDocument* CPenmarkFilterDocTemplate::OpenDocumentFile(LPCTSTR path, BOOL makeVisible) {
    auto* app = static_cast<CPenmarkApp*>(AfxGetApp());
    // The index is checked against the list as it is now, since it is used below to pick the
    // filter's module.
    if (!path || !app || !app->m_pNativeTemplate || m_nFilterIndex < 0 ||
        static_cast<size_t>(m_nFilterIndex) >= app->m_filters.filters.size()) {
        return nullptr;
    }
    if (m_strExtension.CompareNoCase("txt") == 0) {
        // The name from its first dot on, as the text filter's own files have it.
        CString name(path);
        // With no separator both searches give -1, and the name then starts at 0.
        int slash = std::max(name.ReverseFind('\\'), name.ReverseFind('/'));
        CString file = name.Mid(slash + 1);
        // Taken from the first dot, "notes.TXT" passes unasked, but "a.b.txt" compares as ".b.txt"
        // and the user is asked first.
        int dot = file.Find('.');
        if ((dot < 0 || file.Mid(dot).CompareNoCase(".txt") != 0) &&
            AfxMessageBox(IDS_PENMARK_OPEN_AS_TEXT, MB_YESNO | MB_ICONQUESTION) == IDNO) {
            return nullptr;
        }
    }
    WeftFileSpec source{};
    WeftFileSpec module{};
    // The path must fit with its NUL; a longer one is refused rather than cut, as a cut path would
    // name another file.
    if (std::strlen(path) >= sizeof source.path) return nullptr;
    std::snprintf(source.path, sizeof source.path, "%s", path);
    std::snprintf(module.path, sizeof module.path, "%s", app->m_filters.filters[m_nFilterIndex].fileSpec);

    // A null path makes a new, empty document, which the import then fills.
    auto* doc = static_cast<CPenmarkDoc*>(app->m_pNativeTemplate->OpenDocumentFile(nullptr, makeVisible));
    if (!doc) return nullptr;
    int result = doc->ImportWithFilter(&source, &module);
    if (result == DOCFILTER_OK) return doc;
    (void)app->ShowMessage(MB_ICONHAND, result == 1 ? IDS_PENMARK_NO_MEMORY : IDS_PENMARK_FILTER_ERROR, FALSE);
    // The document was already made, so a failed import has to close it or an empty window would
    // stay behind. doc must not be used after this.
    doc->OnCloseDocument();
    return nullptr;
}
