// The export table: each ordinal the host binds is served by the function of
// the member it names, and calls through the table reach the member.
#include "exchange/export_table.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "exchange/definitions_collector.h"
#include "exchange/exchange_helpers.h"
#include "exchange/exchange_link.h"
#include "exchange/exchange_session.h"
#include "exchange/filter_export.h"
#include "exchange/filter_import.h"
#include "exchange/id_maps.h"
#include "exchange/merge_file.h"
#include "exchange/number_resolver.h"
#include "exchange/pair_enumerator.h"
#include "exchange/record_source.h"
#include "exchange/source_session.h"
#include "exchange/sync_packet.h"
#include "exchange/sync_sender.h"
#include "exchange/tagged_item.h"
#include "strata/dal_codes.h"

namespace {

// Checks the exchange module's export table the way a host uses it, by looking functions up by
// ordinal and calling them through plain function pointers. kBound is the expected content, and
// the first test compares it with the real table in both directions. The other tests call a
// selection of ordinals and compare the results with fixed values or with the same member called
// directly in C++. The fixture fetches the module handle before each test, and At turns an ordinal
// into a typed pointer. Objects that the table both builds and ends need storage that fits their
// ending: a stack buffer for plain destruction, operator new memory for deleting destruction.
struct Bound {
    // Must be unique within kBound, because the first test inserts it into a set and reports a
    // repeat. The rows themselves may stand in any order; the ascending order is demanded of the
    // module's table, not of this list.
    int ordinal;
    // Serves as a label in failure messages through SCOPED_TRACE and is not compared with
    // anything, so descriptive text is as good as a real member name.
    const char* member;    // as the host knows it
    // Passed to GetProcAddress as an export name, so it must match the exported spelling exactly.
    // It may repeat where several ordinals share one function: CFilterList_Acquire, for example,
    // stands under 421, 353, 394, 362 and 399.
    const char* function;  // the C function that serves it
};

// clang-format off
const Bound kBound[] = {
    {547, "CItemList::Append", "CItemList_Append"},
    {279, "CItemList::Clear", "CItemList_Clear"},
    {503, "CItemList::BeginGroup", "CItemList_BeginGroup"},
    {339, "CItemList::FindTag", "CItemList_FindTag"},
    {546, "CNullItemSink::OnItem", "CNullItemSink_OnItem"},
    {502, "CNullItemSink::BeginGroup", "CNullItemSink_BeginGroup"},
    {324, "CNullItemSink::EndGroup", "CNullItemSink_EndGroup"},
    {470, "CNullItemSink::OnMark", "CNullItemSink_OnMark"},
    {342, "ItemToText", "Exchange_ItemToText"},
    {343, "date-time object to text", "Exchange_DateTimeToText"},
    {344, "stamp to text", "Exchange_StampToText"},
    {447, "DatePairToDateTime", "Exchange_DatePairToDateTime"},
    {446, "DatePairToStamp", "Exchange_DatePairToStamp"},
    {668, "counted byte run to a string", "Exchange_AssignCountedText"},
    {26, "CFilterImport construction", "CFilterImport_Construct"},
    {92, "CFilterImport destruction", "CFilterImport_Destruct"},
    {220, "CFilterImport deleting destruction", "CFilterImport_Delete"},
    {514, "CFilterImport::OpenWithFilter (path text)", "CFilterImport_OpenWithFilter"},
    {512, "CFilterImport::OpenWithFilter (path object)", "CFilterImport_OpenWithFilterPath"},
    {513, "CFilterImport::OpenByExtension (path text)", "CFilterImport_OpenByExtension"},
    {511, "CFilterImport::OpenByExtension (path object)", "CFilterImport_OpenByExtensionPath"},
    {294, "CFilterImport::Close", "CFilterImport_Close"},
    {443, "CFilterImport::HasOptions", "CFilterImport_HasOptions"},
    {317, "CFilterImport::ShowOptions", "CFilterImport_ShowOptions"},
    {381, "CFilterImport::GetColumns", "CFilterImport_GetColumns"},
    {375, "CFilterImport::GetColumnName", "CFilterImport_GetColumnName"},
    {441, "CFilterImport::HasColumnNames", "CFilterImport_HasColumnNames"},
    {414, "CFilterImport::GetFilterColumnCount", "CFilterImport_GetFilterColumnCount"},
    {662, "CFilterImport::GoToRecord", "CFilterImport_GoToRecord"},
    {259, "CFilterImport::HasNextRecord", "CFilterImport_HasNextRecord"},
    {425, "CFilterImport::GetRecordIndex", "CFilterImport_GetRecordIndex"},
    {366, "CFilterImport::GetPreviewText", "CFilterImport_GetPreviewText"},
    {676, "CFilterImport::SetSingleRecord", "CFilterImport_SetSingleRecord"},
    {640, "CFilterImport::SetMergeMode", "CFilterImport_SetMergeMode"},
    {448, "CFilterImport::ImportRecords", "CFilterImport_ImportRecords"},
    {451, "CFilterImport::ImportContacts", "CFilterImport_ImportContacts"},
    {452, "CFilterImport::ImportGroups", "CFilterImport_ImportGroups"},
    {487, "CFilterImport::AutoMapColumns (the importer's columns)", "CFilterImport_AutoMapColumns"},
    {489, "CFilterImport::AutoMapColumns (column-name provider)", "CFilterImport_AutoMapColumnsFrom"},
    {488, "CFilterImport::AutoMapColumnsForKind", "CFilterImport_AutoMapColumnsForKind"},
    {21, "CFilterExport construction", "CFilterExport_Construct"},
    {89, "CFilterExport destruction", "CFilterExport_Destruct"},
    {217, "CFilterExport deleting destruction", "CFilterExport_Delete"},
    {442, "CFilterExport::HasOptions", "CFilterExport_HasOptions"},
    {316, "CFilterExport::ShowOptions", "CFilterExport_ShowOptions"},
    {309, "CFilterExport::OpenOutput", "CFilterExport_OpenOutput"},
    {308, "CFilterExport::OpenOutputByExtension", "CFilterExport_OpenOutputByExtension"},
    {293, "CFilterExport::ReleaseFilter", "CFilterExport_ReleaseFilter"},
    {336, "CFilterExport::ExportRecords", "CFilterExport_ExportRecords"},
    {334, "CFilterExport::ExportRecordsOrStream", "CFilterExport_ExportRecordsOrStream"},
    {12, "CExchangeLink construction (database)", "CExchangeLink_Construct"},
    {205, "CExchangeLink construction (without database)", "CExchangeLink_ConstructEmpty"},
    {86, "CExchangeLink destruction", "CExchangeLink_Destruct"},
    {214, "CExchangeLink deleting destruction", "CExchangeLink_Delete"},
    {655, "CExchangeLink::Close", "CExchangeLink_Close"},
    {277, "CExchangeLink::ResetState", "CExchangeLink_ResetState"},
    {651, "CExchangeLink::SetApply", "CExchangeLink_SetApply"},
    {650, "CExchangeLink::SetDefinitionsOnly", "CExchangeLink_SetDefinitionsOnly"},
    {652, "CExchangeLink::SetDecoder", "CExchangeLink_SetDecoder"},
    {653, "CExchangeLink::SetBatcher", "CExchangeLink_SetBatcher"},
    {654, "CExchangeLink::SetFile", "CExchangeLink_SetFile"},
    {521, "CExchangeLink::WriteBytes", "CExchangeLink_WriteBytes"},
    {520, "CExchangeLink::WriteFile", "CExchangeLink_WriteFile"},
    {355, "CExchangeLink::ReadMemory", "CExchangeLink_ReadMemory"},
    {398, "CExchangeLink::GetMemorySize", "CExchangeLink_GetMemorySize"},
    {519, "CExchangeLink::SendRecord", "CExchangeLink_SendRecord"},
    {523, "CExchangeLink::AddRecordId", "CExchangeLink_AddRecordId"},
    {522, "CExchangeLink::AddRecordIds", "CExchangeLink_AddRecordIds"},
    {302, "CExchangeLink::LoadOwnDefinitions", "CExchangeLink_LoadOwnDefinitions"},
    {440, "two arguments, does nothing, answers 1", "CExchangeLink_AnswerOne"},
    {37, "CNumberIdResolver construction", "CNumberIdResolver_Construct"},
    {97, "CNumberIdResolver destruction", "CNumberIdResolver_Destruct"},
    {225, "CNumberIdResolver deleting destruction", "CNumberIdResolver_Delete"},
    {475, "CNumberIdResolver::ResolveNumber", "CNumberIdResolver_ResolveNumber"},
    {406, "CNumberIdResolver::NewIdForNumber", "CNumberIdResolver_NewIdForNumber"},
    {405, "CNumberIdResolver::NewNumber", "CNumberIdResolver_NewNumber"},
    {476, "CNumberIdResolver::NumberOfId", "CNumberIdResolver_NumberOfId"},
    {1, "CMergeFileWriter construction", "CMergeFileWriter_Construct"},
    {78, "CMergeFileWriter destruction", "CMergeFileWriter_Destruct"},
    {305, "CMergeFileWriter::Create", "CMergeFileWriter_Create"},
    {288, "CMergeFileWriter::Close", "CMergeFileWriter_Close"},
    {579, "CMergeFileWriter::AddRecord", "CMergeFileWriter_AddRecord"},
    {8, "CFileItemSink construction", "CFileItemSink_Construct"},
    {306, "CFileItemSink::Open", "CFileItemSink_Open"},
    {694, "CFileItemSink::WriteBytes", "CFileItemSink_WriteBytes"},
    {290, "CFileItemSink::CloseFile", "CFileItemSink_CloseFile"},
    {380, "CExchangeFileReader::GetFieldIds", "CExchangeFileReader_GetFieldIds"},
    {374, "CExchangeFileReader::GetFieldName", "CExchangeFileReader_GetFieldName"},
    {486, "CExchangeFileReader::BuildFieldMap", "CExchangeFileReader_BuildFieldMap"},
    {3, "CMergeFileReader construction", "CMergeFileReader_Construct"},
    {80, "CMergeFileReader destruction", "CMergeFileReader_Destruct"},
    {208, "CMergeFileReader deleting destruction", "CMergeFileReader_Delete"},
    {571, "CMergeFileReader::CheckSignature", "CMergeFileReader_CheckSignature"},
    {505, "CMergeFileReader::Open", "CMergeFileReader_Open"},
    {493, "CMergeFileReader::Merge", "CMergeFileReader_Merge"},
    {569, "CMergeFileReader::ApplyRecords", "CMergeFileReader_ApplyRecords"},
    {289, "CMergeFileReader::Close", "CMergeFileReader_Close"},
    {620, "CMergeFileReader::SetReassignUser", "CMergeFileReader_SetReassignUser"},
    {2, "CDefinitionsCollector construction", "CDefinitionsCollector_Construct"},
    {544, "CDefinitionsCollector::OnItem", "CDefinitionsCollector_OnItem"},
    {499, "CDefinitionsCollector::BeginGroup", "CDefinitionsCollector_BeginGroup"},
    {322, "CDefinitionsCollector::EndGroup", "CDefinitionsCollector_EndGroup"},
    {275, "CDefinitionsCollector::Reset", "CDefinitionsCollector_Reset"},
    {378, "CDefinitionsCollector::GetFieldIds", "CDefinitionsCollector_GetFieldIds"},
    {365, "CDefinitionsCollector::FindField", "CDefinitionsCollector_FindField"},
    {403, "CDefinitionsCollector::GetFieldName", "CDefinitionsCollector_GetFieldName"},
    {397, "CDefinitionsCollector::GetFieldLength", "CDefinitionsCollector_GetFieldLength"},
    {436, "CDefinitionsCollector::GetFieldType", "CDefinitionsCollector_GetFieldType"},
    {402, "CDefinitionsCollector::GetFieldOrder", "CDefinitionsCollector_GetFieldOrder"},
    {418, "CDefinitionsCollector::GetIndexCount", "CDefinitionsCollector_GetIndexCount"},
    {395, "CDefinitionsCollector::GetIndex", "CDefinitionsCollector_GetIndex"},
    {484, "CDefinitionsCollector::BuildFieldMap", "CDefinitionsCollector_BuildFieldMap"},
    {629, "SetFilterFolder", "Exchange_SetFilterFolder"},
    {417, "CFilterSelector::CountFilters", "CFilterSelector_CountFilters"},
    {340, "CFilterSelector::FindFilter", "CFilterSelector_FindFilter"},
    {358, "CFilterSelector::GetFilterName", "CFilterSelector_GetFilterName"},
    {413, "CFilterSelector::GetFilterExtensionCount", "CFilterSelector_GetFilterExtensionCount"},
    {364, "CFilterSelector::GetFilterExtension", "CFilterSelector_GetFilterExtension"},
    {263, "CFilterSelector::CanRead", "CFilterSelector_CanRead"},
    {262, "CFilterSelector::Probe", "CFilterSelector_Probe"},
    {49, "CImportFilterSelector construction", "CImportFilterSelector_Construct"},
    {48, "CImportFilterSelector copy construction", "CImportFilterSelector_Copy"},
    {124, "CImportFilterSelector assignment", "CImportFilterSelector_Assign"},
    {16, "CFilterSource construction ()", "CFilterSource_ConstructEmpty"},
    {13, "CFilterSource construction (database)", "CFilterSource_Construct"},
    {14, "CFilterSource construction (database, filter)", "CFilterSource_ConstructWithFilter"},
    {87, "CFilterSource destruction", "CFilterSource_Destruct"},
    {215, "CFilterSource deleting destruction", "CFilterSource_Delete"},
    {509, "CFilterSource::OpenSource (path text)", "CFilterSource_OpenSource"},
    {507, "CFilterSource::OpenSource (path object)", "CFilterSource_OpenSourcePath"},
    {508, "CFilterSource::OpenSourceByExtension (path text)", "CFilterSource_OpenSourceByExtension"},
    {506, "CFilterSource::OpenSourceByExtension (path object)", "CFilterSource_OpenSourceByExtensionPath"},
    {510, "CFilterSource starting a source filter", "CFilterSource_StartSource"},
    {291, "CFilterSource::Close", "CFilterSource_Close"},
    {621, "CFilterSource::SetCountryTable", "CFilterSource_SetCountryTable"},
    {356, "CFilterSource::GetConvertedUserId", "CFilterSource_GetConvertedUserId"},
    {299, "CFilterSource::ConvertDatabase (full form)", "CFilterSource_ConvertDatabase"},
    {300, "CFilterSource::ConvertDatabase (target, path text)", "CFilterSource_ConvertDatabaseTo"},
    {301, "CFilterSource::ConvertDatabase (path text)", "CFilterSource_ConvertDatabaseAt"},
    {298, "CFilterSource::ConvertData", "CFilterSource_ConvertData"},
    {42, "CFieldPairArray default construction", "CFieldPairArray_Construct"},
    {41, "CFieldPairArray copy construction", "CFieldPairArray_Copy"},
    {122, "CFieldPairArray assignment", "CFieldPairArray_Assign"},
    {99, "CFieldPairArray destruction", "CFieldPairArray_Destruct"},
    {227, "CFieldPairArray deleting destruction", "CFieldPairArray_Delete"},
    {243, "CFieldPairArray::Add", "CFieldPairArray_Add"},
    {244, "CFieldPairArray::Add (second form)", "CFieldPairArray_AddPair"},
    {241, "CFieldPairArray::AddLists", "CFieldPairArray_AddLists"},
    {252, "CFieldPairArray::AddIfAbsent", "CFieldPairArray_AddIfAbsent"},
    {346, "CFieldPairArray::GetAt", "CFieldPairArray_GetAt"},
    {278, "CFieldPairArray::RemoveAll", "CFieldPairArray_RemoveAll"},
    {454, "CFieldPairArray::Swap", "CFieldPairArray_Swap"},
    {477, "CFieldPairArray::MapIds", "CFieldPairArray_MapIds"},
    {401, "CFieldPairArray::FillMap", "CFieldPairArray_FillMap"},
    {73, "CRecordReassigner construction", "CRecordReassigner_Construct"},
    {111, "CRecordReassigner destruction", "CRecordReassigner_Destruct"},
    {239, "CRecordReassigner deleting destruction", "CRecordReassigner_Delete"},
    {478, "CRecordReassigner::Reassign (id map)", "CRecordReassigner_Reassign"},
    {479, "CRecordReassigner::Reassign (old id, new id)", "CRecordReassigner_ReassignOne"},
    {480, "CRecordReassigner::ReassignOnce (database, id map)", "CRecordReassigner_ReassignOnce"},
    {481, "CRecordReassigner::ReassignOnce (database, old id, new id)", "CRecordReassigner_ReassignOneOnce"},
    {411, "CRecordReassigner::GetPendingCount", "CRecordReassigner_GetPendingCount"},
    {576, "CRecordReassigner::RetryPending", "CRecordReassigner_RetryPending"},
    {684, "CRecordReassigner::ReassignUserRecords", "CRecordReassigner_ReassignUserRecords"},
    {128, "CTaggedItem assignment", "TaggedItem_Assign"},
    {52, "CAcceptAllSink default construction", "CNullItemSink_Construct"},
    {51, "CAcceptAllSink copy construction", "CNullItemSink_Copy"},
    {125, "CAcceptAllSink assignment", "CNullItemSink_Assign"},
    {206, "CMergeFileWriter deleting destruction", "CMergeFileWriter_Delete"},
    {60, "CExchangeSession construction (database)", "CExchangeSession_Construct"},
    {61, "CExchangeSession construction (database, receive callback)", "CExchangeSession_ConstructWithCallback"},
    {62, "CExchangeSession copy construction", "CExchangeSession_Copy"},
    {127, "CExchangeSession assignment", "CExchangeSession_Assign"},
    {105, "CExchangeSession destruction", "CExchangeSession_Destruct"},
    {614, "CExchangeSession::SetReceiveCallback", "CExchangeSession_SetReceiveCallback"},
    {622, "CExchangeSession::SetDeleteCallback", "CExchangeSession_SetDeleteCallback"},
    {663, "CExchangeSession::SetReviewCallback", "CExchangeSession_SetReviewCallback"},
    {669, "CExchangeSession::SetSyncMode", "CExchangeSession_SetSyncMode"},
    {617, "CExchangeSession::SetAddAsNew", "CExchangeSession_SetAddAsNew"},
    {635, "CExchangeSession::SetPublicOnly", "CExchangeSession_SetPublicOnly"},
    {609, "CExchangeSession::SetFullPacket", "CExchangeSession_SetFullPacket"},
    {673, "CExchangeSession::SetDefaultOwner", "CExchangeSession_SetDefaultOwner"},
    {687, "CExchangeSession::BeginReceive (sender id)", "CExchangeSession_BeginReceiveFrom"},
    {688, "CExchangeSession::BeginReceive ()", "CExchangeSession_BeginReceive"},
    {326, "CExchangeSession::EndReceive", "CExchangeSession_EndReceive"},
    {566, "CExchangeSession::LocateRecord", "CExchangeSession_LocateRecord"},
    {315, "CExchangeSession::ReceiveDeletion", "CExchangeSession_ReceiveDeletion"},
    {282, "CExchangeSession::ReceiveOccurrenceChange", "CExchangeSession_ReceiveOccurrenceChange"},
    {468, "CExchangeSession::ReceiveLinkNotice", "CExchangeSession_ReceiveLinkNotice"},
    {285, "CExchangeSession::MarkActivityCleared", "CExchangeSession_MarkActivityCleared"},
    {250, "CExchangeSession::AddGroupMember", "CExchangeSession_AddGroupMember"},
    {247, "CExchangeSession::AddActivityContact", "CExchangeSession_AddActivityContact"},
    {297, "CExchangeSession::HasCurrentRecord", "CExchangeSession_HasCurrentRecord"},
    {649, "CExchangeSession::SetRules (virtual)", "CExchangeSession_SetRules"},
    {648, "CExchangeSession::SetRules (non-virtual)", "CExchangeSession_SetRulesOf"},
    {422, "CExchangeSession::GetRules", "CExchangeSession_GetRules"},
    {615, "CExchangeSession::SetFieldMap (field pairs, contacts)", "CExchangeSession_SetContactFieldMap"},
    {631, "CExchangeSession::SetFieldMap (field pairs, groups)", "CExchangeSession_SetGroupFieldMap"},
    {638, "CExchangeSession::SetFieldMap (kind, field pairs)", "CExchangeSession_SetFieldMap"},
    {637, "CExchangeSession::SetFieldMap (kind, source ids, target ids)", "CExchangeSession_SetFieldMapLists"},
    {616, "CExchangeSession::SetMatchFields (contacts)", "CExchangeSession_SetContactMatchFields"},
    {632, "CExchangeSession::SetMatchFields (groups)", "CExchangeSession_SetGroupMatchFields"},
    {352, "CExchangeSession::GetContactIdMap", "CExchangeSession_GetContactIdMap"},
    {389, "CExchangeSession::GetGroupIdMap", "CExchangeSession_GetGroupIdMap"},
    {396, "CExchangeSession::GetCurrentContactId", "CExchangeSession_GetCurrentContactId"},
    {419, "CExchangeSession::GetReceivedCount", "CExchangeSession_GetReceivedCount"},
    {420, "CExchangeSession::GetUpdatedCount", "CExchangeSession_GetUpdatedCount"},
    {492, "CExchangeSession::MapFieldIds", "CExchangeSession_MapFieldIds"},
    {483, "BuildFieldPairs (database, kind, source, pairs)", "Exchange_BuildFieldPairs"},
    {482, "BuildFieldPairs (database, other database, kind, pairs)", "Exchange_BuildFieldPairsFrom"},
    {10, "CKindRecordSet construction", "CKindRecordSet_Construct"},
    {84, "CKindRecordSet destruction", "CKindRecordSet_Destruct"},
    {672, "CKindRecordSet::Select", "CKindRecordSet_Select"},
    {276, "CKindRecordSet::Clear", "CKindRecordSet_Clear"},
    {575, "CKindRecordSet::Renew", "CKindRecordSet_Renew"},
    {350, "CKindRecordSet::GetContactRecord", "CKindRecordSet_GetContactRecord"},
    {387, "CKindRecordSet::GetGroupRecord", "CKindRecordSet_GetGroupRecord"},
    {408, "CKindRecordSet::GetHistoryRecord", "CKindRecordSet_GetHistoryRecord"},
    {360, "CKindRecordSet::GetEmailRecord", "CKindRecordSet_GetEmailRecord"},
    {347, "CKindRecordSet::GetActivityRecord", "CKindRecordSet_GetActivityRecord"},
    {130, "CRecordSource assignment", "CRecordSource_Assign"},
    {439, "CRecordSource::ReadId", "CRecordSource_ReadId"},
    {438, "CRecordSource::GetOwnId", "CRecordSource_GetOwnId"},
    {134, "CRecordSource::operator CVaultId", "CRecordSource_ToId"},
    {368, "CRecordSource::GetValueAs", "CRecordSource_GetValueAs"},
    {369, "CRecordSource::GetFieldText", "CRecordSource_GetFieldText"},
    {11, "CIdTranslationMap construction", "CIdTranslationMap_Construct"},
    {85, "CIdTranslationMap destruction", "CIdTranslationMap_Destruct"},
    {213, "CIdTranslationMap deleting destruction", "CIdTranslationMap_Delete"},
    {613, "CIdTranslationMap::SetAt", "CIdTranslationMap_SetAt"},
    {9, "CKindListSet construction", "CKindListSet_Construct"},
    {83, "CKindListSet destruction", "CKindListSet_Destruct"},
    {211, "CKindListSet deleting destruction", "CKindListSet_Delete"},
    {671, "CKindListSet::Select", "CKindListSet_Select"},
    {351, "CKindListSet contact list", "CKindListSet_GetContactList"},
    {388, "CKindListSet group list", "CKindListSet_GetGroupList"},
    {409, "CKindListSet notes/history list", "CKindListSet_GetHistoryList"},
    {361, "CKindListSet e-mail list", "CKindListSet_GetEmailList"},
    {348, "CKindListSet activity list", "CKindListSet_GetActivityList"},
    {132, "CKindListSet conversion to the list pointer", "CKindListSet_ToList"},
    {212, "CKindRecordSet deleting destruction", "CKindRecordSet_Delete"},
    {133, "CKindRecordSet conversion to the record pointer", "CKindRecordSet_ToRecord"},
    {349, "CKindRecordSet current record", "CKindRecordSet_GetCurrent"},
    {17, "CDatabaseCopier construction", "CDatabaseCopier_Construct"},
    {88, "CDatabaseCopier destruction", "CDatabaseCopier_Destruct"},
    {216, "CDatabaseCopier deleting destruction", "CDatabaseCopier_Delete"},
    {307, "CDatabaseCopier::Attach", "CDatabaseCopier_Attach"},
    {292, "CDatabaseCopier::Finish", "CDatabaseCopier_Finish"},
    {312, "CDatabaseCopier::AddUserFor", "CDatabaseCopier_AddUserFor"},
    {313, "CDatabaseCopier::AddOwnerUser", "CDatabaseCopier_AddOwnerUser"},
    {642, "CDatabaseCopier::SetDefaultOwner", "CDatabaseCopier_SetDefaultOwner"},
    {337, "CDatabaseCopier::PrepareUserContact (default body)", "CDatabaseCopier_PrepareUserContact"},
    {338, "CDatabaseCopier::GetUserLogin (default body)", "CDatabaseCopier_GetUserLogin"},
    {623, "CSyncSender mode", "CSyncSender_SetMode"},
    {645, "CSyncSender send notes/histories", "CSyncSender_SetSendHistories"},
    {611, "CSyncSender send activities", "CSyncSender_SetSendActivities"},
    {656, "CSyncSender send private records", "CSyncSender_SetSendPrivate"},
    {424, "CSyncSender send private records (read)", "CSyncSender_GetSendPrivate"},
    {686, "CSyncSender since stamp on", "CSyncSender_SetSince"},
    {685, "CSyncSender since stamp off", "CSyncSender_ClearSince"},
    {661, "CSyncSender direction receiving", "CSyncSender_SetReceiving"},
    {257, "CSyncSender::BeginPacket (the base's)", "CSyncSender_BeginPacket"},
    {328, "CSyncSender::EndPacket (the base's)", "CSyncSender_EndPacket"},
    {431, "CSyncPacketReader result code", "CSyncPacketReader_GetResult"},
    {457, "CSyncPacketReader result code new sender", "CSyncPacketReader_SetNewSender"},
    {261, "CSyncPacketReader::NeedsDecision", "CSyncPacketReader_NeedsDecision"},
    {265, "CSyncPacketReader::NeedsDecision (second entry)", "CSyncPacketReader_NeedsDecision"},
    {45, "CFilterList construction", "CFilterList_Construct"},
    {101, "CFilterList destruction", "CFilterList_Destruct"},
    {229, "CFilterList deleting destruction", "CFilterList_Delete"},
    {410, "CFilterList::GetCount", "CFilterList_GetCount"},
    {416, "CFilterList::GetCount (second entry)", "CFilterList_GetCount"},
    {437, "CFilterList::GetKind", "CFilterList_GetKind"},
    {357, "CFilterList::GetName", "CFilterList_GetName"},
    {412, "CFilterList::GetExtensionCount", "CFilterList_GetExtensionCount"},
    {363, "CFilterList::GetExtension", "CFilterList_GetExtension"},
    {354, "CFilterList descriptor at an index", "CFilterList_GetDescriptor"},
    {421, "CFilterList::Acquire", "CFilterList_Acquire"},
    {353, "CFilterList::Acquire (second entry)", "CFilterList_Acquire"},
    {394, "CFilterList::Acquire (third entry)", "CFilterList_Acquire"},
    {362, "CFilterList::Acquire (fourth entry)", "CFilterList_Acquire"},
    {399, "CFilterList::Acquire (fifth entry)", "CFilterList_Acquire"},
    {573, "CFilterList::Release", "CFilterList_Release"},
    {407, "CFilterList describe a file", "CFilterList_DescribeFile"},
    {570, "CFilterList read a cached descriptor", "CFilterList_ReadDescriptor"},
    {695, "CFilterList write a cached descriptor", "CFilterList_WriteDescriptor"},
    {314, "CFilterList free a descriptor", "CFilterList_FreeDescriptor"},
    {53, "CItemArray construction", "CItemList_Construct"},
    {103, "CItemArray destruction", "CItemList_Destruct"},
    {231, "CItemArray deleting destruction", "CItemList_Delete"},
    {367, "CItemArray item at an index", "CItemList_GetAt"},
    {131, "CItemArray item at an index (second entry)", "CItemList_GetAt"},
    {373, "CItemArray tag at an index", "CItemList_GetTagAt"},
    {430, "CItemArray count", "CItemList_GetCount"},
    {415, "CItemArray count (second entry)", "CItemList_GetCount"},
    {79, "CReceivedDefinitions destruction", "CDefinitionsCollector_Destruct"},
    {207, "CReceivedDefinitions deleting destruction", "CDefinitionsCollector_Delete"},
    {456, "CReceivedDefinitions first int32 (complete)", "CDefinitionsCollector_IsComplete"},
    {445, "CReceivedDefinitions second int32 (marked)", "CDefinitionsCollector_IsMarked"},
    {377, "CReceivedDefinitions field descriptions of a kind", "CDefinitionsCollector_GetFieldRecords"},
    {390, "CReceivedDefinitions item array", "CDefinitionsCollector_GetSenderSink"},
    {121, "CChangeScanner assignment", "CChangeScanner_Assign"},
    {223, "CChangeScanner deleting destruction", "CChangeScanner_Delete"},
    {234, "CHostProgressOff deleting destruction", "CHostProgressOff_Delete"},
    {70, "sync state construction", "CExchangeSyncState_Construct"},
    {69, "sync state copy construction", "CExchangeSyncState_Copy"},
    {129, "sync state assignment", "CExchangeSyncState_Assign"},
    {109, "sync state destruction", "CExchangeSyncState_Destruct"},
    {237, "sync state deleting destruction", "CExchangeSyncState_Delete"},
    {643, "sync state reset", "CExchangeSyncState_Reset"},
    {473, "sync state load (user)", "CExchangeSyncState_Load"},
    {578, "sync state save (user)", "CExchangeSyncState_Save"},
    {460, "sync state has id", "CExchangeSyncState_HasId"},
    {459, "sync state same id", "CExchangeSyncState_SameId"},
    {458, "sync state partner of", "CExchangeSyncState_IsPartnerOf"},
    {666, "set the definitions mode of set-up flags", "Exchange_SetDefinitionsMode"},
    {427, "the definitions mode of set-up flags", "Exchange_GetDefinitionsMode"},
    {393, "answers its own object", "Exchange_Identity"},
    {76, "CRecordFieldSource construction", "CRecordFieldSource_Construct"},
    {77, "CRecordFieldSource copy construction", "CRecordFieldSource_Copy"},
    {112, "CRecordFieldSource destruction", "CRecordFieldSource_Destruct"},
    {372, "CRecordFieldSource::GetValue", "CRecordFieldSource_GetValue"},
    {371, "CRecordFieldSource::GetInt", "CRecordFieldSource_GetInt"},
    {370, "CRecordFieldSource::GetId", "CRecordFieldSource_GetId"},
    {303, "CRecordFieldSource::CopyField", "CRecordFieldSource_CopyField"},
    {31, "CDirectSession construction", "CDirectSession_Construct"},
    {660, "CDirectSession::ConfigureSender", "CDirectSession_ConfigureSender"},
    {494, "CDirectSession::TransferAll", "CDirectSession_TransferAll"},
    {495, "CDirectSession::TransferContacts", "CDirectSession_TransferContacts"},
    {496, "CDirectSession::TransferGroups", "CDirectSession_TransferGroups"},
    {35, "CDirectLink construction", "CDirectLink_Construct"},
    {96, "CDirectLink destruction", "CDirectLink_Destruct"},
    {647, "CDirectLink per-kind setting", "CDirectLink_SetRules"},
    {24, "CPairEnumerator construction", "CPairEnumerator_Construct"},
    {23, "CPairEnumerator copy construction", "CPairEnumerator_Copy"},
    {118, "CPairEnumerator assignment", "CPairEnumerator_Assign"},
    {90, "CPairEnumerator destruction", "CPairEnumerator_Destruct"},
    {218, "CPairEnumerator deleting destruction", "CPairEnumerator_Delete"},
    {618, "CPairEnumerator::Start", "CPairEnumerator_Start"},
    {625, "CPairEnumerator::Start (second entry)", "CPairEnumerator_Start"},
    {574, "CPairEnumerator::Next", "CPairEnumerator_Next"},
    {254, "CPairEnumerator::Rewind", "CPairEnumerator_Rewind"},
    {400, "CPairEnumerator::Fetch", "CPairEnumerator_Fetch"},
    {321, "CPairEnumerator::Fetch (second entry)", "CPairEnumerator_Fetch"},
    {619, "CPairEnumerator::OnStart", "CPairEnumerator_OnStart"},
    {28, "CSourceSession construction (database)", "CSourceSession_Construct"},
    {30, "CSourceSession construction ()", "CSourceSession_ConstructEmpty"},
    {93, "CSourceSession destruction", "CSourceSession_Destruct"},
    {221, "CSourceSession deleting destruction", "CSourceSession_Delete"},
    {585, "CSourceSession::AcceptsKind", "CSourceSession_AcceptsKind"},
    {674, "CSourceSession::SelectSource", "CSourceSession_SelectSource"},
    {515, "CSourceSession::Start", "CSourceSession_Start"},
    {516, "CSourceSession::StartOn", "CSourceSession_StartOn"},
    {295, "CSourceSession::Close", "CSourceSession_Close"},
    {258, "CSourceSession::HasSrcOpt86", "CSourceSession_HasSrcOpt86"},
    {260, "CSourceSession::HasSrcOpt87", "CSourceSession_HasSrcOpt87"},
    {497, "CSourceSession::HasSrcOpt91", "CSourceSession_HasSrcOpt91"},
    {444, "CSourceSession::HasSrcOpt92", "CSourceSession_HasSrcOpt92"},
    {498, "CSourceSession::HasSrcOpt93", "CSourceSession_HasSrcOpt93"},
    {268, "CSourceSession::HasSrcOpt94", "CSourceSession_HasSrcOpt94"},
    {267, "CSourceSession::HasSrcOpt95", "CSourceSession_HasSrcOpt95"},
    {269, "CSourceSession::HasSrcOpt96", "CSourceSession_HasSrcOpt96"},
    {266, "CSourceSession::AllowsRestriction0", "CSourceSession_AllowsRestriction0"},
    {264, "CSourceSession::AllowsRestriction1", "CSourceSession_AllowsRestriction1"},
    {270, "CSourceSession::AllowsRestriction2", "CSourceSession_AllowsRestriction2"},
    {318, "CSourceSession::IsSourceReady", "CSourceSession_IsSourceReady"},
    {464, "CSourceSession::SetSendOptionA", "CSourceSession_SetSendOptionA"},
    {462, "CSourceSession::SetSendOptionB", "CSourceSession_SetSendOptionB"},
    {624, "CSourceSession::SetSendLimits", "CSourceSession_SetSendLimits"},
    {636, "CSourceSession::SetSourceValues", "CSourceSession_SetSourceValues"},
    {600, "CSourceSession::EnableFieldDescription1", "CSourceSession_EnableFieldDescription1"},
    {599, "CSourceSession::EnableFieldDescription2", "CSourceSession_EnableFieldDescription2"},
    {601, "CSourceSession::EnableDropDownDescription", "CSourceSession_EnableDropDownDescription"},
    {382, "CSourceSession::GetSourceFieldIds", "CSourceSession_GetSourceFieldIds"},
    {376, "CSourceSession::GetSourceFieldName", "CSourceSession_GetSourceFieldName"},
    {404, "CSourceSession GetSourceFieldName (second entry)", "CSourceSession_GetSourceFieldName"},
    {490, "CSourceSession::BuildContactFieldMap", "CSourceSession_BuildContactFieldMap"},
    {491, "CSourceSession::GetMappedFieldIds", "CSourceSession_GetMappedFieldIds"},
    {626, "CSourceSession::SetContactFieldMap", "CSourceSession_SetContactFieldMap"},
    {449, "CSourceSession::ReadFromSource", "CSourceSession_ReadFromSource"},
    {330, "CSourceSession::WriteToSource", "CSourceSession_WriteToSource"},
    {466, "CSourceSession::RunTransfers", "CSourceSession_RunTransfers"},
    {467, "CSourceSession::SyncGroup", "CSourceSession_SyncGroup"},
    {644, "CSyncPacketReader first switch (receive notes/histories)", "CSyncPacketReader_SetReceiveHistories"},
    {610, "CSyncPacketReader second switch (receive activities)", "CSyncPacketReader_SetReceiveActivities"},
    {319, "merge-file reader switch on", "CMergeFileReader_SetReassigning"},
    {485, "merge-file reader forwarding to 486", "CMergeFileReader_BuildFieldMap"},
};
// clang-format on

class ExportTable : public ::testing::Test {
protected:
    // The assertions here are fatal, and googletest skips the test body after a fatal failure in
    // SetUp, so no test goes on to look up functions with a null module.
    void SetUp() override {
        module = ExchangeModuleHandle();
        ASSERT_NE(module, nullptr);
        // A second call must give the same handle. Otherwise addresses taken through one handle
        // could not be compared with those taken through another.
        ASSERT_EQ(ExchangeModuleHandle(), module);
    }
    // F has to be spelled out at each call and must match the exported function's real signature.
    // The cast accepts any function pointer type, so a wrong parameter list or return type
    // compiles and then behaves unpredictably at run time.
    template <typename F>
    F At(int ordinal) {
        // MAKEINTRESOURCE puts the number where a name pointer would go, which is how
        // GetProcAddress tells an ordinal from a name. The result is not checked here: an ordinal
        // missing from the table yields null, and calling it crashes the test instead of reporting
        // a failure.
        return reinterpret_cast<F>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
    }
    // Filled by SetUp. Googletest builds a fresh fixture object for each test, so the null shown
    // here is what SetUp starts from every time.
    HMODULE module = nullptr;
};

// Proves that kBound and the module's table hold the same set of ordinals. The first loop shows
// that each row of kBound resolves; the count, the membership check and the strict ordering then
// rule out extra entries in the table.
TEST_F(ExportTable, EveryOrdinalIsServedByTheFunctionOfItsMember) {
    // Collects the ordinals of kBound during the first loop so that the second loop can ask
    // whether a table entry is expected.
    std::set<int> listed;
    for (const Bound& b : kBound) {
        // Adds the member's label to a failure raised inside this pass of the loop; without it the
        // message would not say which of the many rows failed.
        SCOPED_TRACE(b.member);
        // insert answers false in its second part when the ordinal is already in the set. A
        // repeated row would also make the size of kBound larger than the number of distinct
        // ordinals and so spoil the count comparison further down.
        EXPECT_TRUE(listed.insert(b.ordinal).second) << "ordinal listed twice";
        const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCE(b.ordinal));
        // Fatal on purpose in its effect: the first ordinal that does not resolve ends the whole
        // test. It also keeps the next comparison meaningful, since two failed lookups would both
        // be null and compare equal.
        ASSERT_NE(byOrdinal, nullptr);
        // Looks the same function up by name and compares addresses. This catches a row whose
        // ordinal resolves but leads to a different member's function, which a check for null
        // alone would let pass.
        EXPECT_EQ(byOrdinal, GetProcAddress(module, b.function));
    }
    // The table holds these and no others, in ordinal order.
    size_t count = 0;
    // Reads the table itself, since GetProcAddress can answer for an ordinal but cannot list what
    // else is there. The number of entries comes back through count.
    const Win32ExportEntry* table = ExchangeOrdinals(&count);
    // With equal sizes, and the table's ordinals distinct and all listed, the two sets must be
    // identical. If the sizes differ, the membership check below names any table entry that kBound
    // lacks.
    EXPECT_EQ(count, std::size(kBound));
    for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(listed.count(table[i].ordinal)) << table[i].ordinal;
        // The first entry has no predecessor, so the comparison starts at index 1.
        if (i > 0) {
            // Strictly less, not less or equal, so this check excludes duplicates in the table as
            // well as disorder. For example, 1, 2, 3 passes while 1, 2, 2 fails at the last step.
            EXPECT_LT(table[i - 1].ordinal, table[i].ordinal);
        }
    }
    // Ordinals the host knows for members this module does not export.
    for (int absent : {47, 46,  123, 15,  115, 179, 156, 157, 142, 135, 148, 184,
                       27, 119, 145, 181, 22,  117, 178, 172, 5,   81,  391, 700})
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(absent)), nullptr) << absent;
}

