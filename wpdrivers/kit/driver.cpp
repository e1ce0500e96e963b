// The driver automation object: its dispatch map, the forwarding to the
// implementation, and the host's callbacks.
#include "wpkit/driver.h"

#include <cstring>

namespace {

// A BSTR made from a text, freed when it goes.
class CBstr {
public:
    explicit CBstr(const std::string& text) : m_bstr(ole::AllocAnsi(text)) {}
    ~CBstr() { SysFreeString(m_bstr); }
    // Copying is barred because two holders of one BSTR would both free it.
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    // Lets &text be passed where a host call expects a BSTR*. The callee may replace the string,
    // and the destructor then frees whatever the pointer holds at the end.
    BSTR* operator&() { return &m_bstr; }
    std::string Text() const { return ole::ToAnsi(m_bstr); }

private:
    BSTR m_bstr;
};

// A value's text as the dispatch methods take it: a copy converted to text,
// empty when it does not convert.
std::string TextOf(const VARIANT& value) {
    // Works on a copy so that the conversion leaves the caller's VARIANT as it was.
    CVariantHelper copy;
    if (FAILED(VariantCopy(copy.Get(), &value))) return std::string();
    return copy.GetString();
}

std::string TextOf(const BSTR* text) { return text == nullptr ? std::string() : ole::ToAnsi(*text); }

// The new string is made before the old one is freed, so an exception while allocating leaves the
// caller's string intact. On entry *out must be null or a valid BSTR, since it is freed here.
void PutText(BSTR* out, const std::string& text) {
    if (out == nullptr) return;
    BSTR fresh = ole::AllocAnsi(text);
    SysFreeString(*out);
    *out = fresh;
}

// Overwrites the variant without clearing it, so result must not own a string or an object on
// entry.
LONG Answer(VARIANT* result, LONG value) {
    result->vt = VT_I4;
    result->lVal = value;
    return value;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return CompareFieldNames(a, b) == 0; }

}  // namespace

// Takes the drive, the folder and the extension off in turn; what is left is the name.
// "C:\docs\letter.v2.doc" gives "C:", "\docs\", "letter.v2" and ".doc". The separators and the dot
// stay in the parts, so joining drive, dir, name and ext gives the path back.
CPathParts SplitPath(const std::string& path) {
    CPathParts parts;
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        parts.drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    // The folder has to go before the dot is looked for: in "C:\a.b\file" the only dot belongs to
    // the folder, and the file has no extension.
    const size_t slash = rest.find_last_of("\\/");
    if (slash != std::string::npos) {
        parts.dir = rest.substr(0, slash + 1);
        rest.erase(0, slash + 1);
    }
    const size_t dot = rest.rfind('.');
    if (dot != std::string::npos) {
        parts.ext = rest.substr(dot);
        rest.erase(dot);
    }
    parts.name = rest;
    return parts;
}

// The back pointer is set before Initialize, because implementations call
// GetDriver()->SetDescription from there. impl must not be null.
CWPDriver::CWPDriver(std::unique_ptr<CWPDriverImpl> impl) : m_pImpl(std::move(impl)) {
    m_pImpl->m_pDriver = this;
    BuildDispatchMap();
    m_pImpl->Initialize();
}

// The implementation drops its objects first, while the field map and the host are still there for
// it to use.
CWPDriver::~CWPDriver() {
    m_pImpl->DeleteObjects();
    m_fieldMap.RemoveAll();
    m_host.ReleaseDispatch();
}

