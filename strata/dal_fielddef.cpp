// Field definitions: the regular field over a driver field and the computed
// fields held in memory.
#include "strata/dal_fielddef.h"

#include <algorithm>
#include <functional>

#include "mfc/exceptions.h"
#include "mfc/file.h"
#include "strata/dal_callback.h"
#include "strata/dal_database.h"
#include "strata/dal_formatter.h"
#include "strata/dal_tabledef.h"

namespace {

constexpr int kArchiveBuffer = 4096;
// The four longs at offsets 0, 4, 8 and 12 are the stored layout, so this size must stay 16.
// Another member would leave its bytes unset in a written block and make ReadDataBlock ignore
// blocks of the former size.
constexpr int kDataBlockSize = static_cast<int>(sizeof(CFieldData));

// A value of the per-field storage: what the writer puts into an archive.
CBedrockBuffer Archived(const std::function<void(CArchive&)>& write) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store, kArchiveBuffer);
        write(ar);
        // Close flushes the archive's buffer into the memory file, so the data and length taken
        // below cover the complete value.
        ar.Close();
    }
    return CBedrockBuffer(file.GetData(), file.GetLength());
}

// Reads a stored value; false when it is damaged (what was read stays).
bool Unarchived(const CBedrockBuffer& value, const std::function<void(CArchive&)>& read) {
    // Archive errors arrive as framework exceptions and become a false result here. Since what was
    // read stays, callers either read into locals or clear their target on false.
    try {
        CBedrockMemFile file(value);
        CArchive ar(&file, CArchive::load, kArchiveBuffer);
        read(ar);
        return true;
    } catch (const CException&) {
        return false;
    }
}

}  // namespace

bool DalTypeHasNoLength(int type) {
    // Compares the complete type code, not its family, because types of one family may differ in
    // having a length. GetLength turns a true result into -1.
    switch (static_cast<uint32_t>(type)) {
        case VAL_TIMESTAMP:
        case VAL_LARGE_BINARY:
        case VAL_UNIQUE_ID:
        case VAL_PHONE:
        case VAL_DATETIME:
        case VAL_DATE:
        case VAL_TIME: return true;
        default: return false;
    }
}

void CFieldAttributes::SetDefaults() {
    m_nType = VAL_CHARACTER;
    m_strLabel.Empty();
    m_nLength = 25;
    m_nDecimals = -1;
    m_nFlags = 0xFFFF;
}

void CFieldData::Reset() {
    // Clears just the three low attribute bits. Higher bits and the reserved word are left as they
    // are, so 0x7F2 becomes 0x7F0.
    m_nAttributes &= ~0x07;
    m_nEntryRule = ENTRY_NONE;
    m_nListMode = 0;
}

// ------------------------------------------------------------------ the base

CDalDatabase* CDalFieldDef::GetDatabase() const { return m_pTableDef ? m_pTableDef->GetDatabase() : nullptr; }

BOOL CDalFieldDef::FormatValue(const CVaultValue& value, CString& out, CDalValueFormatter* formatter) const {
    // The caller's formatter goes first, then the field's own, and the host's conversion last.
    // Once a formatter is found the result is 1, whatever Convert returns.
    if (!formatter) formatter = GetFormatter();
    if (formatter) {
        formatter->Convert(value, out);
        return 1;
    }
    CDalDatabase* database = GetDatabase();
    // A null database or host passes through the cast as null, so a field without a table, or a
    // host without this interface, gets 0 and out is left alone.
    auto* host = dynamic_cast<CDalCallback*>(database ? database->GetHost() : nullptr);
    return host && host->ConvertValue(value, out) ? 1 : 0;
}

// ------------------------------------------------------------------ the regular field

CDalStdFieldDef::CDalStdFieldDef(CDalTableDef* tableDef, CVaultFieldDefinition* field, int32_t flags)
    : CDalFieldDef(tableDef, flags), m_pField(field) {
    // The order matters: the readers leave members untouched when a part is absent or damaged, so
    // the defaults must be in place first. Finish comes last because it uses the attribute bits
    // and the format text. Loading can also write, since ReadStamps stores stamps where a field
    // has none.
    InitMembers();
    ReadDataBlock();
    ReadTexts();
    ReadStamps();
    Finish();
}

