#pragma once
// Document templates: one kind of document (its classes, its strings and the
// files it opens). The document strings are one string resource of seven
// fields separated by line feeds: window title, document name, name for File
// New, filter name, filter extension, file type id, file type name.
#include <vector>

#include "mfc/document.h"
#include "mfc/frame.h"

class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
public:
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName,
    };
    enum Confidence {
        noAttempt,
        maybeAttemptForeign,
        maybeAttemptNative,
        yesAttemptForeign,
        yesAttemptNative,
        yesAlreadyOpen,
    };

    // The strings come from string `resourceId` of the current resource module.
    CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                 const CRuntimeClass* viewClass);
    // Deletes the documents still on its list.
    ~CDocTemplate() override;

    UINT GetResourceID() const { return m_nIDResource; }
    // FALSE (and an empty text) for a field the strings do not have.
    virtual BOOL GetDocString(CString& text, DocStringIndex index) const;

    // yesAlreadyOpen (with the document) for a path one of its documents has,
    // yesAttemptNative for a path whose extension is the filter extension
    // (without regard to case), else yesAttemptForeign.
    virtual Confidence MatchDocType(LPCTSTR path, CDocument*& match);

    virtual void AddDocument(CDocument* doc);
    virtual void RemoveDocument(CDocument* doc);
    const std::vector<CDocument*>& Documents() const { return m_docs; }

    virtual CDocument* CreateNewDocument();
    virtual CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
    virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);
    // A new document (null path) or the file's, in a new frame; shown when
    // `makeVisible`. Null (after the message) when it cannot be made or read.
    virtual CDocument* OpenDocumentFile(LPCTSTR path, BOOL makeVisible = TRUE) = 0;
    // "<document name><n>", n counting the template's untitled documents.
    virtual void SetDefaultTitle(CDocument* doc);

    virtual BOOL SaveAllModified();
    virtual void CloseAllDocuments(BOOL endSession);

protected:
    UINT m_nIDResource;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
    CString m_strDocStrings;
    std::vector<CDocument*> m_docs;
    UINT m_nUntitledCount = 0;
};

class CMultiDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CMultiDocTemplate)
public:
    using CDocTemplate::CDocTemplate;
    CDocument* OpenDocumentFile(LPCTSTR path, BOOL makeVisible = TRUE) override;
};
