#pragma once
// The driver automation object: the host creates it, calls its fourteen
// methods and hands it the host's own dispatch interface. Every method goes
// to the driver implementation object inside it; around that it keeps the
// flags word, the descriptions, the host, the reference prefixes and the
// field map, and offers the rest of the driver wrappers of the host's
// callbacks that never let an automation failure escape.
#include <memory>
#include <string>

#include "ole/factory.h"
#include "wpkit/field_map.h"
#include "wpkit/host_dispatch.h"
#include "wpkit/variant_helper.h"

// The driver's flags word.
inline constexpr DWORD DRVFLAG_CUTHISTORY = 0x02;
inline constexpr DWORD DRVFLAG_ATTACHFILE = 0x04;
inline constexpr DWORD DRVFLAG_RECORDHISTORY = 0x08;
inline constexpr DWORD DRVFLAG_SINGLEFAX = 0x10;

// What wpdGetDriverVersion answers, whatever the driver.
inline constexpr LONG WPD_DRIVER_VERSION = 304;

// The driver object's DISPIDs, in dispatch-map order.
enum : DISPID {
    WPDDISP_INITDRIVER = 1,
    WPDDISP_CLOSEDRIVER = 2,
    WPDDISP_GETDRIVERVERSION = 3,
    WPDDISP_UPDATEFIELDIDTONAMEMAP = 4,
    WPDDISP_NEWTEMPLATE = 5,
    WPDDISP_FILLTEMPLATE = 6,
    WPDDISP_EDITFILE = 7,
    WPDDISP_NEWDOCUMENT = 8,
    WPDDISP_GETTEMPLATEFILEEXT = 9,
    WPDDISP_GETWPDOCUMENTEXT = 10,
    WPDDISP_UPDATEFLAGS = 11,
    WPDDISP_SETPRINTERDRIVER = 12,
    WPDDISP_RESTOREPRINTERDRIVER = 13,
    WPDDISP_PRINTFILE = 14,
};

// Field reference kinds.
inline constexpr int FLDKIND_FIELD = 0;
inline constexpr int FLDKIND_LABEL = 1;
inline constexpr int FLDKIND_MYRECORD = 2;

// The separator of a field reference's parts.
extern const char* const g_pszFieldSeparator;

class CWPDriver;

// What a driver program (or the word processor) does for the driver object.
// The object calls the operations in this order of declaration; a driver core
// adds its own after them.
class CWPDriverImpl {
public:
    virtual void Initialize() = 0;  // sets the descriptions (CWPDriver::SetDescription)
    virtual void DeleteObjects() = 0;
    virtual LONG Init(const std::string& name) = 0;
    virtual LONG Close() = 0;
    virtual LONG NewDocument() = 0;
    virtual LONG NewTemplate() = 0;
    virtual LONG EditDocument(const std::string& path) = 0;
    virtual LONG EditTemplate(const std::string& path) = 0;
    virtual LONG FillTemplate(const std::string& templatePath, LONG recordSet, LONG destination,
                              const std::string& comment) = 0;
    virtual LONG SetPrinterDriver(const std::string& name, const std::string& driver, const std::string& port) = 0;
    virtual LONG RestorePrinterDriver() = 0;
    virtual LONG PrintFile(const std::string& path) = 0;
    virtual LONG OnFieldMapLoaded() = 0;
    virtual LONG InsertMergeField(const std::string& reference) = 0;
    // Destroyed by the driver object that owns it.
    virtual ~CWPDriverImpl() = default;

    CWPDriver* GetDriver() const { return m_pDriver; }

private:
    friend class CWPDriver;
    CWPDriver* m_pDriver = nullptr;
};

class CWPDriver : public ole::ServerObject {
public:
    // Takes the implementation, links it to this object and initialises it.
    explicit CWPDriver(std::unique_ptr<CWPDriverImpl> impl);
    ~CWPDriver() override;

    // ---- the dispatch methods (also called directly by the driver's own code)
    LONG wpdInitDriver(IDispatch* host, LONG flags, BSTR* name);
    LONG wpdCloseDriver();
    LONG wpdGetDriverVersion(BSTR* name);
    LONG wpdUpdateFieldIDToNameMap(LONG list);
    LONG wpdNewTemplate();
    LONG wpdFillTemplate(BSTR* templatePath, LONG recordSet, LONG destination, BSTR* comment);
    LONG wpdEditFile(BSTR* path);
    LONG wpdNewDocument();
    LONG wpdGetTemplateFileExt(BSTR* extension, BSTR* typeName);
    LONG wpdGetWPDocumentExt(BSTR* extension, BSTR* typeName);
    LONG wpdUpdateFlags(LONG flags);
    LONG wpdSetPrinterDriver(const VARIANT& name, const VARIANT& driver, const VARIANT& port);
    LONG wpdRestorePrinterDriver();
    LONG wpdPrintFile(const VARIANT& path);