// Ties each dispatch id to its argument types and a wrapper that unpacks them for the wpd method.
// The indices given to Arg, I4 and Dispatch follow the order of the type list, so the two must
// change together.
void CWPDriver::BuildDispatchMap() {
    // No exception leaves a method: the host sees -1 instead.
    auto guarded = [](auto body) {
        // body is captured by value because the wrapper outlives this call. The bodies hold the
        // bare this pointer, so the entries are valid only as long as this driver object.
        return [body](const ole::DispatchArgs& a, VARIANT* r) {
            LONG value = -1;
            try {
                value = body(a);
            } catch (const std::exception&) {
                value = -1;
            }
            (void)Answer(r, value);
        };
    };
    // By-reference strings let a method read the host's text and also put a new string in its
    // place, as the version and extension methods do.
    constexpr VARTYPE kPBstr = VT_BSTR | VT_BYREF;
    Method(WPDDISP_INITDRIVER, {VT_DISPATCH, VT_I4, kPBstr}, guarded([this](const ole::DispatchArgs& a) {
               return wpdInitDriver(a.Dispatch(0), a.I4(1), a.Arg(2).pbstrVal);
           }));
    Method(WPDDISP_CLOSEDRIVER, {}, guarded([this](const ole::DispatchArgs&) { return wpdCloseDriver(); }));
    Method(WPDDISP_GETDRIVERVERSION, {kPBstr},
           guarded([this](const ole::DispatchArgs& a) { return wpdGetDriverVersion(a.Arg(0).pbstrVal); }));
    Method(WPDDISP_UPDATEFIELDIDTONAMEMAP, {VT_I4},
           guarded([this](const ole::DispatchArgs& a) { return wpdUpdateFieldIDToNameMap(a.I4(0)); }));
    Method(WPDDISP_NEWTEMPLATE, {}, guarded([this](const ole::DispatchArgs&) { return wpdNewTemplate(); }));
    Method(WPDDISP_FILLTEMPLATE, {kPBstr, VT_I4, VT_I4, kPBstr}, guarded([this](const ole::DispatchArgs& a) {
               return wpdFillTemplate(a.Arg(0).pbstrVal, a.I4(1), a.I4(2), a.Arg(3).pbstrVal);
           }));
    Method(WPDDISP_EDITFILE, {kPBstr},
           guarded([this](const ole::DispatchArgs& a) { return wpdEditFile(a.Arg(0).pbstrVal); }));
    Method(WPDDISP_NEWDOCUMENT, {}, guarded([this](const ole::DispatchArgs&) { return wpdNewDocument(); }));
    Method(WPDDISP_GETTEMPLATEFILEEXT, {kPBstr, kPBstr}, guarded([this](const ole::DispatchArgs& a) {
               return wpdGetTemplateFileExt(a.Arg(0).pbstrVal, a.Arg(1).pbstrVal);
           }));
    Method(WPDDISP_GETWPDOCUMENTEXT, {kPBstr, kPBstr}, guarded([this](const ole::DispatchArgs& a) {
               return wpdGetWPDocumentExt(a.Arg(0).pbstrVal, a.Arg(1).pbstrVal);
           }));
    Method(WPDDISP_UPDATEFLAGS, {VT_I4},
           guarded([this](const ole::DispatchArgs& a) { return wpdUpdateFlags(a.I4(0)); }));
    Method(WPDDISP_SETPRINTERDRIVER, {VT_VARIANT, VT_VARIANT, VT_VARIANT},
           guarded([this](const ole::DispatchArgs& a) { return wpdSetPrinterDriver(a.Arg(0), a.Arg(1), a.Arg(2)); }));
    Method(WPDDISP_RESTOREPRINTERDRIVER, {},
           guarded([this](const ole::DispatchArgs&) { return wpdRestorePrinterDriver(); }));
    Method(WPDDISP_PRINTFILE, {VT_VARIANT},
           guarded([this](const ole::DispatchArgs& a) { return wpdPrintFile(a.Arg(0)); }));
}

// ---- dispatch methods ---------------------------------------------------------------

LONG CWPDriver::wpdInitDriver(IDispatch* host, LONG flags, BSTR* name) {
    // The flags are taken even when host is null; such a call only sets flags and answers 0
    // without running Init.
    m_nFlags = static_cast<DWORD>(flags);
    if (host == nullptr) return 0;
    // The host is attached before Init runs, because an implementation may call back during its
    // start, for instance for the database id that titles its window. The AddRef below pays for
    // the release that ReleaseDispatch makes later.
    m_host.AttachDispatch(host, TRUE);
    host->AddRef();  // the caller keeps its own reference
    LONG result;
    try {
        result = m_pImpl->Init(TextOf(name));
    } catch (const std::exception&) {
        return -1;  // the host stays attached until wpdCloseDriver
    }
    // Any result other than 0 means the start failed, so the host is let go at once and later
    // callbacks no longer reach it.
    if (result != 0) m_host.ReleaseDispatch();
    return result;
}

