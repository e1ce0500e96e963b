#pragma once
// Views: the window of one document in a frame. A view takes commands before
// its document does, and hears of its activation and of every change its
// document reports (UpdateAllViews).
#include "mfc/document.h"
#include "mfc/frame.h"

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    CDocument* GetDocument() const { return m_pDocument; }
    // Made by the frame for its context's document.
    BOOL Create(CWnd* parent, UINT id, CCreateContext* context);

    virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
    // A change of the document; the hint says what changed. Repaints by default.
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
    // The frame makes this view active (or takes the activation away).
    virtual void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView);
    BOOL IsActive() const { return m_bActive; }

    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui) override;

protected:
    void OnDestroy() override;
    void PostNcDestroy() override { delete this; }

    CDocument* m_pDocument = nullptr;
    BOOL m_bActive = FALSE;
    friend class CDocument;
};
