// One late-bound method call per host DISPID.
#include "wpkit/host_dispatch.h"

namespace {

// The result type must agree with the LONG variable whose address is passed to InvokeHelper, since
// that address is untyped there. VT_I4 is the matching 32-bit signed integer.
constexpr VARTYPE kResult = VT_I4;

}  // namespace

LONG CHostDispatch::OpenFieldList(LONG* list) {
    LONG r = 0;
    // The VTS string tells InvokeHelper how to read the variable arguments after it. The compiler
    // cannot check one against the other, so a change to the parameters must be made in both
    // places and in the same order.
    InvokeHelper(HOSTDISP_OPENFIELDLIST, DISPATCH_METHOD, kResult, &r, VTS_PI4, list);
    return r;
}

LONG CHostDispatch::CloseFieldList(LONG list) {
    LONG r = 0;
    // VTS_I4 sends the handle by value, whereas OpenFieldList uses VTS_PI4 because the host writes
    // the handle back.
    InvokeHelper(HOSTDISP_CLOSEFIELDLIST, DISPATCH_METHOD, kResult, &r, VTS_I4, list);
    return r;
}

LONG CHostDispatch::GetRecordCount(LONG recordSet) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_GETRECORDCOUNT, DISPATCH_METHOD, kResult, &r, VTS_I4, recordSet);
    return r;
}

LONG CHostDispatch::CloseRecordSet(LONG recordSet) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_CLOSERECORDSET, DISPATCH_METHOD, kResult, &r, VTS_I4, recordSet);
    return r;
}

LONG CHostDispatch::GetFieldValue(LONG recordSet, LONG fieldId, BSTR* value) {
    LONG r = 0;
    // The adjacent VTS literals have no commas between them, so they join into one string
    // describing three arguments. A comma would turn the second literal into an argument.
    InvokeHelper(HOSTDISP_GETFIELDVALUE, DISPATCH_METHOD, kResult, &r, VTS_I4 VTS_I4 VTS_PBSTR, recordSet, fieldId,
                 value);
    return r;
}

// The host fills three outputs through pointers. LoadFieldMap calls this repeatedly with the same
// variables until the result is nonzero, and frees the string itself.
LONG CHostDispatch::GetNextField(LONG list, BSTR* name, LONG* fieldId, LONG* flags) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_GETNEXTFIELD, DISPATCH_METHOD, kResult, &r, VTS_I4 VTS_PBSTR VTS_PI4 VTS_PI4, list, name,
                 fieldId, flags);
    return r;
}

LONG CHostDispatch::MoveToNextRecord(LONG recordSet) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_MOVETONEXTRECORD, DISPATCH_METHOD, kResult, &r, VTS_I4, recordSet);
    return r;
}

// The folder comes back through the caller's BSTR, while the returned LONG is the host's own
// result.
LONG CHostDispatch::GetDefaultTemplateDir(BSTR* folder) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_GETDEFAULTTEMPLATEDIR, DISPATCH_METHOD, kResult, &r, VTS_PBSTR, folder);
    return r;
}

LONG CHostDispatch::GetDefaultDocumentDir(BSTR* folder) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_GETDEFAULTDOCUMENTDIR, DISPATCH_METHOD, kResult, &r, VTS_PBSTR, folder);
    return r;
}

LONG CHostDispatch::SendEmail(const VARIANT& contactId, LONG bodyKind, BSTR* fileOrText, LONG recipientFlags,
                              const VARIANT& comment, const VARIANT& historyAttachment) {
    LONG r = 0;
    // VTS_VARIANT expects a pointer, so the VARIANT references are passed by address. The text
    // goes as VTS_PBSTR, which means the caller needs a BSTR variable and not just a value.
    InvokeHelper(HOSTDISP_SENDEMAIL, DISPATCH_METHOD, kResult, &r,
                 VTS_VARIANT VTS_I4 VTS_PBSTR VTS_I4 VTS_VARIANT VTS_VARIANT, &contactId, bodyKind, fileOrText,
                 recipientFlags, &comment, &historyAttachment);
    return r;
}

LONG CHostDispatch::RecordHistory(const VARIANT& contactId, LONG historyType, const VARIANT& documentName,
                                  const VARIANT& comment, const VARIANT& attachmentPath) {
    LONG r = 0;
    // Four of the five arguments are VARIANTs, so swapping two of them would still match the type
    // string; their order has to be kept by hand.
    InvokeHelper(HOSTDISP_RECORDHISTORY, DISPATCH_METHOD, kResult, &r,
                 VTS_VARIANT VTS_I4 VTS_VARIANT VTS_VARIANT VTS_VARIANT, &contactId, historyType, &documentName,
                 &comment, &attachmentPath);
    return r;
}

LONG CHostDispatch::GetCurrentContactID(LONG recordSet, VARIANT* contactId) {
    LONG r = 0;
    // The record set goes in by value and the id comes back in the caller's VARIANT, which should
    // be initialised before the call.
    InvokeHelper(HOSTDISP_GETCURRENTCONTACTID, DISPATCH_METHOD, kResult, &r, VTS_I4 VTS_PVARIANT, recordSet, contactId);
    return r;
}