// Close runs while the host is still attached, so the implementation can make its last callbacks.
// An exception is caught here, not left to the dispatch wrapper, so that the host is released
// either way.
LONG CWPDriver::wpdCloseDriver() {
    LONG result = -1;
    try {
        result = m_pImpl->Close();
    } catch (const std::exception&) {
        result = -1;
    }
    m_host.ReleaseDispatch();
    return result;
}

// The return value is the version number, not a status; the name goes out through the argument.
LONG CWPDriver::wpdGetDriverVersion(BSTR* name) {
    PutText(name, m_strDriverName);
    return WPD_DRIVER_VERSION;
}

// Answers 0 once LoadFieldMap returns; an exception from it becomes -1 in the dispatch wrapper.
LONG CWPDriver::wpdUpdateFieldIDToNameMap(LONG list) {
    LoadFieldMap(list);
    return 0;
}

LONG CWPDriver::wpdNewTemplate() { return m_pImpl->NewTemplate(); }

// Only an exception shows as a failure: it passes through here and the dispatch wrapper turns it
// into -1.
LONG CWPDriver::wpdFillTemplate(BSTR* templatePath, LONG recordSet, LONG destination, BSTR* comment) {
    // The fill's own result stays with the driver: the host learns of a fill
    // through its callbacks.
    (void)m_pImpl->FillTemplate(TextOf(templatePath), recordSet, destination, TextOf(comment));
    return 0;
}

LONG CWPDriver::wpdEditFile(BSTR* path) {
    const std::string text = TextOf(path);
    const CPathParts parts = SplitPath(text);
    // A file name without a dot cannot be told apart as document or template and is refused. A
    // name ending in a bare dot passes, with nothing after the dot to compare.
    if (parts.ext.empty() || parts.ext[0] != '.') return -1;
    // The stored extension has no dot, hence substr(1). With "TTP" stored, "offer.TTP" opens as a
    // template and "offer.TDC" as a document; any other extension also counts as a document.
    if (EqualNoCase(parts.ext.substr(1), m_strTemplateExt)) return m_pImpl->EditTemplate(text);
    return m_pImpl->EditDocument(text);
}

LONG CWPDriver::wpdNewDocument() { return m_pImpl->NewDocument(); }

// PutText skips a null pointer, so a caller may ask for just one of the two texts.
LONG CWPDriver::wpdGetTemplateFileExt(BSTR* extension, BSTR* typeName) {
    PutText(extension, m_strTemplateExt);
    PutText(typeName, m_strTemplateTypeName);
    return 0;
}

LONG CWPDriver::wpdGetWPDocumentExt(BSTR* extension, BSTR* typeName) {
    PutText(extension, m_strDocumentExt);
    PutText(typeName, m_strDocumentTypeName);
    return 0;
}

// Replaces the whole flag word and does not call the host back, unlike ChangeFlags, since here the
// host is the one that made the change.
LONG CWPDriver::wpdUpdateFlags(LONG flags) {
    m_nFlags = static_cast<DWORD>(flags);
    return 0;
}

// An argument that does not convert to text reaches the implementation as an empty string, not as
// an error.
LONG CWPDriver::wpdSetPrinterDriver(const VARIANT& name, const VARIANT& driver, const VARIANT& port) {
    return m_pImpl->SetPrinterDriver(TextOf(name), TextOf(driver), TextOf(port));
}

LONG CWPDriver::wpdRestorePrinterDriver() { return m_pImpl->RestorePrinterDriver(); }

LONG CWPDriver::wpdPrintFile(const VARIANT& path) { return m_pImpl->PrintFile(TextOf(path)); }

// ---- descriptions and flags ------------------------------------------------------------

void CWPDriver::SetDescription(const std::string& driverName, const std::string& documentExt,
                               const std::string& documentTypeName, const std::string& templateExt,
                               const std::string& templateTypeName) {
    // Extensions are given without their dot, because wpdEditFile compares them with the text
    // after it.
    m_strDriverName = driverName;
    m_strDocumentExt = documentExt;
    m_strDocumentTypeName = documentTypeName;
    m_strTemplateExt = templateExt;
    m_strTemplateTypeName = templateTypeName;
}

