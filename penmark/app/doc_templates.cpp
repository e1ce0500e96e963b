#include "penmark_app/doc_templates.h"

#include <cstdint>

#include "penmark_app/penmark_doc.h"

IMPLEMENT_DYNAMIC(CPenmarkNativeDocTemplate, CMultiDocTemplate)
IMPLEMENT_DYNAMIC(CPenmarkTemplateDocTemplate, CPenmarkNativeDocTemplate)
IMPLEMENT_DYNAMIC(CPenmarkFilterDocTemplate, CPenmarkNativeDocTemplate)

namespace {

// The native magic as the native reader sees it: a little-endian 32-bit value,
// "ZELW" from the most significant byte down, so "WLEZ" on disk.
constexpr uint32_t kNativeMagic = (uint32_t{'Z'} << 24) | (uint32_t{'E'} << 16) | (uint32_t{'L'} << 8) | 'W';

}  // namespace

BOOL PenmarkFileHasNativeMagic(LPCTSTR path) {
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    unsigned char bytes[4] = {};
    DWORD got = 0;
    BOOL read = ReadFile(file, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(file);
    if (!read || got != sizeof bytes) return FALSE;
    uint32_t value =
        uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
    return value == kNativeMagic;
}

CPenmarkNativeDocTemplate::CPenmarkNativeDocTemplate() : CPenmarkNativeDocTemplate(IDR_PENMARK_DOCUMENT) {}

CPenmarkNativeDocTemplate::CPenmarkNativeDocTemplate(UINT stringsId)
    : CMultiDocTemplate(IDR_PENMARK_DOCUMENT, RUNTIME_CLASS(CPenmarkDoc), RUNTIME_CLASS(CMDIChildWnd),
                        RUNTIME_CLASS(CView)) {
    if (stringsId != IDR_PENMARK_DOCUMENT) m_strDocStrings.LoadString(stringsId);
}

CDocTemplate::Confidence CPenmarkNativeDocTemplate::MatchDocType(LPCTSTR path, CDocument*& match) {
    Confidence framework = CMultiDocTemplate::MatchDocType(path, match);
    if (framework != yesAttemptForeign) return framework;
    return PenmarkFileHasNativeMagic(path) ? maybeAttemptNative : noAttempt;
}

CPenmarkTemplateDocTemplate::CPenmarkTemplateDocTemplate() : CPenmarkNativeDocTemplate(IDS_PENMARK_TEMPLATE_STRINGS) {}

CPenmarkFilterDocTemplate::CPenmarkFilterDocTemplate(int16_t filterIndex, LPCTSTR description, LPCTSTR extension)
    : m_nFilterIndex(filterIndex), m_strDescription(description), m_strExtension(extension) {}

BOOL CPenmarkFilterDocTemplate::GetDocString(CString& text, DocStringIndex index) const {
    switch (index) {
        case fileNewName: text.Empty(); return TRUE;
        case filterName: text = m_strDescription; return TRUE;
        case filterExt: text = "." + m_strExtension; return TRUE;
        default: return CPenmarkNativeDocTemplate::GetDocString(text, index);
    }
}

CDocTemplate::Confidence CPenmarkFilterDocTemplate::MatchDocType(LPCTSTR path, CDocument*& match) {
    // The framework's rule reads this template's filter extension.
    Confidence framework = CDocTemplate::MatchDocType(path, match);
    if (framework == yesAttemptNative) return framework;
    match = nullptr;
    return m_strExtension.CompareNoCase("txt") == 0 ? maybeAttemptForeign : noAttempt;
}