// Calls item list, sink and conversion functions by ordinal and checks the effect on real C++
// objects. This goes further than comparing addresses: it shows that the arguments arrive in the
// right order and that results come back through the pointers.
TEST_F(ExportTable, CallsThroughTheTableReachTheItemsAndTheirTexts) {
    CItemList list;
    // Builds an item with tag 30 and the integer 7; the assignment check near the end of the test
    // relies on both numbers.
    const TaggedItem first = TaggedItem::Int(30, 7);
    // The third argument is the length of the text, 3 for "Ada".
    const TaggedItem second = TaggedItem::Text(31, "Ada", 3, 0);
    EXPECT_EQ(At<int (*)(CItemList*, const TaggedItem*)>(547)(&list, &first), 1);
    EXPECT_EQ(At<int (*)(CItemList*, const TaggedItem*)>(547)(&list, &second), 1);
    TaggedItem found{};
    // Searches by tag, not by position: 31 is the tag of the second item. The match comes back
    // through found, which the conversion below then reads.
    EXPECT_TRUE(At<BOOL (*)(const CItemList*, int, TaggedItem*)>(339)(&list, 31, &found));
    CString text;
    At<void (*)(const TaggedItem*, CString*)>(342)(&found, &text);
    EXPECT_STREQ(text, "Ada");
    // No item carries tag 32, so the search must answer FALSE. The earlier text check has to come
    // before this call, because it reads what the successful search left in found.
    EXPECT_FALSE(At<BOOL (*)(const CItemList*, int, TaggedItem*)>(339)(&list, 32, &found));
    At<void (*)(CItemList*)>(279)(&list);
    // Read directly from the C++ object, which confirms that the exported Clear worked on this
    // very list and not on some copy.
    EXPECT_EQ(list.GetCount(), 0);

    // Raw storage in which ordinal 52 constructs the sink. alignas is needed because an array of
    // unsigned char has no alignment guarantee of its own that would suit an object of this type.
    alignas(CNullItemSink) unsigned char room[sizeof(CNullItemSink)];
    auto* sink = At<CNullItemSink* (*)(void*)>(52)(room);
    // The three arguments are arbitrary; a sink that accepts everything answers 1 whatever it is
    // given.
    EXPECT_EQ(At<int (*)(CNullItemSink*, int, int, int)>(470)(sink, 1, 2, 3), 1);
    EXPECT_EQ(sink->OnItem(first), 1);  // a working sink
    TaggedItem assigned{};
    // The assignment returns the address of its destination, as a C++ assignment operator does, so
    // the host can go on using the result as the object assigned to.
    EXPECT_EQ(At<TaggedItem* (*)(TaggedItem*, const TaggedItem*)>(128)(&assigned, &first), &assigned);
    EXPECT_EQ(assigned.tag, 30);
    EXPECT_EQ(assigned.value, 7);

    CString counted;
    // Copies by count and not up to the terminator: of the six characters in "abcdef" the first
    // three are taken, and the string must end there to compare equal to "abc".
    At<void (*)(CString*, const char*, int)>(668)(&counted, "abcdef", 3);
    EXPECT_STREQ(counted, "abc");
    // Two separate variables, one for each route, so that neither call can hide a missing write by
    // the other.
    LONG stamp = 0;
    LONG expected = 0;
    // The C++ function takes its result by reference and the exported one by pointer. Comparing
    // the two answers checks the passing of the arguments without fixing which stamp this date
    // pair should produce.
    ASSERT_EQ(DatePairToStamp(730000, 3600, expected), At<BOOL (*)(int, int, LONG*)>(446)(730000, 3600, &stamp));
    EXPECT_EQ(stamp, expected);
}

