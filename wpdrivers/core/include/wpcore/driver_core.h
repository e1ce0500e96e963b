#pragma once
// The driver implementation both driver programs place in their driver object:
// it keeps the command file's settings and field cache, prepares fills and
// mail merges, switches the default printer and resolves field references.
#include <memory>
#include <string>

#include "wpcore/driver_window.h"
#include "wpcore/wp_application.h"
#include "wpkit/driver.h"
#include "wpkit/merge_fields_dialog.h"

namespace wpcore {

// The user's default printer, WIN.INI's [Windows] device ("name,driver,port");
// setting it tells every window.
std::string DefaultDevice();
void SetDefaultDevice(const std::string& device);

class CWPDriverCore : public CWPDriverImpl, public CDriverRequests {
public:
    // tempFolder and macroFolder without a trailing backslash.
    CWPDriverCore(std::string tempFolder, std::string macroFolder);
    ~CWPDriverCore() override;

    void Initialize() override;
    void DeleteObjects() override;
    // The subclass makes the window and the application first.
    LONG Init(const std::string& name) override;
    LONG Close() override;
    LONG NewDocument() override;
    LONG NewTemplate() override;
    LONG EditDocument(const std::string& path) override;
    LONG EditTemplate(const std::string& path) override;
    LONG FillTemplate(const std::string& templatePath, LONG recordSet, LONG destination,
                      const std::string& comment) override;
    LONG SetPrinterDriver(const std::string& name, const std::string& driver, const std::string& port) override;
    LONG RestorePrinterDriver() override;
    LONG PrintFile(const std::string& path) override;
    LONG OnFieldMapLoaded() override;
    LONG InsertMergeField(const std::string& reference) override;

    // The path in the form the word processor takes.
    virtual void GetWPPathName(std::string& out, const std::string& path);
    // 0 value, 1 merge field (or a kept keyword), -1 error.
    virtual LONG ResolveField(const std::string& key, bool singleRecord, std::string& text);
    LONG BuildMergeFile(std::string& path) override;
    LONG GetFieldReplacement(const std::string& reference, bool singleRecord, std::string& text) override;
    LONG ShowFieldsDialog(int showCommand) override;

    static LONG DestinationCode(LONG destination);
    static LONG DestinationFromCode(LONG code);

    LONG GetRecordSet() const { return m_nRecordSet; }
    const std::string& GetMergeHeader() const { return m_strMergeHeader; }
    CDriverWnd* GetDriverWindow() const { return m_pDriverWnd.get(); }
    CWPApplication* GetApplication() const { return m_pApplication.get(); }
    CMergeFieldsDlg* GetFieldsDialog() const { return m_pFieldsDlg.get(); }

protected:
    // For the subclass's Init: the hidden window titled with the host's
    // database id, and the word processor.
    bool CreateDriverWindow(const char* className, const std::string& wpWindowClass);
    void SetApplication(std::unique_ptr<CWPApplication> application);
    // The module whose resource table holds the Mail Merge Fields dialog.
    void SetResourceModule(HINSTANCE module) { m_hResources = module; }
    void WriteSetting(const char* key, const std::string& value);
    std::string ReadSetting(const char* key, const char* fallback = "") const;

private:
    void PrefillField(const std::string& prefix, int fieldId, bool merge);
    void CloseFill();
    // Shows the Mail Merge Fields dialog over the word processor's current
    // main window, making it anew when that window changed.
    void ShowMergeFieldsDialog();

    std::string m_strSavedDevice;
    bool m_bDeviceSaved = false;
    std::unique_ptr<CWPApplication> m_pApplication;
    std::unique_ptr<CMergeFieldsDlg> m_pFieldsDlg;
    HWND m_hDialogParent = nullptr;
    HINSTANCE m_hResources = nullptr;
    std::unique_ptr<CDriverWnd> m_pDriverWnd;
    LONG m_nRecordSet = 0;
    std::string m_strMergeHeader;
    std::string m_strTempFolder;
    std::string m_strMacroFolder;
};

}  // namespace wpcore
