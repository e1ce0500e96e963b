/*
 * Gives the view run-time creation, so a document template can make it by class.
 */
#include "penmark_app/penmark_view.h"

IMPLEMENT_DYNCREATE(CPenmarkView, CView)