// Takes an importer and an exporter through construction, refused operations and destruction with
// no database and no filter. The two show the two ways an object can be stored: the importer in a
// stack buffer, the exporter on the heap.
TEST_F(ExportTable, AnImporterAndAnExporterLiveThroughTheTable) {
    alignas(CFilterImport) unsigned char room[sizeof(CFilterImport)];
    // Both pointers, the database and the receive callback, are null. The calls that follow stay
    // within what the object can answer without them.
    auto* import = At<CFilterImport* (*)(void*, CDalDatabase*, CReceiveCallback*)>(26)(room, nullptr, nullptr);
    // The constructor function returns the address it was given. This is fatal because the rest of
    // the test works through the returned pointer.
    ASSERT_EQ(static_cast<void*>(import), static_cast<void*>(room));
    EXPECT_EQ(At<int (*)(const CFilterImport*)>(425)(import), -1);  // no preview yet
    // The argument is 5 but the answer must be exactly TRUE, which is 1, so a nonzero value is
    // reduced to a plain flag before it is returned.
    EXPECT_EQ(At<BOOL (*)(CFilterImport*, BOOL)>(640)(import, 5), TRUE);
    EXPECT_TRUE(import->GetMergeMode());
    // Shows that the call answers the new mode and not the previous one. The mode was TRUE just
    // before, so an answer giving the old value would be TRUE here.
    EXPECT_EQ(At<BOOL (*)(CFilterImport*, BOOL)>(640)(import, FALSE), FALSE);
    // Without a filter: nothing opens, nothing imports, nothing to close.
    EXPECT_FALSE(At<BOOL (*)(CFilterImport*, const char*)>(513)(import, "/nowhere/people.dlm"));
    // Deliberately empty. The import is expected to fail for want of an open filter, so no field
    // has to be named.
    const CVaultFieldList fields;
    EXPECT_EQ(At<int (*)(CFilterImport*, int, const CVaultFieldList*)>(448)(import, KIND_CONTACT, &fields),
              IMPORT_FAILED);
    // Closing an importer that never opened anything is allowed and answers 0, so a caller can
    // close after a failed open.
    EXPECT_EQ(At<int (*)(CFilterImport*)>(294)(import), 0);
    // Plain destruction: it ends the object but leaves the memory alone. The deleting form,
    // ordinal 220, would be wrong here because room is on the stack.
    At<void (*)(CFilterImport*)>(92)(import);

    // The memory comes from the global operator new because the deleting destruction below gives
    // it back. A stack buffer as used for the importer could not be released that way.
    auto* exporter = At<CFilterExport* (*)(void*, CDalDatabase*)>(21)(::operator new(sizeof(CFilterExport)), nullptr);
    EXPECT_FALSE(exporter->HasFilter());
    EXPECT_FALSE(At<BOOL (*)(CFilterExport*, const char*)>(308)(exporter, "/nowhere/out.txt"));
    At<void (*)(CFilterExport*)>(217)(exporter);  // frees it too
}