CDalStdFieldDef::CDalStdFieldDef(CDalTableDef* tableDef, const CFieldAttributes& attributes, const CFieldData& data,
                                 int32_t requestedId)
    : CDalFieldDef(tableDef, 0) {
    InitMembers();
    CVaultSchema* schema = tableDef ? tableDef->GetSchema() : nullptr;
    if (!schema) {
        // A constructor has no result, so a failed creation is reported through m_nCreateStatus,
        // which must be checked before the object is used.
        m_nCreateStatus = DAL_NONE;
        return;
    }
    uint8_t bytes[kDataBlockSize];
    // Same offsets as in WriteDataBlock. The block is built here because the driver takes it
    // together with the attributes in the AddField call.
    BedrockPutLong(bytes, data.m_nAttributes);
    BedrockPutLong(bytes + 4, data.m_nReserved);
    BedrockPutLong(bytes + 8, data.m_nEntryRule);
    BedrockPutLong(bytes + 12, data.m_nListMode);
    m_nCreateStatus = schema->AddField(requestedId, attributes, bytes, kDataBlockSize, &m_pField);
    if (m_nCreateStatus != 0) {
        // With a null field the accessors below answer DAL_NONE or defaults instead of reaching
        // into the driver.
        m_pField = nullptr;
        return;
    }
    m_data = data;
    // The flags depend on the field's id, which exists only after AddField; that is why the base
    // was given 0. Finish then adds its bits on top.
    m_nFlags = tableDef->GetFieldFlags(GetId());
    Finish();
}

// The formatter is owned by this object; the driver field is not and is left alone.
CDalStdFieldDef::~CDalStdFieldDef() { delete m_pFormatter; }

void CDalStdFieldDef::InitMembers() {
    m_data = CFieldData{};
    m_data.Reset();
}

void CDalStdFieldDef::Finish() {
    // Bit 0x02 adds 0x200, and a clear bit 0x04 adds 0x1000. Attributes 0x06 thus give 0x200
    // alone, and attributes 0 give 0x1000 alone. Bits are added and not removed, and the setters
    // below don't run this again.
    if (m_data.m_nAttributes & 0x02) m_nFlags |= 0x200;
    if (!(m_data.m_nAttributes & 0x04)) m_nFlags |= 0x1000;
    // A format text wins over the type. The number formatter is for plain VAL_NUMERIC, not for
    // others of its family such as currency, and takes the decimals the field has at this moment.
    if (!m_strFormatText.IsEmpty())
        m_pFormatter = new CDalTextFormatter(m_strFormatText);
    else if (GetType() == static_cast<int>(VAL_NUMERIC))
        m_pFormatter = new CDalNumberFormatter(BedrockGetNumberFormat(GetDecimals()));
}

bool CDalStdFieldDef::IsEditing() const { return m_pTableDef && m_pTableDef->IsEditing(); }

int CDalStdFieldDef::Attribute(CVaultFieldAttributes& out, uint32_t mask) const {
    // Without a field, out stays as constructed, so getters that ignore the status return those
    // initial values.
    return m_pField ? m_pField->GetAttributes(out, mask) : DAL_NONE;
}

int CDalStdFieldDef::GetId() const { return m_pField ? m_pField->GetId() : 0; }

int32_t CDalStdFieldDef::GetDriverFlags() const {
    CVaultFieldAttributes a;
    Attribute(a, VAULT_ATTR_FLAGS);
    return static_cast<int32_t>(a.m_nFlags);
}

int CDalStdFieldDef::GetType() const {
    CVaultFieldAttributes a;
    Attribute(a, VAULT_ATTR_TYPE);
    return static_cast<int>(a.m_nType);
}

int CDalStdFieldDef::GetName(CString& out) const {
    CVaultFieldAttributes a;
    int status = Attribute(a, VAULT_ATTR_LABEL);
    out = a.m_strLabel;
    return status;
}

CString CDalStdFieldDef::GetName() const {
    CString name;
    GetName(name);
    return name;
}

int CDalStdFieldDef::SetName(const char* text) {
    if (!m_pField) return DAL_NONE;
    CVaultFieldAttributes a;
    a.m_strLabel = text ? text : "";
    // The mask limits the change to the label; the other members of the structure hold initial
    // values that must not reach the field.
    return m_pField->SetAttributes(a, VAULT_ATTR_LABEL);
}

int CDalStdFieldDef::GetLength() const {
    CVaultFieldAttributes a;
    // Type and length are asked for together because the type decides whether the length means
    // anything.
    Attribute(a, VAULT_ATTR_TYPE | VAULT_ATTR_LENGTH);
    return DalTypeHasNoLength(static_cast<int>(a.m_nType)) ? -1 : a.m_nLength;
}