LONG CHostDispatch::GetDatabaseID(VARIANT* databaseId) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_GETDATABASEID, DISPATCH_METHOD, kResult, &r, VTS_PVARIANT, databaseId);
    return r;
}

LONG CHostDispatch::GetMyRecordPrefix(VARIANT* text) {
    LONG r = 0;
    // The text is returned in a VARIANT here, not in a BSTR as with the default folders.
    InvokeHelper(HOSTDISP_GETMYRECORDPREFIX, DISPATCH_METHOD, kResult, &r, VTS_PVARIANT, text);
    return r;
}

LONG CHostDispatch::GetFieldLabelPrefix(VARIANT* text) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_GETFIELDLABELPREFIX, DISPATCH_METHOD, kResult, &r, VTS_PVARIANT, text);
    return r;
}

LONG CHostDispatch::GetFaxPrinter(VARIANT* name, VARIANT* driver, VARIANT* port) {
    LONG r = 0;
    // Name, driver and port share one type, so a mistaken order would go unnoticed by the type
    // string.
    InvokeHelper(HOSTDISP_GETFAXPRINTER, DISPATCH_METHOD, kResult, &r, VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT, name,
                 driver, port);
    return r;
}

LONG CHostDispatch::SendFax(const VARIANT& faxFile, LONG recipientFlags, const VARIANT& contactId,
                            const VARIANT& comment, const VARIANT& historyAttachment) {
    LONG r = 0;
    // The recipient flags come second here but fourth in SendEmail, so the two argument lists
    // cannot be copied from one another.
    InvokeHelper(HOSTDISP_SENDFAX, DISPATCH_METHOD, kResult, &r, VTS_VARIANT VTS_I4 VTS_VARIANT VTS_VARIANT VTS_VARIANT,
                 &faxFile, recipientFlags, &contactId, &comment, &historyAttachment);
    return r;
}

LONG CHostDispatch::StartMailMerge(const VARIANT& templatePath, LONG destinations) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_STARTMAILMERGE, DISPATCH_METHOD, kResult, &r, VTS_VARIANT VTS_I4, &templatePath,
                 destinations);
    return r;
}

LONG CHostDispatch::SetWPWindow(LONG window) {
    LONG r = 0;
    // The window travels as a 32-bit integer, so a caller holding a window handle has to convert
    // it first.
    InvokeHelper(HOSTDISP_SETWPWINDOW, DISPATCH_METHOD, kResult, &r, VTS_I4, window);
    return r;
}

LONG CHostDispatch::GetHistoryComment(LONG destination, const VARIANT& documentName, VARIANT* comment) {
    LONG r = 0;
    // The document name is an input passed by address, and the comment is already a pointer that
    // the host writes through. Both are VARIANT pointers in the call, and just their VTS tags tell
    // them apart.
    InvokeHelper(HOSTDISP_GETHISTORYCOMMENT, DISPATCH_METHOD, kResult, &r, VTS_I4 VTS_VARIANT VTS_PVARIANT, destination,
                 &documentName, comment);
    return r;
}

LONG CHostDispatch::SetWPWindowClass(const VARIANT& className) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_SETWPWINDOWCLASS, DISPATCH_METHOD, kResult, &r, VTS_VARIANT, &className);
    return r;
}

LONG CHostDispatch::SetDriverFlags(LONG flags) {
    LONG r = 0;
    // The argument is the whole flags word rather than a change to it: ChangeFlags hands over the
    // complete value after setting or clearing bits.
    InvokeHelper(HOSTDISP_SETDRIVERFLAGS, DISPATCH_METHOD, kResult, &r, VTS_I4, flags);
    return r;
}

LONG CHostDispatch::WriteMergeFile(LONG recordSet, const VARIANT& mergeFilePath) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_WRITEMERGEFILE, DISPATCH_METHOD, kResult, &r, VTS_I4 VTS_VARIANT, recordSet, &mergeFilePath);
    return r;
}

LONG CHostDispatch::Reserved15(const VARIANT& a) {
    LONG r = 0;
    InvokeHelper(HOSTDISP_RESERVED15, DISPATCH_METHOD, kResult, &r, VTS_VARIANT, &a);
    return r;
}

LONG CHostDispatch::Reserved24(LONG a, const VARIANT& b, VARIANT* c, LONG* d) {
    // The first two arguments are inputs, a LONG by value and a VARIANT by address; the last two
    // are the caller's own pointers and are passed on as they are.
    LONG r = 0;
    InvokeHelper(HOSTDISP_RESERVED24, DISPATCH_METHOD, kResult, &r, VTS_I4 VTS_VARIANT VTS_PVARIANT VTS_PI4, a, &b, c,
                 d);
    return r;
}

LONG CHostDispatch::Reserved26(const VARIANT& a, const VARIANT& b, LONG c, LONG* d, LONG* e, LONG* f, VARIANT* g) {
    LONG r = 0;
    // Seven VTS tags describe seven arguments. The two VARIANT references need their address
    // taken, while the four pointers after c must not have it taken again.
    InvokeHelper(HOSTDISP_RESERVED26, DISPATCH_METHOD, kResult, &r,
                 VTS_VARIANT VTS_VARIANT VTS_I4 VTS_PI4 VTS_PI4 VTS_PI4 VTS_PVARIANT, &a, &b, c, d, e, f, g);
    return r;
}
