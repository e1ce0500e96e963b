#pragma once
// The three kinds of files the word processor opens: native documents
// (".wpa"), merge templates (".tpl", the same format) and foreign files
// through an importing filter module.
#include "mfc/app.h"

inline constexpr UINT IDR_PENMARK_DOCUMENT = 99;
inline constexpr UINT IDS_PENMARK_TEMPLATE_STRINGS = 98;

class CPenmarkNativeDocTemplate : public CMultiDocTemplate {
    DECLARE_DYNAMIC(CPenmarkNativeDocTemplate)
public:
    CPenmarkNativeDocTemplate();
    // The framework's answer, except that a foreign-looking file is offered
    // (below any template that claims its extension) only when it begins with
    // the native magic, and never otherwise.
    Confidence MatchDocType(LPCTSTR path, CDocument*& match) override;

protected:
    // A template with the document strings of another resource.
    explicit CPenmarkNativeDocTemplate(UINT stringsId);
};

class CPenmarkTemplateDocTemplate : public CPenmarkNativeDocTemplate {
    DECLARE_DYNAMIC(CPenmarkTemplateDocTemplate)
public:
    CPenmarkTemplateDocTemplate();
};

class CPenmarkFilterDocTemplate : public CPenmarkNativeDocTemplate {
    DECLARE_DYNAMIC(CPenmarkFilterDocTemplate)
public:
    // `extension` without the dot.
    CPenmarkFilterDocTemplate(int16_t filterIndex, LPCTSTR description, LPCTSTR extension);
    BOOL GetDocString(CString& text, DocStringIndex index) const override;
    // The framework's answer when the file has the filter's extension; the
    // text filter takes anything else as a last resort.
    Confidence MatchDocType(LPCTSTR path, CDocument*& match) override;
    // A new native document filled from the file through the filter; the
    // text filter asks first when the name does not end in ".txt". Null
    // (after the message) when refused or when the import fails.
    CDocument* OpenDocumentFile(LPCTSTR path, BOOL makeVisible = TRUE) override;

    int16_t m_nFilterIndex;
    CString m_strDescription;
    CString m_strExtension;
};

// The file begins with the native magic.
BOOL PenmarkFileHasNativeMagic(LPCTSTR path);
