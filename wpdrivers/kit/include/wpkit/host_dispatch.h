#pragma once
// The host's automation interface as the drivers call it: one method per
// DISPID, each a method call answering a 32-bit number. A wrapper throws what
// the dispatch driver throws (COleException, COleDispatchException); the
// driver object's own wrappers catch it.
#include "ole/dispatch.h"

enum : DISPID {
    HOSTDISP_OPENFIELDLIST = 1,
    HOSTDISP_CLOSEFIELDLIST = 2,
    HOSTDISP_GETRECORDCOUNT = 3,
    HOSTDISP_CLOSERECORDSET = 4,
    HOSTDISP_GETFIELDVALUE = 5,
    HOSTDISP_GETNEXTFIELD = 7,
    HOSTDISP_MOVETONEXTRECORD = 8,
    HOSTDISP_GETDEFAULTTEMPLATEDIR = 9,
    HOSTDISP_GETDEFAULTDOCUMENTDIR = 10,
    HOSTDISP_SENDEMAIL = 11,
    HOSTDISP_RECORDHISTORY = 12,
    HOSTDISP_GETCURRENTCONTACTID = 13,
    HOSTDISP_GETDATABASEID = 14,
    HOSTDISP_RESERVED15 = 15,
    HOSTDISP_GETMYRECORDPREFIX = 16,
    HOSTDISP_GETFIELDLABELPREFIX = 17,
    HOSTDISP_GETFAXPRINTER = 18,
    HOSTDISP_SENDFAX = 20,
    HOSTDISP_STARTMAILMERGE = 21,
    HOSTDISP_SETWPWINDOW = 22,
    HOSTDISP_GETHISTORYCOMMENT = 23,
    HOSTDISP_RESERVED24 = 24,
    HOSTDISP_SETWPWINDOWCLASS = 25,
    HOSTDISP_RESERVED26 = 26,
    HOSTDISP_SETDRIVERFLAGS = 27,
    HOSTDISP_WRITEMERGEFILE = 28,
};

// The kind of a field reference, in the top bits of the field id the host is
// asked for.
inline constexpr LONG FLDREF_LABEL = static_cast<LONG>(0x80000000u);
inline constexpr LONG FLDREF_MYRECORD = 0x40000000;
inline constexpr LONG FLDREF_NUMBER = 0x20000000;

// Where a filled template goes.
inline constexpr LONG WPDEST_DOCUMENT = 1;
inline constexpr LONG WPDEST_PRINTER = 2;
inline constexpr LONG WPDEST_EMAIL = 4;
inline constexpr LONG WPDEST_FAX = 8;

// Recipients of mail and faxes: the contact given by the id, or none.
inline constexpr LONG RECIPFLAG_CONTACT = 0;
inline constexpr LONG RECIPFLAG_NOCONTACT = 4;

// What a mail's text is: a file to attach, or the message itself.
inline constexpr LONG MAILBODY_FILE = 0;
inline constexpr LONG MAILBODY_TEXT = 1;

class CHostDispatch : public COleDispatchDriver {
public:
    LONG OpenFieldList(LONG* list);
    LONG CloseFieldList(LONG list);
    LONG GetRecordCount(LONG recordSet);
    LONG CloseRecordSet(LONG recordSet);
    LONG GetFieldValue(LONG recordSet, LONG fieldId, BSTR* value);
    LONG GetNextField(LONG list, BSTR* name, LONG* fieldId, LONG* flags);
    LONG MoveToNextRecord(LONG recordSet);
    LONG GetDefaultTemplateDir(BSTR* folder);
    LONG GetDefaultDocumentDir(BSTR* folder);
    LONG SendEmail(const VARIANT& contactId, LONG bodyKind, BSTR* fileOrText, LONG recipientFlags,
                   const VARIANT& comment, const VARIANT& historyAttachment);
    LONG RecordHistory(const VARIANT& contactId, LONG historyType, const VARIANT& documentName, const VARIANT& comment,
                       const VARIANT& attachmentPath);
    LONG GetCurrentContactID(LONG recordSet, VARIANT* contactId);
    LONG GetDatabaseID(VARIANT* databaseId);
    LONG GetMyRecordPrefix(VARIANT* text);
    LONG GetFieldLabelPrefix(VARIANT* text);
    LONG GetFaxPrinter(VARIANT* name, VARIANT* driver, VARIANT* port);
    LONG SendFax(const VARIANT& faxFile, LONG recipientFlags, const VARIANT& contactId, const VARIANT& comment,
                 const VARIANT& historyAttachment);
    LONG StartMailMerge(const VARIANT& templatePath, LONG destinations);
    LONG SetWPWindow(LONG window);
    LONG GetHistoryComment(LONG destination, const VARIANT& documentName, VARIANT* comment);
    LONG SetWPWindowClass(const VARIANT& className);
    LONG SetDriverFlags(LONG flags);
    LONG WriteMergeFile(LONG recordSet, const VARIANT& mergeFilePath);
    // Three more the host offers; their meaning is the host's and no driver
    // calls them.
    LONG Reserved15(const VARIANT& a);
    LONG Reserved24(LONG a, const VARIANT& b, VARIANT* c, LONG* d);
    LONG Reserved26(const VARIANT& a, const VARIANT& b, LONG c, LONG* d, LONG* e, LONG* f, VARIANT* g);
};
