#pragma once
// The document manager: the application's templates, the file dialog over
// them, opening a file with the template that matches it best, and the
// shell's DDE commands.
#include <vector>

#include "mfc/doctemplate.h"
#include "win32/common_dialogs.h"

// The common file dialog, answered by the win32 layer's UI script.
class CFileDialog {
public:
    // `filter`: "name|pattern|...||" as the framework writes it, or null.
    CFileDialog(BOOL openFileDialog, LPCTSTR defaultExt = nullptr, LPCTSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr, CWnd* parent = nullptr);
    virtual ~CFileDialog() = default;
    virtual INT_PTR DoModal();
    CString GetPathName() const { return m_strPath; }
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;

    OPENFILENAME m_ofn{};
    // The filter text with its zero bytes (name, pattern, ..., two zeros at the end).
    std::string m_strFilter;
    CString m_strDefExt;
    CString m_strInitialDir;
    CString m_strTitle;

    char m_szFileName[260] = {};

protected:
    BOOL m_bOpenFileDialog;
    CString m_strPath;
    char m_szFileTitle[64] = {};
};

class CDocManager : public CObject {
    DECLARE_DYNAMIC(CDocManager)
public:
    CDocManager() = default;
    // Deletes its templates.
    ~CDocManager() override;

    virtual void AddDocTemplate(CDocTemplate* tmpl);
    const std::vector<CDocTemplate*>& Templates() const { return m_templates; }
    int GetOpenDocumentCount() const;

    // The file dialog: one entry per template (or only `tmpl`), then "All
    // Files (*.*)"; TRUE with the chosen path in `fileName`.
    virtual BOOL DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, BOOL openFileDialog,
                                  CDocTemplate* tmpl);
    // The entry of one template in a filter text; the first one gives the
    // default extension (without its dot) when `defaultExt` is given.
    static void AppendFilterSuffix(std::string& filter, OPENFILENAME& ofn, CDocTemplate* tmpl, CString* defaultExt);

    // The document of `path` through the template with the highest
    // confidence (the first of equals); an open document is activated.
    virtual CDocument* OpenDocumentFile(LPCTSTR path);
    virtual void OnFileNew();
    virtual void OnFileOpen();
    virtual BOOL SaveAllModified();
    virtual void CloseAllDocuments(BOOL endSession);

    // The shell's commands: [open("path")], [print("path")] and
    // [printto("path","printer","driver","port")], several in one text.
    // Open shows the document; print opens it hidden, has its view print it
    // (ID_FILE_PRINT_DIRECT with the application's command-line information
    // saying print or print-to) and closes it. TRUE when every command was
    // carried out.
    virtual BOOL OnDDECommand(LPTSTR command);

    // The classes-root entries of every template's file type: ".ext" to the
    // type id, the type's name, and its open (and with `compat` print and
    // printto) commands with their DDE execute texts.
    virtual void RegisterShellFileTypes(BOOL compat);

protected:
    // The template that matches the file best; open is the document that
    // has the file open already, or null.
    CDocTemplate* BestTemplate(const CString& full, CDocument*& open) const;

    std::vector<CDocTemplate*> m_templates;
};