// Covers three helpers that work without a database: the link's memory buffer, the resolver
// between numbers and ids, and the collector of field definitions.
TEST_F(ExportTable, ALinkAndAResolverWorkThroughTheTable) {
    alignas(CExchangeLink) unsigned char room[sizeof(CExchangeLink)];
    // Ordinal 205 takes no database argument, unlike ordinal 12. The calls that follow need
    // neither a database nor a file.
    auto* link = At<CExchangeLink* (*)(void*)>(205)(room);
    // Memory mode: the bytes written are kept and read back.
    EXPECT_EQ(At<int (*)(CExchangeLink*, const void*, int)>(521)(link, "abcd", 4), 1);
    EXPECT_EQ(At<int (*)(const CExchangeLink*)>(398)(link), 4);
    // Filled with zeros so that the four bytes copied in are followed by a terminator. The link
    // stores plain bytes, and the text comparison below would otherwise run past them.
    char back[8] = {};
    // The buffer offers 8 bytes but 4 are held, so the answer is the number of bytes copied and
    // not the room available.
    EXPECT_EQ(At<int (*)(const CExchangeLink*, void*, int)>(355)(link, back, 8), 4);
    EXPECT_STREQ(back, "abcd");
    At<void (*)(CExchangeLink*)>(277)(link);
    // After the reset the size falls from 4 to 0, so the stored bytes are dropped while the link
    // itself remains usable until it is destructed.
    EXPECT_EQ(At<int (*)(const CExchangeLink*)>(398)(link), 0);
    At<void (*)(CExchangeLink*)>(86)(link);
    int two = 2;
    // Passes one real address and one null. The answer is 1 regardless, and the check that two is
    // still 2 shows that the first argument was not written through.
    EXPECT_EQ(At<int (*)(void*, void*)>(440)(&two, nullptr), 1);
    EXPECT_EQ(two, 2);

    // Heap storage again, since the resolver is ended by ordinal 225, the deleting destruction.
    CNumberIdResolver* resolver =
        At<CNumberIdResolver* (*)(void*, CDalDatabase*)>(37)(::operator new(sizeof(CNumberIdResolver)), nullptr);
    CVaultId id;
    // Fills id through a pointer, where the table uses C types in place of C++ references. The id
    // made for number 77 is the input for both lookups that follow.
    At<void (*)(CNumberIdResolver*, uint32_t, CVaultId*)>(406)(resolver, 77, &id);
    uint32_t number = 0;
    At<void (*)(const CNumberIdResolver*, const CVaultId*, uint32_t*)>(476)(resolver, &id, &number);
    uint32_t direct = 0;
    // Asks the same question by a direct call. The comparison below shows that the exported
    // function hands the id and the result over correctly.
    resolver->NumberOfId(id, direct);
    EXPECT_EQ(number, direct);
    At<void (*)(CNumberIdResolver*)>(225)(resolver);

    // The collector keeps a table's field definition and answers for it.
    CDefinitionsCollector collector;
    // A definition arrives as a group: the group is opened with its kind, its items follow, and
    // the end of the group completes it. Items sent without this opening would have no group to
    // belong to.
    EXPECT_EQ(At<int (*)(CDefinitionsCollector*, int)>(499)(&collector, GRP_FIELD_DEF), 1);
    // The three items describe one field: the contact table, field id 40 and the name "Company",
    // whose length is 7. They are sent in this order below.
    const TaggedItem table = TaggedItem::Int(TAG_TABLE, XTABLE_CONTACT);
    const TaggedItem field = TaggedItem::Int(TAG_FIELD_ID, 40);
    const TaggedItem name = TaggedItem::Text(TAG_FIELD_NAME, "Company", 7, 0);
    // Iterates over pointers, since the exported OnItem takes the address of an item. The list
    // holds addresses of the named items above, so no item is copied.
    for (const TaggedItem* item : {&table, &field, &name})
        EXPECT_EQ(At<int (*)(CDefinitionsCollector*, const TaggedItem*)>(544)(&collector, item), 1);
    EXPECT_EQ(At<int (*)(CDefinitionsCollector*)>(322)(&collector), 1);
    CString fieldName;
    CString nameDirect;
    // Compares the return value of the exported call with that of a direct call on the same
    // collector. Each writes its own string, and the two texts are compared afterwards.
    EXPECT_EQ(At<int (*)(const CDefinitionsCollector*, int, int32_t, CString*)>(403)(&collector, KIND_CONTACT, 40,
                                                                                     &fieldName),
              collector.GetFieldName(KIND_CONTACT, 40, nameDirect));
    EXPECT_STREQ(fieldName, nameDirect);
    // Pins the name to a fixed value. The comparison before this one would also pass if both
    // routes returned the same wrong text.
    EXPECT_STREQ(fieldName, "Company");
    // Empties the collector so that the lookup below can show the definition is gone: field 40,
    // which was found a moment ago, must now give a null pointer.
    At<void (*)(CDefinitionsCollector*)>(275)(&collector);
    EXPECT_EQ(
        At<const CFieldDefRecord* (*)(const CDefinitionsCollector*, int, int32_t)>(365)(&collector, KIND_CONTACT, 40),
        nullptr);
}