    // ---- descriptions and state
    void SetDescription(const std::string& driverName, const std::string& documentExt,
                        const std::string& documentTypeName, const std::string& templateExt,
                        const std::string& templateTypeName);
    const std::string& GetDriverName() const { return m_strDriverName; }
    const std::string& GetDocumentExt() const { return m_strDocumentExt; }
    const std::string& GetDocumentTypeName() const { return m_strDocumentTypeName; }
    const std::string& GetTemplateExt() const { return m_strTemplateExt; }
    const std::string& GetTemplateTypeName() const { return m_strTemplateTypeName; }
    DWORD GetFlags() const { return m_nFlags; }
    bool HasHost() const { return m_host.m_lpDispatch != nullptr; }
    CWPDriverImpl& GetImpl() { return *m_pImpl; }
    const std::string& GetMyRecordPrefixText() const { return m_strMyRecordPrefix; }
    const std::string& GetFieldLabelPrefixText() const { return m_strFieldLabelPrefix; }

    // ---- the host's callbacks; each answers the default shown on a failure
    void GetDatabaseID(char id[WPD_ID_SIZE]);                                       // blank id
    LONG GetCurrentContactID(LONG recordSet, char id[WPD_ID_SIZE]);                 // blank id, -1
    void SetSingleFaxFlag(bool on);                                                 // flags changed, host not told
    void GetDefaultTemplateDir(std::string& folder);                                // empty
    void GetDefaultDocumentDir(std::string& folder);                                // empty
    void GetFaxPrinter(std::string& name, std::string& driver, std::string& port);  // empty
    LONG GetHistoryComment(LONG destination, const std::string& documentName, std::string& comment);  // -1
    LONG GetRecordCount(LONG recordSet);                                                              // -1
    void GetMyRecordPrefix(std::string& text);                                                        // empty
    void GetFieldLabelPrefix(std::string& text);                                                      // empty
    LONG WriteMergeFile(LONG recordSet, const std::string& mergeFilePath);                            // -1
    void CloseRecordSet(LONG recordSet);
    LONG RecordHistory(const char contactId[WPD_ID_SIZE], LONG historyType, const std::string& documentName,
                       const std::string& comment, const std::string& attachmentPath);  // -1
    LONG SendEmailFile(const char contactId[WPD_ID_SIZE], const std::string& filePath, const std::string& comment,
                       LONG recipientFlags, const std::string& attachment);  // -1
    LONG SendEmailText(const char contactId[WPD_ID_SIZE], const std::string& text, const std::string& comment,
                       LONG recipientFlags, const std::string& attachment);  // -1
    LONG SendFax(const std::string& faxFile, LONG recipientFlags, const char contactId[WPD_ID_SIZE],
                 const std::string& comment, const std::string& attachment);  // -1
    void SetWPWindowClass(const std::string& className);

    // ---- the field map and field references
    void LoadFieldMap(LONG list);
    LONG GetFieldCount() const { return m_fieldMap.GetSize(); }
    // Null for an empty slot or an index outside the map.
    const char* GetFieldName(LONG index) const;
    const CFieldMap& GetFieldMap() const { return m_fieldMap; }
    // Appends the reference of entry index (nothing outside the map); answers 0.
    LONG FormatFieldReference(std::string& out, LONG index, int kind) const;
    LONG FormatFieldReferenceByName(std::string& out, const std::string& name, int kind) const;
    // -1 bad, 1 named by number (id carries FLDREF_NUMBER), else 0; with lookUp
    // an id not given is taken from the map.
    LONG ParseFieldReference(const std::string& text, int& kind, std::string& name, LONG& id, bool lookUp) const;
    // The host's result (0: out holds the value); -1 for a bad or unknown reference.
    LONG GetFieldValue(LONG recordSet, const std::string& reference, std::string& out);

protected:
    // Sets or clears bits of the flags word, then hands the whole word to the
    // host (a failure there is swallowed).
    void ChangeFlags(DWORD bits, bool on);
    // Runs call on the host and answers its result; fallback when there is no
    // host or the call fails.
    template <class Call>
    LONG CallHost(LONG fallback, Call&& call) {
        if (!HasHost()) return fallback;
        try {
            return call(m_host);
        } catch (const std::exception&) {
            return fallback;
        }
    }

private:
    void BuildDispatchMap();

    std::unique_ptr<CWPDriverImpl> m_pImpl;
    CHostDispatch m_host;
    CFieldMap m_fieldMap;
    std::string m_strDocumentExt;
    std::string m_strDocumentTypeName;
    std::string m_strTemplateExt;
    std::string m_strTemplateTypeName;
    std::string m_strDriverName;
    DWORD m_nFlags = 0;
    std::string m_strMyRecordPrefix;
    std::string m_strFieldLabelPrefix;
};

// A Windows path in its parts as the runtime's splitter gives them: drive
// ("C:"), folder (with its last separator), name, and extension (with its dot).
struct CPathParts {
    std::string drive;
    std::string dir;
    std::string name;
    std::string ext;
};
CPathParts SplitPath(const std::string& path);
