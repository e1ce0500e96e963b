// The database object that NewVaultContactDB hands out until the driver's full
// database object takes its place: it keeps the host and answers every
// operation as one this driver does not offer yet, leaving factory results null.
#include <new>

#include "outside/vault/vault_interfaces.h"
#include "store/entry_points.h"

namespace {

class CDbfShellDatabase final : public CVaultDatabase {
public:
    explicit CDbfShellDatabase(CVaultHost* host) : host_(host) {}

    int Maintain(const CBedrockPath&, const MaintenanceRequest*) override { return DAL_NOT_SUPPORTED; }
    int Open(const CBedrockPath&) override { return DAL_NOT_SUPPORTED; }
    int Close() override { return DAL_OK; }
    CVaultHost* GetHost() override { return host_; }
    CVaultHost* SetHost(CVaultHost* host) override {
        CVaultHost* previous = host_;
        host_ = host;
        return previous;
    }
    int BeginDefinitionEdit() override { return DAL_NOT_SUPPORTED; }
    int EndDefinitionEdit(int) override { return DAL_NOT_SUPPORTED; }
    uint32_t GetState() override { return 0; }
    int GetSchema(int, CVaultSchema** schema) override { return Null(schema); }
    int GetUserList(CVaultUserList** list) override { return Null(list); }
    int GetTransactionLog(CVaultTransactionLog** log) override { return Null(log); }
    int GetCapabilities(int32_t capabilities[VAULT_CAPABILITY_COUNT]) override {
        (void)capabilities;
        return DAL_NOT_SUPPORTED;
    }
    int NewAlarmList(CVaultAlarmList** list) override { return Null(list); }
    int NewGroupTable(CVaultGroupTable** t, int) override { return Null(t); }
    int NewEmailTable(CVaultEmailTable** t, int) override { return Null(t); }
    int NewHistoryTable(CVaultHistoryTable** t, int) override { return Null(t); }
    int NewActivityTable(CVaultActivityTable** t, int) override { return Null(t); }
    int NewContactTable(CVaultContactTable** t, int) override { return Null(t); }
    int OpenGroupCursorAt(CVaultGroupCursor** c, int32_t, const uint32_t*, const uint32_t*) override { return Null(c); }
    int OpenGroupCursorById(CVaultGroupCursor** c, const char*, const uint32_t*, const uint32_t*) override {
        return Null(c);
    }
    int NewGroupCursor(CVaultGroupCursor** c) override { return Null(c); }
    int OpenEmailCursorAt(CVaultEmailCursor** c, int32_t, const uint32_t*, const uint32_t*) override { return Null(c); }
    int OpenEmailCursorById(CVaultEmailCursor** c, const char*, const uint32_t*, const uint32_t*) override {
        return Null(c);
    }
    int NewEmailCursor(CVaultEmailCursor** c) override { return Null(c); }
    int OpenHistoryCursorAt(CVaultHistoryCursor** c, int32_t, const uint32_t*, const uint32_t*) override {
        return Null(c);
    }
    int OpenHistoryCursorById(CVaultHistoryCursor** c, const char*, const uint32_t*, const uint32_t*) override {
        return Null(c);
    }
    int NewHistoryCursor(CVaultHistoryCursor** c) override { return Null(c); }
    int OpenActivityCursorAt(CVaultActivityCursor** c, int32_t, const uint32_t*, const uint32_t*) override {
        return Null(c);
    }
    int OpenActivityCursorById(CVaultActivityCursor** c, const char*, const uint32_t*, const uint32_t*) override {
        return Null(c);
    }
    int NewActivityCursor(CVaultActivityCursor** c) override { return Null(c); }
    int OpenContactCursorAt(CVaultContactCursor** c, int32_t, const uint32_t*, const uint32_t*) override {
        return Null(c);
    }
    int OpenContactCursorById(CVaultContactCursor** c, const char*, const uint32_t*, const uint32_t*) override {
        return Null(c);
    }
    int NewContactCursor(CVaultContactCursor** c) override { return Null(c); }
    int ReleaseAlarmList(CVaultAlarmList*) override { return DAL_OK; }
    int ReleaseGroupTable(CVaultGroupTable*) override { return DAL_OK; }
    int ReleaseEmailTable(CVaultEmailTable*) override { return DAL_OK; }
    int ReleaseHistoryTable(CVaultHistoryTable*) override { return DAL_OK; }
    int ReleaseActivityTable(CVaultActivityTable*) override { return DAL_OK; }
    int ReleaseContactTable(CVaultContactTable*) override { return DAL_OK; }
    int ReleaseGroupCursor(CVaultGroupCursor*) override { return DAL_OK; }
    int ReleaseEmailCursor(CVaultEmailCursor*) override { return DAL_OK; }
    int ReleaseHistoryCursor(CVaultHistoryCursor*) override { return DAL_OK; }
    int ReleaseActivityCursor(CVaultActivityCursor*) override { return DAL_OK; }
    int ReleaseContactCursor(CVaultContactCursor*) override { return DAL_OK; }

private:
    template <typename T>
    static int Null(T** out) {
        if (out) *out = nullptr;
        return DAL_NOT_SUPPORTED;
    }
    CVaultHost* host_;
};

}  // namespace

CVaultDatabase* DbfNewDatabaseObject(CVaultHost* host) { return new (std::nothrow) CDbfShellDatabase(host); }