// Exercises the filter selector and the filter source where no source is open. What the selector
// finds can depend on the machine, so its answers are compared with direct calls instead of fixed
// numbers.
TEST_F(ExportTable, SelectorsAndSourcesThroughTheTable) {
    alignas(CImportFilterSelector) unsigned char room[sizeof(CImportFilterSelector)];
    auto* selector = At<CImportFilterSelector* (*)(void*)>(49)(room);
    // A direct call on the object built by ordinal 49. It confirms that the construction produced
    // a selector for import filters.
    EXPECT_TRUE(selector->AcceptsKind(FILTER_KIND_IMPORT));
    EXPECT_EQ(At<int (*)(const CFilterSelector*)>(417)(selector), selector->CountFilters());
    alignas(CImportFilterSelector) unsigned char copyRoom[sizeof(CImportFilterSelector)];
    // Copy construction takes the destination storage first and the object to copy second. The
    // copy needs a buffer of its own, because constructing it over the original would destroy what
    // is being read.
    auto* copy = At<CImportFilterSelector* (*)(void*, const CImportFilterSelector*)>(48)(copyRoom, selector);
    EXPECT_EQ(copy->CountFilters(), selector->CountFilters());
    // 999 stands for an arbitrary id. The expected answer is whatever the direct call gives, so
    // the check holds for any set of installed filters.
    EXPECT_EQ(At<int (*)(const CFilterSelector*, int)>(340)(selector, 999), selector->FindFilter(999));

    auto* source = At<CFilterSource* (*)(void*)>(16)(::operator new(sizeof(CFilterSource)));
    EXPECT_FALSE(source->IsOpen());
    EXPECT_EQ(At<int (*)(CFilterSource*, const char*)>(301)(source, "/nowhere/new.zdb"), 0);  // nothing open
    // Starts with a recognisable text so that a missing write shows up. If the exported call left
    // the string alone, it would still read "unchanged" and differ from direct, which starts
    // empty.
    CString user = "unchanged";
    At<void (*)(const CFilterSource*, CString*)>(356)(source, &user);
    CString direct;
    source->GetConvertedUserId(direct);
    EXPECT_STREQ(user, direct);  // none converted yet
    // The deleting destruction matches the operator new that supplied the memory for ordinal 16,
    // and source must not be used after it.
    At<void (*)(CFilterSource*)>(215)(source);
}

