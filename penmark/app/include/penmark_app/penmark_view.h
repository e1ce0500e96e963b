#pragma once
// The word processor's view, for now only the framework view the templates
// need to show a document; its drawing and commands come with the view.
#include "mfc/app.h"

class CPenmarkView : public CView {
    DECLARE_DYNCREATE(CPenmarkView)
};
