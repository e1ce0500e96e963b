/*
 * Frees the content on destruction and in DeleteContents, which the framework's OnNewDocument
 * calls before NewContent runs.
 */
#include "penmark_app/penmark_doc.h"

#include <cstring>

IMPLEMENT_DYNCREATE(CPenmarkDoc, CDocument)

CPenmarkDoc::CPenmarkDoc() {
    // Twelve spaces and a terminator make a full-width string from the start.
    std::memset(m_szDatabaseId, ' ', 12);
    m_szDatabaseId[12] = '\0';
}

CPenmarkDoc::~CPenmarkDoc() { DisposeContent(); }

BOOL CPenmarkDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument()) return FALSE;
    return NewContent();
}

void CPenmarkDoc::DeleteContents() { DisposeContent(); }