// Follows a small array of field pairs through adding, swapping, copying, clearing and assigning.
// The sizes and the one pair read back show at each stage which operations change the array.
TEST_F(ExportTable, FieldPairsThroughTheTable) {
    alignas(CFieldPairArray) unsigned char room[sizeof(CFieldPairArray)];
    auto* pairs = At<CFieldPairArray* (*)(void*)>(42)(room);
    // The first number is the source field and the second the target, which the read after the
    // swap makes visible.
    At<void (*)(CFieldPairArray*, int32_t, int32_t)>(243)(pairs, 25, 40);
    At<void (*)(CFieldPairArray*, int32_t, int32_t)>(244)(pairs, 26, 41);
    // AddIfAbsent looks at the targets already present. Field 40 is the target of the first pair,
    // so this call adds nothing, while 27 in the next call is new and brings the size to three.
    At<void (*)(CFieldPairArray*, int32_t)>(252)(pairs, 40);  // already a target
    At<void (*)(CFieldPairArray*, int32_t)>(252)(pairs, 27);
    // Four calls have been made but three pairs exist, since one was turned away. This is fatal
    // because the read at index 1 below depends on the pairs being there.
    ASSERT_EQ(pairs->GetSize(), 3);
    // Exchanges source and target within each pair and keeps the order of the pairs. The pair at
    // index 1 was added as 26 to 41 and must therefore read 41 to 26 afterwards.
    At<void (*)(CFieldPairArray*)>(454)(pairs);
    int32_t source = 0;
    int32_t target = 0;
    At<void (*)(const CFieldPairArray*, int, int32_t*, int32_t*)>(346)(pairs, 1, &source, &target);
    EXPECT_EQ(source, 41);
    EXPECT_EQ(target, 26);
    alignas(CFieldPairArray) unsigned char copyRoom[sizeof(CFieldPairArray)];
    auto* copy = At<CFieldPairArray* (*)(void*, const CFieldPairArray*)>(41)(copyRoom, pairs);
    EXPECT_EQ(copy->GetSize(), 3);
    // Clearing the original after the copy was made tests that the copy has pairs of its own. If
    // both shared one store, the assignment below would find nothing to bring back.
    At<void (*)(CFieldPairArray*)>(278)(pairs);
    EXPECT_EQ(pairs->GetSize(), 0);
    // Assigns from the copy into the emptied array, so the size must return from 0 to 3. The
    // answer is the destination pointer, as with the other assignment functions.
    EXPECT_EQ(At<CFieldPairArray* (*)(CFieldPairArray*, const CFieldPairArray*)>(122)(pairs, copy), pairs);
    EXPECT_EQ(pairs->GetSize(), 3);
    // Both arrays lie in stack buffers, so they are ended with the plain destruction. The
    // automatic end of the buffers would not run any destructor.
    At<void (*)(CFieldPairArray*)>(99)(copy);
    At<void (*)(CFieldPairArray*)>(99)(pairs);
}

// Sets options and per-kind rules on a session that has no database, then checks that a copy and
// its original see the same rules.
TEST_F(ExportTable, ASessionsSettingsThroughTheTable) {
    alignas(CExchangeSession) unsigned char room[sizeof(CExchangeSession)];
    auto* session = At<CExchangeSession* (*)(void*, CDalDatabase*)>(60)(room, nullptr);
    // The setter's answer is compared with the value passed in, and the next line does the same
    // for another setter with 0. Nonzero and zero are thus both seen to come back.
    EXPECT_EQ(At<int (*)(CExchangeSession*, int)>(669)(session, 1), 1);
    EXPECT_EQ(At<int (*)(CExchangeSession*, int)>(617)(session, 0), 0);
    // Ordinal 648 is the non-virtual entry and 649 the virtual one; each is held against a direct
    // call with the same arguments. Running the setter twice with equal values leaves the rules as
    // they were, so the order in which the two arguments are evaluated does not matter.
    EXPECT_EQ(At<int (*)(CExchangeSession*, int, int, int)>(648)(session, KIND_CONTACT, 1, 2),
              session->SetRules(KIND_CONTACT, 1, 2));
    // Seeded with -1, a value that is neither of the rules set above, so a slot that is not
    // written cannot pass as correct.
    int32_t rules[2] = {-1, -1};
    // The answer follows the second rule and is not a count of the values written. The rules 1 and
    // 2 give 2 here, and the rules 2 and 1 set for groups further down give 1, although two values
    // are filled in both times.
    EXPECT_EQ(At<int (*)(const CExchangeSession*, int, int32_t*)>(422)(session, KIND_CONTACT, rules), 2);
    EXPECT_EQ(rules[0], 1);
    EXPECT_EQ(rules[1], 2);
    // A copy shares the core: the rules set through the copy are the original's.
    alignas(CExchangeSession) unsigned char copyRoom[sizeof(CExchangeSession)];
    auto* copy = At<CExchangeSession* (*)(void*, const CExchangeSession*)>(62)(copyRoom, session);
    // The rules are set on the copy and later read from the original. The values are the reverse
    // of those for contacts, so a mix-up of the two kinds would show.
    EXPECT_EQ(At<int (*)(CExchangeSession*, int, int, int)>(649)(copy, KIND_GROUP, 2, 1),
              copy->SetRules(KIND_GROUP, 2, 1));
    int32_t groupRules[2] = {};
    EXPECT_EQ(session->GetRules(KIND_GROUP, groupRules), 1);
    EXPECT_EQ(groupRules[0], 2);
    // Nothing has been received by this session, so the count for contacts is still 0.
    EXPECT_EQ(At<int (*)(const CExchangeSession*, int)>(419)(session, KIND_CONTACT), 0);
    // The copy is ended before the original, the reverse of the order in which they were built.
    // Neither is used again in between, which matters because the two share a core.
    At<void (*)(CExchangeSession*)>(105)(copy);
    At<void (*)(CExchangeSession*)>(105)(session);
}

// A phone number with its extension in field 50; its own id in field 1.
class PhoneSource : public CRecordSource {
public:
    // Answers 0 when the value was found and -1 when it was not. That is the opposite sense of
    // GetId below, which answers 1 for success, so the two results must not be tested in the same
    // way.
    int GetValue(int32_t id, CVaultValue& out) override {
        // Any other field counts as absent. The test uses field 51 to reach this branch.
        if (id != 50) return -1;
        // The bar separates the number from the extension. The test relies on it to show that one
        // text form drops what follows the bar and another keeps it.
        out.SetString("555-1234|12");
        return 0;
    }
    // The test does not read integers from this source, so the answer is a fixed 0 and the output
    // is left untouched.
    int GetInt(int32_t, long&) override { return 0; }
    int GetId(int32_t id, CVaultId& out) override {
        if (id != FLD_UNIQUE_ID) return 0;
        // The number is arbitrary. It has to be recognisable as the record's own id when it is
        // read by several routes and compared.
        out.SetNumber(4711);
        return 1;
    }
    int CopyField(int32_t, CDalRecord&, int32_t) override { return 0; }
};

