#pragma once
// The document/view part of the framework: application, templates, document
// manager, documents, views, frames, command routing, bars, dialogs with data
// exchange and property sheets (library mfc_app).
#include "mfc/cmdtarget.h"
#include "mfc/controlbars.h"
#include "mfc/dialog.h"
#include "mfc/docmanager.h"
#include "mfc/doctemplate.h"
#include "mfc/document.h"
#include "mfc/frame.h"
#include "mfc/framework_ids.h"
#include "mfc/propsheet.h"
#include "mfc/view.h"
#include "mfc/winapp.h"
#include "mfc/wnd.h"