// Sets or clears only the given bits and sends the host the whole word. With flags 5, switching
// bit 2 on gives 7, and switching it off again gives 5. The new value is stored before the call,
// so a host that calls wpdUpdateFlags in return has the last word.
void CWPDriver::ChangeFlags(DWORD bits, bool on) {
    m_nFlags = on ? (m_nFlags | bits) : (m_nFlags & ~bits);
    const LONG flags = static_cast<LONG>(m_nFlags);
    (void)CallHost(0, [flags](CHostDispatch& h) { return h.SetDriverFlags(flags); });  // the answer means nothing
}

void CWPDriver::SetSingleFaxFlag(bool on) { ChangeFlags(DRVFLAG_SINGLEFAX, on); }

// ---- host callbacks --------------------------------------------------------------------

void CWPDriver::GetDatabaseID(char id[WPD_ID_SIZE]) {
    // The variant starts out holding the blank id, so the host receives a value already in id
    // form. The caller's buffer is filled on every path: with the host's id if the call gave 0 and
    // the value reads as an id, otherwise with the blank one.
    CVariantHelper value;
    PutIdInVariant(WPD_BLANK_ID, value);
    const LONG result = CallHost(-1, [&value](CHostDispatch& h) { return h.GetDatabaseID(value.Get()); });
    if (result != 0 || !GetIdFromVariant(id, *value.Get())) std::memcpy(id, WPD_BLANK_ID, WPD_ID_SIZE);
}

// id is input as well as output: its present content goes to the host, so the caller must fill it
// first. The host's result is returned unchanged, so 0 can come with a blank id when the returned
// value does not read as one.
LONG CWPDriver::GetCurrentContactID(LONG recordSet, char id[WPD_ID_SIZE]) {
    CVariantHelper value;
    PutIdInVariant(id, value);
    const LONG result =
        CallHost(-1, [&value, recordSet](CHostDispatch& h) { return h.GetCurrentContactID(recordSet, value.Get()); });
    if (result != 0 || !GetIdFromVariant(id, *value.Get())) std::memcpy(id, WPD_BLANK_ID, WPD_ID_SIZE);
    return result;
}

// The lambda returns 0 whatever the host answered, so ok tells only whether the call went through.
// If it did not, folder is emptied and keeps no earlier value.
void CWPDriver::GetDefaultTemplateDir(std::string& folder) {
    CBstr text("");
    const LONG ok = CallHost(-1, [&text](CHostDispatch& h) {
        (void)h.GetDefaultTemplateDir(&text);  // only the folder counts
        return 0;
    });
    folder = ok == 0 ? text.Text() : std::string();
}

void CWPDriver::GetDefaultDocumentDir(std::string& folder) {
    CBstr text("");
    const LONG ok = CallHost(-1, [&text](CHostDispatch& h) {
        (void)h.GetDefaultDocumentDir(&text);  // only the folder counts
        return 0;
    });
    folder = ok == 0 ? text.Text() : std::string();
}

// The three texts stand or fall together: when the call does not go through, all are emptied, so
// no caller sees a new name beside an old port.
void CWPDriver::GetFaxPrinter(std::string& name, std::string& driver, std::string& port) {
    CVariantHelper n;
    CVariantHelper d;
    CVariantHelper p;
    const LONG ok = CallHost(-1, [&](CHostDispatch& h) {
        (void)h.GetFaxPrinter(n.Get(), d.Get(), p.Get());  // the texts say it all
        return 0;
    });
    name = ok == 0 ? n.GetString() : std::string();
    driver = ok == 0 ? d.GetString() : std::string();
    port = ok == 0 ? p.GetString() : std::string();
}

// comment goes to the host as the starting text and comes back as the host left it.
LONG CWPDriver::GetHistoryComment(LONG destination, const std::string& documentName, std::string& comment) {
    CVariantHelper document(documentName);
    CVariantHelper text(comment);
    // A result of -1 may be the host's own answer or the fallback given to CallHost. This flag
    // tells them apart: if the host itself answered -1, its text is kept; if the call never
    // finished, comment is emptied.
    bool answered = false;
    const LONG result = CallHost(-1, [&](CHostDispatch& h) {
        const LONG r = h.GetHistoryComment(destination, *document.Get(), text.Get());
        answered = true;
        return r;
    });
    comment = answered ? text.GetString() : std::string();
    return result;
}

// May be -1 when the host could not be asked, so check the sign before using it as a count.
LONG CWPDriver::GetRecordCount(LONG recordSet) {
    return CallHost(-1, [recordSet](CHostDispatch& h) { return h.GetRecordCount(recordSet); });
}

