// The recordsets behind the editor's table grids: one field layout per table
// kind, created empty and opened optimistic without a source. Creating one
// marks the method changed (both dirty flags), whether or not the kind names
// a table.
#include "shell/UserControl1.h"
#include "shell/UserControl1Procedure.h"

namespace {

using Fields = std::vector<FieldInfo>;

Fields fieldsOfKind(int32_t kind) {
    switch (kind) {
    case TableKind_StaticExclusion:
        return {{"Start m/z", adDouble}, {"End m/z", adDouble}};
    case TableKind_TargetCE:
    case TableKind_AutoCE:
        return {{"M/Z", adDouble},
                {"Z=1", adDouble},
                {"Z=2", adDouble},
                {"Z=3", adDouble},
                {"Z>3", adDouble}};
    case TableKind_ReferenceMass:
        return {{"On", adBoolean}, {"M/Z", adDouble}};
    case TableKind_AutoPreferred:
        return {{"On", adBoolean},
                {"Prec. m/z", adDouble},
                {"Delta m/z (ppm)", adDouble},
                {"Z", adInteger},
                {"Prec. Type", adBSTR},
                {"Ret. Time (min)", adDouble},
                {"Delta Ret. Time (min)", adBSTR},
                {"Iso. Width", adBSTR},
                {"Collision Energy", adBSTR}};
    case TableKind_Targeted:
        return {{"On", adBoolean},
                {"Prec. m/z", adDouble},
                {"Z", adInteger},
                {"Ret. Time (min)", adDouble},
                {"Delta Ret. Time (min)", adBSTR},
                {"Iso. Width", adBSTR},
                {"Collision Energy", adBSTR},
                {"Acquisition Time (ms/spec)", adBSTR}};
    case TableKind_AutoFixedCE:
    case TableKind_TargetFixedCE:
        return {{"Collision Energy", adDouble}};
    case TableKind_AutoSlopeOffset:
    case TableKind_TargetSlopeOffset:
        return {{"Charge", adBSTR}, {"Slope", adDouble}, {"Offset", adDouble}};
    default:
        return {};
    }
}

} // namespace

std::shared_ptr<Recordset> UserControl1::GetRecordSet(int32_t kind) {
    return procedure("GetRecordSet", [&](const TraceObj&) {
        std::shared_ptr<Recordset> recordset;
        const Fields fields = fieldsOfKind(kind);
        if (!fields.empty()) {
            recordset = std::make_shared<Recordset>();
            for (const FieldInfo& field : fields)
                vbCheck(recordset->appendField(field.name, field.type, 0, adFldUnspecified));
            vbCheck(recordset->open(adOpenUnspecified, adLockOptimistic, adOptionUnspecified));
        }
        state_->g_bApplyDirty = true;
        state_->g_bSaveDirty = true;
        return recordset;
    });
}