// Reads fields and ids from a C++ source through the exported base functions, which call back into
// the overrides of PhoneSource. It then uses the id found there as the stored value in an id
// translation map.
TEST_F(ExportTable, RecordSourcesAndIdHoldersThroughTheTable) {
    PhoneSource source;
    using FieldText = int (*)(CRecordSource*, int32_t, CString*, uint32_t);
    CString text;
    // Asked for as a phone number, the text ends at the bar, so "555-1234|12" becomes "555-1234".
    // The source's own answer of 0 for success is turned into 1 for the caller.
    EXPECT_EQ(At<FieldText>(369)(&source, 50, &text, VAL_PHONE), 1);
    EXPECT_STREQ(text, "555-1234");
    // The same field asked for as plain characters keeps its extension. The same text variable is
    // reused, so this also shows that a longer result replaces the shorter one before it.
    EXPECT_EQ(At<FieldText>(369)(&source, 50, &text, VAL_CHARACTER), 1);
    EXPECT_STREQ(text, "555-1234|12");
    // Field 51 makes GetValue answer -1, which the exported function reports as 0.
    EXPECT_EQ(At<FieldText>(369)(&source, 51, &text, VAL_PHONE), 0);
    CVaultValue value;
    // With 0 as the wanted type the value comes back unconverted, bar and extension included.
    EXPECT_EQ(At<int (*)(CRecordSource*, int32_t, CVaultValue*, uint32_t)>(368)(&source, 50, &value, 0), 1);
    EXPECT_EQ(value.GetTextRef(), "555-1234|12");
    EXPECT_EQ(At<int (*)(CRecordSource*, int32_t, CVaultValue*, uint32_t)>(368)(&source, 51, &value, 0), 0);

    CVaultId own;
    // No field number is passed. The source gives an id for FLD_UNIQUE_ID alone, and the
    // comparison with an explicit read of that field confirms that this is the id returned.
    EXPECT_EQ(At<int (*)(CRecordSource*, CVaultId*)>(438)(&source, &own), 1);
    CVaultId read;
    EXPECT_EQ(At<int (*)(CRecordSource*, int32_t, CVaultId*)>(439)(&source, FLD_UNIQUE_ID, &read), 1);
    EXPECT_TRUE(read == own);
    // GetId answers 0 for field 2, and the failure is passed on. The comparison of read with own
    // is made before this call and so does not depend on what a failed read leaves behind.
    EXPECT_EQ(At<int (*)(CRecordSource*, int32_t, CVaultId*)>(439)(&source, 2, &read), 0);
    // Storage for a result that C++ would return by value. Through the table the caller supplies
    // the room, and the conversion constructs the id in it.
    alignas(CVaultId) unsigned char idRoom[sizeof(CVaultId)];
    CVaultId* byValue = At<CVaultId* (*)(CRecordSource*, void*)>(134)(&source, idRoom);
    EXPECT_TRUE(*byValue == own);
    // The id was constructed in a raw buffer, so its destructor has to be called by hand; leaving
    // the scope ends the buffer but not the object in it.
    byValue->~CVaultId();
    // Source and destination are the same object, which the assignment must tolerate. The check is
    // on the returned address.
    EXPECT_EQ(At<CRecordSource* (*)(CRecordSource*, const CRecordSource*)>(130)(&source, &source), &source);

    alignas(CIdTranslationMap) unsigned char room[sizeof(CIdTranslationMap)];
    auto* holder = At<CIdTranslationMap* (*)(void*)>(11)(room);
    CVaultId incoming;
    incoming.SetNumber(1);
    // Stores own as the translation of incoming. The first id is the key and the second the
    // result, as the lookup below confirms.
    At<void (*)(CIdTranslationMap*, const CVaultId*, const CVaultId*)>(613)(holder, &incoming, &own);
    CVaultId local;
    // Fatal because local holds no translated id unless the lookup succeeds, and the comparison
    // after it would then say nothing.
    ASSERT_TRUE(holder->Lookup(incoming, local));
    EXPECT_TRUE(local == own);
    At<void (*)(CIdTranslationMap*)>(85)(holder);
    auto* onHeap = At<CIdTranslationMap* (*)(void*)>(11)(::operator new(sizeof(CIdTranslationMap)));
    // Gives the map on the heap an entry before it is destroyed, so that the deleting destruction
    // has contents to release and not just an empty object.
    At<void (*)(CIdTranslationMap*, const CVaultId*, const CVaultId*)>(613)(onHeap, &incoming, &own);
    At<void (*)(CIdTranslationMap*)>(213)(onHeap);  // frees the map and itself
}

// Checks the switches of the sender, the packet reader and the merge-file reader. Where a setting
// is written by ordinal it is mostly read back by a direct call, so an error in the exported
// setter cannot be hidden by a matching one in an exported getter.
TEST_F(ExportTable, SyncSettingsThroughTheTable) {
    CSyncSender sender(nullptr);
    At<void (*)(CSyncSender*, int)>(623)(&sender, SYNCMODE_CHANGES);
    EXPECT_EQ(sender.GetMode(), SYNCMODE_CHANGES);
    // Switched on and then off again, with a read after each. Whatever the initial setting is, one
    // of the two reads would fail if the setter had no effect.
    At<void (*)(CSyncSender*, int)>(656)(&sender, 1);
    EXPECT_EQ(At<int (*)(const CSyncSender*)>(424)(&sender), 1);
    At<void (*)(CSyncSender*, int)>(656)(&sender, 0);
    EXPECT_EQ(At<int (*)(const CSyncSender*)>(424)(&sender), 0);
    // One call sets two things: the flag that a since stamp applies and the stamp itself. Both are
    // read back below.
    At<void (*)(CSyncSender*, uint32_t)>(686)(&sender, 12345);
    EXPECT_EQ(sender.GetSince(), 1);
    EXPECT_EQ(sender.GetSinceStamp(), 12345u);
    // Turns the flag off; the stamp itself is not looked at afterwards. A caller therefore has to
    // consult the flag before using the stamp.
    At<void (*)(CSyncSender*)>(685)(&sender);
    EXPECT_EQ(sender.GetSince(), 0);
    // Establishes the starting direction, 0, so that the change to 1 below can be credited to
    // ordinal 661. That function takes no value and can only switch towards receiving.
    EXPECT_EQ(sender.GetDirection(), 0);
    At<void (*)(CSyncSender*)>(661)(&sender);
    EXPECT_EQ(sender.GetDirection(), 1);
    // The base's bodies, even under a sender that replaces them.
    struct Refusing : CSyncSender {
        using CSyncSender::CSyncSender;
        // Answers 0 where the base answers 1, so the result alone tells which of the two bodies
        // ran.
        int BeginPacket(CDalUser*, const CSyncPacketHeader&) override { return 0; }
        int EndPacket() override { return 0; }
    } refusing(nullptr);
    const CSyncPacketHeader header{};
    // An ordinary virtual call on this object would reach Refusing and answer 0. The expected 1
    // proves that the export names the base's body explicitly, which is what a derived class needs
    // when it wants to call its base.
    EXPECT_EQ(At<int (*)(CSyncSender*, CDalUser*, const CSyncPacketHeader*)>(257)(&refusing, nullptr, &header), 1);
    EXPECT_EQ(At<int (*)(CSyncSender*)>(328)(&refusing), 1);

    CSyncPacketReader reader(nullptr);
    // Taken before the change so that the check after it can show the code is not already
    // SYNCRES_NEW_SENDER. Without this, the later comparison could pass with a function that does
    // nothing.
    const int before = At<int (*)(const CSyncPacketReader*)>(431)(&reader);
    EXPECT_NE(before, SYNCRES_NEW_SENDER);
    At<void (*)(CSyncPacketReader*)>(457)(&reader);
    EXPECT_EQ(At<int (*)(const CSyncPacketReader*)>(431)(&reader), SYNCRES_NEW_SENDER);
    // Ordinal 265 shares its function with 261. The expected answer is taken from the reader
    // itself, since it depends on the result code set above.
    EXPECT_EQ(At<int (*)(const CSyncPacketReader*)>(265)(&reader), reader.NeedsDecision());
    At<void (*)(CSyncPacketReader*, int)>(644)(&reader, 0);
    At<void (*)(CSyncPacketReader*, int)>(610)(&reader, 0);
    EXPECT_EQ(reader.GetReceiveHistories(), 0);
    EXPECT_EQ(reader.GetReceiveActivities(), 0);
    // Switches activities back on after both switches were seen at 0, so the 1 read below must
    // come from this call.
    At<void (*)(CSyncPacketReader*, int)>(610)(&reader, 1);
    EXPECT_EQ(reader.GetReceiveActivities(), 1);

    CMergeFileReader merge(nullptr);
    EXPECT_FALSE(merge.IsReassigning());
    // Takes no value: this entry can turn reassigning on but not off. The check before it shows
    // that a new reader starts with it off.
    At<void (*)(CMergeFileReader*)>(319)(&merge);
    EXPECT_TRUE(merge.IsReassigning());
    CFieldPairArray pairs;
    // The function takes the base type CExchangeFileReader, and the address of the merge-file
    // reader converts to it implicitly. The return values of the two routes are compared; the
    // contents of pairs, which both calls receive, are not examined.
    EXPECT_EQ(At<int (*)(const CExchangeFileReader*, int, CFieldPairArray*)>(485)(&merge, KIND_CONTACT, &pairs),
              merge.BuildFieldMap(KIND_CONTACT, pairs));
}