int CDalStdFieldDef::GetDecimals() const {
    CVaultFieldAttributes a;
    Attribute(a, VAULT_ATTR_DECIMALS);
    return a.m_nDecimals;
}

int CDalStdFieldDef::Capability(int index) const {
    CDalDatabase* database = GetDatabase();
    CVaultDatabase* driver = database ? database->GetVaultDatabase() : nullptr;
    int32_t capabilities[VAULT_CAPABILITY_COUNT] = {};
    // No database, no driver or a failed query gives 0, which SetLength then uses as its upper
    // limit. The index must be below VAULT_CAPABILITY_COUNT.
    if (!driver || driver->GetCapabilities(capabilities) != 0) return 0;
    return capabilities[index];
}

int CDalStdFieldDef::SetType(int type) {
    if (!m_pField) return DAL_NONE;
    m_nLocalFlags |= DAL_FIELD_TYPE_CHANGED;
    // The old family must be read before the driver gets the new type, as GetType asks the driver.
    const uint32_t oldFamily = VaultValueType(static_cast<uint32_t>(GetType()));
    const uint32_t newFamily = VaultValueType(static_cast<uint32_t>(type));
    CVaultFieldAttributes a;
    a.m_nType = static_cast<uint32_t>(type);
    int status = m_pField->SetAttributes(a, VAULT_ATTR_TYPE);
    if (status != 0) return status;
    // Defaults apply when the type enters a new family and no length was set before. SetLength has
    // to follow the type change, because it picks its limit from the current type. The result
    // stays that of the type change.
    if (newFamily == VAL_CHARACTER && oldFamily != VAL_CHARACTER) {
        if (!(m_nLocalFlags & DAL_FIELD_LENGTH_SET)) SetLength(50);
    }
    if (newFamily == VAL_NUMERIC && oldFamily != VAL_NUMERIC) {
        if (!(m_nLocalFlags & DAL_FIELD_LENGTH_SET)) SetLength(Capability(8));
        // Plain numbers get 5 decimals, the rest of the family 2: a date turned into currency ends
        // with 2.
        if (!(m_nLocalFlags & DAL_FIELD_DECIMALS_SET)) SetDecimals(static_cast<uint32_t>(type) == VAL_NUMERIC ? 5 : 2);
    }
    return status;
}

int CDalStdFieldDef::SetLength(int length) {
    if (!m_pField) return DAL_NONE;
    const uint32_t family = VaultValueType(static_cast<uint32_t>(GetType()));
    int limit;
    // Character and numeric types have their own limits. Other families answer 0 without calling
    // the driver or setting the length flag, so a later type change still brings its default
    // length.
    if (family == VAL_CHARACTER)
        limit = Capability(7);
    else if (family == VAL_NUMERIC)
        limit = Capability(8);
    else
        return 0;
    m_nLocalFlags |= DAL_FIELD_LENGTH_SET;
    CVaultFieldAttributes a;
    // Limits from above only: 300 with a limit of 254 becomes 254, while 12 passes unchanged.
    a.m_nLength = std::min(length, limit);
    return m_pField->SetAttributes(a, VAULT_ATTR_LENGTH);
}

int CDalStdFieldDef::SetDecimals(int decimals) {
    if (!m_pField) return DAL_NONE;
    // The flag makes SetType keep this value. Unlike a length, the number goes to the driver
    // without a family check or limit.
    m_nLocalFlags |= DAL_FIELD_DECIMALS_SET;
    CVaultFieldAttributes a;
    a.m_nDecimals = decimals;
    return m_pField->SetAttributes(a, VAULT_ATTR_DECIMALS);
}

// ------------------------------------------------------------------ guarded setters

// Outside a definition edit nothing changes. A change the driver refuses is
// taken back, so the object keeps showing what the driver holds.
int CDalStdFieldDef::GuardedDataWord(int32_t CFieldData::*word, int32_t value) {
    if (!IsEditing()) return SetStatus(DAL_NOT_EDITABLE);
    const int32_t old = m_data.*word;
    // The member changes before the write because WriteDataBlock stores the object's current words
    // as one block.
    m_data.*word = value;
    int status = WriteDataBlock();
    if (status != 0) m_data.*word = old;
    return status;
}

