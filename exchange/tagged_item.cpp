#include "exchange/tagged_item.h"

#include <ctime>

int CItemList::Append(const TaggedItem& item) {
    TaggedItem copy = item;
    if (copy.type == ITEM_TEXT) {
        // The producer's bytes live only for this call; the pool's copy stays
        // where it is while more items arrive.
        const int length = item.text && item.length > 0 ? item.length : 0;
        copy.text = m_pool.Add(item.text, length);
        copy.length = length;
    }
    m_items.Add(copy);
    return 1;
}

void CItemList::Clear() {
    m_items.RemoveAll();
    m_pool.Empty();
}

BOOL CItemList::FindTag(int tag, TaggedItem& out) const {
    const TaggedItem* items = m_items.GetData();
    for (int i = 0, n = m_items.GetSize(); i < n; ++i) {
        if (items[i].tag == tag) {
            out = items[i];
            return TRUE;
        }
    }
    return FALSE;
}

int CItemForwarder::BeginGroup(int kind) {
    m_bInGroup = true;
    m_nGroupKind = kind;
    return m_pTarget ? m_pTarget->BeginGroup(kind) : 1;
}

int CItemForwarder::EndGroup() {
    m_bInGroup = false;
    return m_pTarget ? m_pTarget->EndGroup() : 1;
}

int CTagRemapForwarder::OnItem(const TaggedItem& item) {
    const auto found = m_tags.find(item.tag);
    if (found == m_tags.end()) return CItemForwarder::OnItem(item);
    TaggedItem copy = item;
    copy.tag = found->second;
    copy.flag = 0;
    return CItemForwarder::OnItem(copy);
}

int CTagRemapForwarder::Lookup(int from) const {
    const auto found = m_tags.find(from);
    return found == m_tags.end() ? -1 : found->second;
}

int CTypedItemReceiver::OnItem(const TaggedItem& item) {
    switch (item.type) {
        case ITEM_STAMP: return OnStamp(item.tag, CBedrockTimeStamp(static_cast<DWORD>(item.value)));
        case ITEM_DATETIME: {
            CBedrockDateTime value;
            if (!DatePairToDateTime(item.value, item.length, value)) return 1;
            return OnDateTime(item.tag, value);
        }
        case ITEM_INT: return OnInt(item.tag, item.value);
        case ITEM_TEXT: return OnText(item.tag, item.text, item.length);
        default: return 1;
    }
}

// ------------------------------------------------------------------ texts

void FormatDateTime(CString& out, int year, int month, int day, int hour, int minute, int second) {
    (void)second;  // the shared formatter shows hours and minutes
    CString text;
    if (year != 0 || month != 0 || day != 0) text = g_bedrockIntl.FormatDate(year, month, day);
    if (hour != -1) {
        if (!text.IsEmpty()) text += ' ';
        text += g_bedrockIntl.FormatTime(hour, minute);
    }
    out = text;
}

void DateTimeToText(const CBedrockDateTime& value, CString& out) {
    if (value.HasTime())
        FormatDateTime(out, value.GetYear(), value.GetMonth(), value.GetDay(), value.GetHour(), value.GetMinute(),
                       value.GetSecond());
    else
        FormatDateTime(out, value.GetYear(), value.GetMonth(), value.GetDay(), -1, -1, -1);
}

void StampToText(LONG stamp, CString& out) {
    if (stamp == 0) {
        out = "0";
        return;
    }
    const time_t when = static_cast<time_t>(static_cast<DWORD>(stamp));
    tm local{};
    if (!localtime_r(&when, &local)) {
        out.Empty();
        return;
    }
    FormatDateTime(out, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                   local.tm_sec);
}

void ItemToText(const TaggedItem& item, CString& out) {
    switch (item.type) {
        case ITEM_TEXT: AssignCountedText(out, item.text, item.length); break;
        case ITEM_INT: out.Format("%d", item.value); break;
        case ITEM_STAMP: StampToText(item.value, out); break;
        case ITEM_DATETIME: {
            const int date = item.value;
            const int seconds = item.length;
            if (seconds < 0)
                FormatDateTime(out, date / 10000, date / 100 % 100, date % 100, -1, -1, -1);
            else
                FormatDateTime(out, date / 10000, date / 100 % 100, date % 100, seconds / 3600, seconds / 60 % 60,
                               seconds % 60);
            break;
        }
        default: break;
    }
}

int DatePairToDateTime(int date, int seconds, CBedrockDateTime& out) {
    const int year = date / 10000, month = date / 100 % 100, day = date % 100;
    // A pair from a file is a calendar day (or no date) and a time of that day.
    if (date != 0 && !CBedrockDateTime::IsValidDate(year, month, day)) return 0;
    if (seconds >= 86400) return 0;
    if (seconds < 0) {
        out = CBedrockDateTime(year, month, day, 0, 0, 0);
        out.ClearTime();
    } else {
        out = CBedrockDateTime(year, month, day, seconds / 3600, seconds / 60 % 60, seconds % 60);
    }
    return 1;
}

BOOL DatePairToStamp(int date, int seconds, LONG& stamp) {
    const int year = date / 10000, month = date / 100 % 100, day = date % 100;
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return FALSE;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return FALSE;
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    if (seconds > 0) {
        local.tm_hour = seconds / 3600;
        local.tm_min = seconds / 60 % 60;
        local.tm_sec = seconds % 60;
    }
    local.tm_isdst = -1;
    const time_t when = mktime(&local);
    if (when < 0 || static_cast<int64_t>(when) > 0xFFFFFFFFll) return FALSE;
    stamp = static_cast<LONG>(static_cast<DWORD>(when));
    return TRUE;
}

void AssignCountedText(CString& out, const char* bytes, int length) {
    out = bytes && length > 0 ? CString(bytes, length) : CString();
}