// Reads item arrays and collected definitions through the table after filling them by direct C++
// calls. This is the reverse of the earlier tests, which filled by ordinal and read directly.
TEST_F(ExportTable, ItemArraysAndReceivedDefinitionsThroughTheTable) {
    auto* items = At<CItemList* (*)(void*)>(53)(::operator new(sizeof(CItemList)));
    const TaggedItem first = TaggedItem::Int(30, 7);
    const TaggedItem second = TaggedItem::Text(31, "Ada", 3, 0);
    items->Append(first);
    items->Append(second);
    EXPECT_EQ(At<int (*)(const CItemList*)>(430)(items), 2);
    // Positions count from zero, so index 1 is the second item and its tag is 31.
    EXPECT_EQ(At<int (*)(const CItemList*, int)>(373)(items, 1), 31);
    TaggedItem* at = At<TaggedItem* (*)(CItemList*, int)>(367)(items, 1);
    // Compares addresses, not contents: the function must return the item inside the array, so
    // that a caller can work on it in place instead of on a copy.
    EXPECT_EQ(at, items->GetAt(1));
    // A second entry for the same function as 367, tried here with index 0, whose item carries the
    // value 7.
    EXPECT_EQ(At<TaggedItem* (*)(CItemList*, int)>(131)(items, 0)->value, 7);
    EXPECT_EQ(items->BeginGroup(1), 1);  // a group empties the array
    EXPECT_EQ(At<int (*)(const CItemList*)>(415)(items), 0);
    At<void (*)(CItemList*)>(231)(items);  // frees it too

    auto* collector = At<CDefinitionsCollector* (*)(void*)>(2)(::operator new(sizeof(CDefinitionsCollector)));
    // A collector that has received nothing reports itself as not complete.
    EXPECT_EQ(At<int (*)(const CDefinitionsCollector*)>(456)(collector), 0);
    EXPECT_EQ(collector->BeginGroup(GRP_FIELD_DEF), 1);
    // The group carries a table and a field id but no name, and the field is still recorded when
    // the group ends. The temporaries in the braced list live until the loop is finished, so the
    // references stay valid.
    for (const TaggedItem& item : {TaggedItem::Int(TAG_TABLE, XTABLE_CONTACT), TaggedItem::Int(TAG_FIELD_ID, 40)})
        EXPECT_EQ(collector->OnItem(item), 1);
    EXPECT_EQ(collector->EndGroup(), 1);
    // The result points to a vector of records and is used only while the collector exists. It
    // must not be kept beyond the deleting destruction at the end of this test.
    const auto* fields =
        At<const std::vector<CFieldDefRecord>* (*)(const CDefinitionsCollector*, int)>(377)(collector, KIND_CONTACT);
    // Fatal because the next line reads element 0, which would be out of range in an empty vector.
    ASSERT_EQ(fields->size(), 1u);
    EXPECT_EQ((*fields)[0].id, 40);
    // The same address is expected from both routes, so the caller gets the collector's own item
    // array and what it appends there reaches the collector.
    EXPECT_EQ(At<CItemList* (*)(CDefinitionsCollector*)>(390)(collector), &collector->GetSenderSink());
    EXPECT_EQ(At<int (*)(const CDefinitionsCollector*)>(445)(collector), collector->IsMarked());
    At<void (*)(CDefinitionsCollector*)>(207)(collector);  // frees it too
}

// Follows the identity of a sync state through reset, copy, partner check, failed load and
// assignment, and then checks how a mode is packed into set-up flags.
TEST_F(ExportTable, SyncStatesAndDefinitionsModesThroughTheTable) {
    alignas(CExchangeSyncState) unsigned char room[sizeof(CExchangeSyncState)];
    auto* state = At<CExchangeSyncState* (*)(void*)>(70)(room);
    using Ask = BOOL (*)(const CExchangeSyncState*);
    using Pair = BOOL (*)(const CExchangeSyncState*, const CExchangeSyncState*);
    EXPECT_FALSE(At<Ask>(460)(state));  // cleared: no id yet
    // A state without an id is not the same as anything, not even itself. Comparing two empty ids
    // as equal would make unrelated states that were never set up look like a match.
    EXPECT_FALSE(At<Pair>(459)(state, state));
    // Despite its name, this does not leave the state empty: it gives it an id, as the check on
    // the next line shows.
    At<void (*)(CExchangeSyncState*)>(643)(state);
    EXPECT_TRUE(At<Ask>(460)(state));
    alignas(CExchangeSyncState) unsigned char copyRoom[sizeof(CExchangeSyncState)];
    auto* copy = At<CExchangeSyncState* (*)(void*, const CExchangeSyncState*)>(69)(copyRoom, state);
    // The copy takes over the id, so the two now count as the same state.
    EXPECT_TRUE(At<Pair>(459)(state, copy));
    CExchangeSyncState partner;
    partner.Reset();
    // Replaces the id that Reset gave the partner by the converted form of the first state's id.
    // That relation, and not equality, is what makes two states partners.
    partner.m_syncId = state->m_syncId.Converted();
    EXPECT_TRUE(At<Pair>(458)(state, &partner));
    // The copy has the very same id and is therefore not a partner, so the partner test and the
    // test for sameness exclude each other here.
    EXPECT_FALSE(At<Pair>(458)(state, copy));
    // Without a user: cleared, and nothing stored.
    EXPECT_FALSE(At<BOOL (*)(CExchangeSyncState*, CDalUser*)>(473)(copy, nullptr));
    EXPECT_FALSE(At<Ask>(460)(copy));
    EXPECT_FALSE(At<BOOL (*)(const CExchangeSyncState*, CDalUser*)>(578)(state, nullptr));
    EXPECT_EQ(At<CExchangeSyncState* (*)(CExchangeSyncState*, const CExchangeSyncState*)>(129)(copy, state), copy);
    // The failed load had cleared the copy, so finding the same id again shows that the assignment
    // carried it over.
    EXPECT_TRUE(At<Pair>(459)(copy, state));
    At<void (*)(CExchangeSyncState*)>(109)(copy);
    At<void (*)(CExchangeSyncState*)>(109)(state);

    // Runs through the four modes that two bits can tell apart, beginning with the same other
    // flags each time.
    for (int mode : {0, 1, 2, 3}) {
        int32_t flags = 0x41;
        At<void (*)(int32_t*, int)>(666)(&flags, mode);
        // The mask 0x18 covers bits 3 and 4, where the mode is kept. With those two removed, the
        // rest must still be 0x41, bits 0 and 6, so setting a mode does not disturb its
        // neighbours.
        EXPECT_EQ(flags & ~0x18, 0x41);
        // Reads the mode back from the packed flags. The flags are passed by value here, whereas
        // the setter needs their address.
        EXPECT_EQ(At<int (*)(int32_t)>(427)(flags), mode);
    }
    // Starts with both mode bits set, so that clearing them is visible.
    int32_t flags = 0x18;
    // 7 is outside the range 0 to 3. The flags go from 0x18 to 0, so an unknown mode clears the
    // two bits and does not spill into higher ones or leave the earlier mode standing.
    At<void (*)(int32_t*, int)>(666)(&flags, 7);
    EXPECT_EQ(flags, 0);
    int object = 0;
    // The address passed in comes back unchanged, and the object behind it plays no part.
    EXPECT_EQ(At<void* (*)(void*)>(393)(&object), &object);
}

// Drives the base enumerator, which has no pairs to deliver, and checks which parts of its state a
// copy and an assignment carry along.
TEST_F(ExportTable, APairEnumeratorThroughTheTable) {
    auto* walk = At<CPairEnumerator* (*)(void*)>(24)(::operator new(sizeof(CPairEnumerator)));
    // Start stores the text and the number but does not begin the walk: IsStarted is still false
    // for this object further down, after the copy has moved on.
    EXPECT_EQ(At<int (*)(CPairEnumerator*, const char*, int)>(618)(walk, "Cities", 4), 1);
    EXPECT_STREQ(walk->GetText(), "Cities");
    EXPECT_EQ(walk->GetValue(), 4);
    alignas(CPairEnumerator) unsigned char room[sizeof(CPairEnumerator)];
    auto* copy = At<CPairEnumerator* (*)(void*, const CPairEnumerator*)>(23)(room, walk);
    EXPECT_STREQ(copy->GetText(), "Cities");
    // The base fetches nothing: the first Next starts the walk and answers FALSE.
    int calls = 0;
    // Counts its calls through the context pointer and captures nothing, because a lambda with
    // captures would not convert to the plain function pointer that Next takes.
    auto count = [](void* context, const char*, const char*) { ++*static_cast<int*>(context); };
    EXPECT_FALSE(At<BOOL (*)(CPairEnumerator*, void*, CPairEnumerator::Callback)>(574)(copy, &calls, count));
    // The walk counts as started although Next answered FALSE, so a started walk is no sign that a
    // pair was delivered.
    EXPECT_TRUE(copy->IsStarted());
    EXPECT_EQ(calls, 0);
    CString key = "k";
    CString value = "v";
    EXPECT_FALSE(At<BOOL (*)(CPairEnumerator*, CString*, CString*)>(400)(copy, &key, &value));
    EXPECT_EQ(At<int (*)(CPairEnumerator*, const char*, int)>(619)(copy, "x", 1), 1);
    // The copy has been started and the original has not, so each object keeps its own progress.
    EXPECT_FALSE(walk->IsStarted());
    EXPECT_EQ(At<CPairEnumerator* (*)(CPairEnumerator*, const CPairEnumerator*)>(118)(walk, copy), walk);
    // Assignment takes over the progress too: walk was not started a moment ago and is now,
    // without a call to Next on it.
    EXPECT_TRUE(walk->IsStarted());
    At<void (*)(CPairEnumerator*)>(90)(copy);
    At<void (*)(CPairEnumerator*)>(218)(walk);  // frees it too
}

// Asks a session with no data source for everything it can be asked in that condition. The
// expected outcome throughout is a plain refusal or an empty answer.
TEST_F(ExportTable, ADataSourceSessionWithoutASourceThroughTheTable) {
    auto* session = At<CSourceSession* (*)(void*)>(30)(::operator new(sizeof(CSourceSession)));
    // The kind decides which filters the session will work with: data sources are accepted, and
    // the import kind on the next line is refused.
    EXPECT_TRUE(At<BOOL (*)(const CSourceSession*, int)>(585)(session, FILTER_KIND_DATASOURCE));
    EXPECT_FALSE(At<BOOL (*)(const CSourceSession*, int)>(585)(session, FILTER_KIND_IMPORT));
    // No source selected: nothing ready, nothing to start on, nothing read.
    EXPECT_EQ(At<int (*)(const CSourceSession*)>(318)(session), session->IsSourceReady());
    EXPECT_EQ(At<int (*)(CSourceSession*, CDalDatabase*, int)>(516)(session, nullptr, 0), 0);
    // No source answers to 999, so the selection reports 0 and the session stays without a source
    // for the calls below.
    EXPECT_EQ(At<int (*)(CSourceSession*, int)>(674)(session, 999), 0);
    // Compared with a direct call, which may run before or after the exported one. Neither finds a
    // source, so the order makes no difference to the answer.
    EXPECT_EQ(At<int (*)(CSourceSession*)>(449)(session), session->ReadFromSource());
    CVaultFieldList ids;
    At<void (*)(const CSourceSession*, CVaultFieldList*)>(382)(session, &ids);
    EXPECT_EQ(ids.GetSize(), 0);
    CString name = "kept";
    // Ordinals 404 and 376 lead to one function, so both must give the same answer for field 40.
    // The return values are compared and the text in name is not.
    EXPECT_EQ(At<int (*)(const CSourceSession*, int32_t, CString*)>(404)(session, 40, &name),
              At<int (*)(const CSourceSession*, int32_t, CString*)>(376)(session, 40, &name));
    At<void (*)(CSourceSession*)>(221)(session);  // frees it too
}

}  // namespace
