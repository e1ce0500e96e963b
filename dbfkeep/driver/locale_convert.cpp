// The conversion that Open offers when a database's locale is not installed:
// every index is rebuilt in the new locale's order by a maintenance run that
// only reindexes, and the definition file then takes the new locale.
//
// The definition file is written last: a conversion interrupted before it
// leaves the old locale stored, so Open asks again, and never a stored locale
// whose order the indexes do not have.
#include "driver/maintenance.h"

int CDbfDatabase::ConvertLocale(const CBedrockPath& path, LCID locale) {
    return CDbfMaintenance(*this).ConvertLocale(path, locale);
}

int CDbfMaintenance::ConvertLocale(const CBedrockPath& path, LCID locale) {
    MaintenanceRequest request{};
    request.reindex = 1;
    const uint32_t saved = m_db.m_nState;
    m_db.m_nState = 0;
    m_nRunLocale = locale;
    // The run's answer is the conversion's: a failed reindex leaves indexes in
    // the old order, which Open must not take for converted.
    int status = Maintain(path, request);
    m_nRunLocale = 0;
    if (status != DAL_OK) {
        m_db.m_nState = saved;
        return status;
    }

    status = m_db.OpenBlobStore(path);
    if (status != DAL_OK) return status;
    const CBedrockPath definition = CDbfDatabase::SiblingOf(path, DBF_EXT_DEFINITION);
    m_db.ResetSchemas();
    m_db.m_keyedValues.Reset();
    status = m_db.DefinitionFile().Read(definition);
    if (status == DAL_OK) {
        m_db.m_header.m_nLocale = locale;
        status = m_db.DefinitionFile().Write(definition);
    }
    for (auto& schema : m_db.m_pSchemas) schema->Clear();
    m_db.m_keyedValues.Reset();
    m_db.m_blobStore.Close();
    return status;
}