int CDalStdFieldDef::SetAttributeBit(int32_t bit, BOOL on) {
    // Works from the current word so that bits without a setter survive: setting 0x01 in 0x7F2
    // gives 0x7F3.
    return GuardedDataWord(&CFieldData::m_nAttributes,
                           on ? (m_data.m_nAttributes | bit) : (m_data.m_nAttributes & ~bit));
}

int CDalStdFieldDef::SetEntryRule(int rule) { return GuardedDataWord(&CFieldData::m_nEntryRule, rule); }
int CDalStdFieldDef::SetListMode(int mode) { return GuardedDataWord(&CFieldData::m_nListMode, mode); }

// The four texts share one stored value, so changing one of them rewrites the others too.
template <class T>
int CDalStdFieldDef::GuardedText(T& member, const T& value) {
    if (!IsEditing()) return SetStatus(DAL_NOT_EDITABLE);
    T old = member;
    member = value;
    int status = WriteTexts();
    if (status != 0) member = old;
    return status;
}

int CDalStdFieldDef::SetDefaultText(const char* text) { return GuardedText(m_strDefaultText, CString(text)); }
// Stores the text but leaves the existing formatter as it is; Finish makes one from the text when
// the definition is next built.
int CDalStdFieldDef::SetFormatText(const char* text) { return GuardedText(m_strFormatText, CString(text)); }
int CDalStdFieldDef::SetFirstPath(const CBedrockPath& path) { return GuardedText(m_firstPath, path); }
int CDalStdFieldDef::SetSecondPath(const CBedrockPath& path) { return GuardedText(m_secondPath, path); }

// ------------------------------------------------------------------ stored parts

int CDalStdFieldDef::ReadDataBlock() {
    if (!m_pField) return SetStatus(DAL_NONE);
    uint8_t bytes[kDataBlockSize] = {};
    // Goes in as the buffer's capacity and comes back as the stored length. A block of another
    // length is ignored.
    int length = kDataBlockSize;
    int status = SetStatus(m_pField->GetListData(bytes, &length));
    // A field that never had a block keeps the reset one.
    if (status == 0 && length == kDataBlockSize) {
        m_data.m_nAttributes = BedrockGetLong(bytes);
        m_data.m_nReserved = BedrockGetLong(bytes + 4);
        m_data.m_nEntryRule = BedrockGetLong(bytes + 8);
        m_data.m_nListMode = BedrockGetLong(bytes + 12);
    }
    return status;
}

int CDalStdFieldDef::WriteDataBlock() {
    if (!m_pField) return SetStatus(DAL_NONE);
    uint8_t bytes[kDataBlockSize];
    BedrockPutLong(bytes, m_data.m_nAttributes);
    BedrockPutLong(bytes + 4, m_data.m_nReserved);
    BedrockPutLong(bytes + 8, m_data.m_nEntryRule);
    BedrockPutLong(bytes + 12, m_data.m_nListMode);
    return SetStatus(m_pField->SetListData(bytes, kDataBlockSize));
}

int CDalStdFieldDef::ReadTexts() {
    if (!m_pField) return SetStatus(DAL_NONE);
    CBedrockBuffer value;
    int status = SetStatus(m_pField->GetValue(DAL_FIELD_KEY_TEXTS, value));
    if (status == 0 && !value.IsEmpty()) {
        // Locals keep a damaged value from replacing some of the members and not others; the
        // status is still the driver's.
        CString defaultText, formatText;
        CBedrockPath first, second;
        if (Unarchived(value, [&](CArchive& ar) { ar >> defaultText >> formatText >> first >> second; })) {
            m_strDefaultText = defaultText;
            m_strFormatText = formatText;
            m_firstPath = first;
            m_secondPath = second;
        }
    }
    return status;
}

int CDalStdFieldDef::WriteTexts() {
    if (!m_pField) return SetStatus(DAL_NONE);
    // This order is the stored format and must match the reads in ReadTexts.
    const CBedrockBuffer value =
        Archived([&](CArchive& ar) { ar << m_strDefaultText << m_strFormatText << m_firstPath << m_secondPath; });
    return SetStatus(m_pField->SetValue(DAL_FIELD_KEY_TEXTS, value));
}