// The host's result is dropped, so an empty text is the only sign of failure a caller gets.
void CWPDriver::GetMyRecordPrefix(std::string& text) {
    CVariantHelper value;
    const LONG ok = CallHost(-1, [&value](CHostDispatch& h) {
        (void)h.GetMyRecordPrefix(value.Get());  // the text says it all
        return 0;
    });
    text = ok == 0 ? value.GetString() : std::string();
}

void CWPDriver::GetFieldLabelPrefix(std::string& text) {
    CVariantHelper value;
    const LONG ok = CallHost(-1, [&value](CHostDispatch& h) {
        (void)h.GetFieldLabelPrefix(value.Get());  // the text says it all
        return 0;
    });
    text = ok == 0 ? value.GetString() : std::string();
}

LONG CWPDriver::WriteMergeFile(LONG recordSet, const std::string& mergeFilePath) {
    CVariantHelper path(mergeFilePath);
    return CallHost(-1, [&](CHostDispatch& h) { return h.WriteMergeFile(recordSet, *path.Get()); });
}

void CWPDriver::CloseRecordSet(LONG recordSet) {
    (void)CallHost(0, [recordSet](CHostDispatch& h) { return h.CloseRecordSet(recordSet); });  // never read
}

// The variants are passed by reference to their content, so they are locals that live until the
// host call has returned.
LONG CWPDriver::RecordHistory(const char contactId[WPD_ID_SIZE], LONG historyType, const std::string& documentName,
                              const std::string& comment, const std::string& attachmentPath) {
    CVariantHelper id;
    PutIdInVariant(contactId, id);
    CVariantHelper document(documentName);
    CVariantHelper text(comment);
    CVariantHelper attachment(attachmentPath);
    return CallHost(-1, [&](CHostDispatch& h) {
        return h.RecordHistory(*id.Get(), historyType, *document.Get(), *text.Get(), *attachment.Get());
    });
}

// MAILBODY_FILE tells the host that the body string is a path. The host takes the recipient flags
// before the comment, the reverse of the order here.
LONG CWPDriver::SendEmailFile(const char contactId[WPD_ID_SIZE], const std::string& filePath,
                              const std::string& comment, LONG recipientFlags, const std::string& attachment) {
    CVariantHelper id;
    PutIdInVariant(contactId, id);
    CBstr file(filePath);
    CVariantHelper text(comment);
    CVariantHelper attached(attachment);
    return CallHost(-1, [&](CHostDispatch& h) {
        return h.SendEmail(*id.Get(), MAILBODY_FILE, &file, recipientFlags, *text.Get(), *attached.Get());
    });
}

// Same call as SendEmailFile, but MAILBODY_TEXT marks the string as the message itself; mixing up
// the two constants would send a path as the text.
LONG CWPDriver::SendEmailText(const char contactId[WPD_ID_SIZE], const std::string& text, const std::string& comment,
                              LONG recipientFlags, const std::string& attachment) {
    CVariantHelper id;
    PutIdInVariant(contactId, id);
    CBstr body(text);
    CVariantHelper note(comment);
    CVariantHelper attached(attachment);
    return CallHost(-1, [&](CHostDispatch& h) {
        return h.SendEmail(*id.Get(), MAILBODY_TEXT, &body, recipientFlags, *note.Get(), *attached.Get());
    });
}

// The host takes the file first and the contact id third, after the recipient flags.
LONG CWPDriver::SendFax(const std::string& faxFile, LONG recipientFlags, const char contactId[WPD_ID_SIZE],
                        const std::string& comment, const std::string& attachment) {
    CVariantHelper file(faxFile);
    CVariantHelper id;
    PutIdInVariant(contactId, id);
    CVariantHelper note(comment);
    CVariantHelper attached(attachment);
    return CallHost(-1, [&](CHostDispatch& h) {
        return h.SendFax(*file.Get(), recipientFlags, *id.Get(), *note.Get(), *attached.Get());
    });
}

void CWPDriver::SetWPWindowClass(const std::string& className) {
    CVariantHelper name(className);
    (void)CallHost(0, [&name](CHostDispatch& h) { return h.SetWPWindowClass(*name.Get()); });  // never read
}
