#pragma once
// The word processor's document: a framework document over the text engine.
// Only what the application and its templates need so far: new content on
// File New, its database id, and the engine's content freed with it.
#include "mfc/app.h"
#include "penmark_engine/engine.h"

class CPenmarkDoc : public CDocument, public CPenmarkEngine {
    DECLARE_DYNCREATE(CPenmarkDoc)
public:
    CPenmarkDoc();
    ~CPenmarkDoc() override;

    BOOL OnNewDocument() override;
    void DeleteContents() override;

    // The driver's database the document belongs to: 12 characters, all
    // blanks when none.
    char m_szDatabaseId[13];
};