int CDalStdFieldDef::ReadStamps() {
    if (!m_pField) return SetStatus(DAL_NONE);
    CBedrockBuffer value;
    int status = SetStatus(m_pField->GetValue(DAL_FIELD_KEY_STAMPS, value));
    // A field without stamps gets its current ones stored at once, yet the caller still receives
    // DAL_ABSENT.
    if (status == DAL_ABSENT) {
        WriteStamps();
    } else if (status == 0 && !value.IsEmpty()) {
        CBedrockTimeStamp definition, list;
        if (Unarchived(value, [&](CArchive& ar) {
                // The version is read to step over its four bytes; its value is not used.
                int version = 0;
                ar >> version >> definition >> list;
            })) {
            m_definitionStamp = definition;
            m_listStamp = list;
        }
    }
    return status;
}

int CDalStdFieldDef::WriteStamps() {
    if (!m_pField) return SetStatus(DAL_NONE);
    const CBedrockBuffer value = Archived([&](CArchive& ar) { ar << 1 << m_definitionStamp << m_listStamp; });
    // An explicit stamp counts for one write. Clearing the flags lets the next edit stamp the
    // field with its own time.
    m_nLocalFlags &= ~(DAL_FIELD_DEFINITION_STAMP_SET | DAL_FIELD_LIST_STAMP_SET);
    return SetStatus(m_pField->SetValue(DAL_FIELD_KEY_STAMPS, value));
}

// ------------------------------------------------------------------ lists and stamps

int CDalStdFieldDef::GetDropDownList(CDalListItemArray& out, int slot) const {
    // Emptied before any check, so no failure leaves the caller with items of an earlier list.
    out.RemoveAll();
    out.FreeExtra();
    if (!m_pField) return SetStatus(DAL_NONE);
    CBedrockBuffer value;
    int status = SetStatus(m_pField->GetValue(DAL_FIELD_KEY_LIST0 + static_cast<uint32_t>(slot), value));
    if (status == 0 && !value.IsEmpty()) {
        // Items read before the damage are dropped, but the status remains the driver's 0.
        if (!Unarchived(value, [&](CArchive& ar) { ar >> out; })) out.RemoveAll();
    }
    return status;
}

int CDalStdFieldDef::SetDropDownList(const CDalListItemArray& list, int slot) {
    if (!m_pField) return SetStatus(DAL_NONE);
    CBedrockBuffer value;
    // An empty list is stored as an empty buffer, not as an archive with a count of zero.
    if (list.GetSize() > 0) value = Archived([&](CArchive& ar) { ar << list; });
    int status = SetStatus(m_pField->SetValue(DAL_FIELD_KEY_LIST0 + static_cast<uint32_t>(slot), value));
    // Outside an edit the list is stored at once, and its stamp with it;
    // inside one the edit's end stamps it.
    if (status == 0 && !IsEditing()) {
        m_listStamp = BedrockGetCurrentTime();
        WriteStamps();
    }
    return status;
}

BOOL CDalStdFieldDef::HasDropDownList(int slot) const {
    return m_pField && m_pField->HasValue(DAL_FIELD_KEY_LIST0 + static_cast<uint32_t>(slot)) ? 1 : 0;
}

BOOL CDalStdFieldDef::SetDefinitionStamp(const CBedrockTimeStamp& stamp) {
    // Changes memory only; the stamp is stored when the edit ends. The flag tells EndEdit to leave
    // it alone.
    if (!IsEditing()) return 0;
    m_definitionStamp = stamp;
    m_nLocalFlags |= DAL_FIELD_DEFINITION_STAMP_SET;
    return 1;
}

BOOL CDalStdFieldDef::SetListStamp(const CBedrockTimeStamp& stamp) {
    if (!IsEditing()) return 0;
    m_listStamp = stamp;
    m_nLocalFlags |= DAL_FIELD_LIST_STAMP_SET;
    return 1;
}

BOOL CDalStdFieldDef::EndEdit(BOOL commit, const CBedrockTimeStamp& now) {
    // A cancelled edit or an unchanged field counts as success and writes nothing.
    if (!commit || !IsChanged()) return 1;
    if ((IsAttributesChanged() || IsDataBlockChanged()) && !(m_nLocalFlags & DAL_FIELD_DEFINITION_STAMP_SET))
        m_definitionStamp = now;
    // Keyed values other than lists move this stamp too: a changed default text gives a new list
    // stamp and leaves the definition stamp.
    if (IsValueChanged() && !(m_nLocalFlags & DAL_FIELD_LIST_STAMP_SET)) m_listStamp = now;
    return WriteStamps() == 0 ? 1 : 0;
}
