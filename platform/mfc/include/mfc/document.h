#pragma once
// Documents: the data behind one or more views, read and written through an
// archive, with a title, a path, a modified flag and the template that made
// it. Saving writes a temporary file beside the target and renames it over
// the target, so a failed save leaves the old file whole.
#include <vector>

#include "mfc/archive.h"
#include "mfc/cmdtarget.h"
#include "mfc/cstring.h"

class CView;
class CDocTemplate;
class CFrameWnd;

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument();
    // Leaves its template's list.
    ~CDocument() override;

    const CString& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(LPCTSTR title);
    const CString& GetPathName() const { return m_strPathName; }
    // The title becomes the path's file name; with `addToMRU` the path joins
    // the application's recent-file list.
    virtual void SetPathName(LPCTSTR path, BOOL addToMRU = TRUE);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    virtual BOOL IsModified() { return m_bModified; }
    virtual void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

    // Views.
    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& Views() const { return m_views; }
    // Every view but `sender` gets OnUpdate with the hint.
    void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);

    // Life of the document.
    virtual BOOL OnNewDocument();
    // Reads the file through Serialize: a failure reports its message and
    // answers FALSE with the contents emptied.
    virtual BOOL OnOpenDocument(LPCTSTR path);
    virtual BOOL OnSaveDocument(LPCTSTR path);
    // Closes its frames (and so its views) and deletes the document when it
    // deletes itself (m_bAutoDelete).
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    void Serialize(CArchive&) override {}

    // The save prompt for a modified document: Yes saves (FALSE when the save
    // fails or is cancelled), No goes on, Cancel answers FALSE.
    virtual BOOL SaveModified();
    // Saving: to `path`, or after the Save As prompt when it is null; with
    // `replace` the document takes the new path. FALSE when cancelled or failed.
    virtual BOOL DoSave(LPCTSTR path, BOOL replace = TRUE);
    virtual BOOL DoFileSave();
    // TRUE when the frame may close: another frame shows the document, or
    // the user let it go (SaveModified).
    virtual BOOL CanCloseFrame(CFrameWnd* frame);
    virtual void ReportSaveLoadException(LPCTSTR path, const CException& e, BOOL saving, UINT defaultId);

    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui) override;

    BOOL m_bAutoDelete = TRUE;

protected:
    virtual void OnChangedViewList();
    void OnFileSave();
    void OnFileSaveAs();
    void OnFileClose();

    CString m_strTitle;
    CString m_strPathName;
    CDocTemplate* m_pDocTemplate = nullptr;
    std::vector<CView*> m_views;
    BOOL m_bModified = FALSE;
    BOOL m_bClosing = FALSE;

    friend class CDocTemplate;
    DECLARE_MESSAGE_MAP()
};
