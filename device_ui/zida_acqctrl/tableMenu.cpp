// The grid tables' menu, commands and keys, and the default rows of the
// table kinds.
#include "tableMenu.h"

#include <functional>
#include <optional>
#include <vector>

#include "UserControl1.h"
#include "tuneErrors.h"
#include "vbcompat.h"

namespace {

constexpr TableKindInfo kTableKinds[] = {
    {TableKind_StaticExclusion, grid::InExMassList, "StaticExclusionMassList"},
    {TableKind_TargetCE, grid::TargetCE2, "CollisionEnergyTable"},
    {TableKind_AutoCE, grid::CE2, "CollisionEnergyTable"},
    {TableKind_ReferenceMass, grid::ReferenceMass, "ReferenceMassTable"},
    {TableKind_AutoPreferred, grid::AutoMSMS, "AutoPreferredExcludeMSMSTable"},
    {TableKind_Targeted, grid::TargetMSMS, "TargetedMSMSTable"},
    {TableKind_AutoFixedCE, grid::AutoFixedCEs, kFixedCEsTableTitle},
    {TableKind_TargetFixedCE, grid::TargetFixedCEs, kFixedCEsTableTitle},
    {TableKind_AutoSlopeOffset, grid::AutoSlopeOffsets, "CESlopeOffsetTable"},
    {TableKind_TargetSlopeOffset, grid::TargetSlopeOffsets, "CESlopeOffsetTable"},
};

// A default by field position: a value, nothing (the field stays without a
// value), or a conversion of a box's text that may fail.
using Default = std::function<std::optional<Variant>()>;

Default value(Variant v) {
    return [v] { return std::optional<Variant>(v); };
}
Default none() {
    return [] { return std::optional<Variant>(); };
}
Default text(const std::string& t) {
    return value(Variant(t.c_str()));
}
Default on() {
    return value(Variant::fromBool(true));
}
Default number(double v) {
    return value(Variant(v));
}
template <class Conversion>
Default converted(const std::string& t, Conversion conversion) {
    return [t, conversion]() -> std::optional<Variant> {
        const auto result = conversion(t);
        if (!result)
            throw result.error();
        return Variant(result.value());
    };
}

std::vector<Default> defaultsOfKind(int32_t kind, const DefaultRowTexts& texts) {
    switch (kind) {
    case TableKind_StaticExclusion:
        return {number(100), number(200)};
    case TableKind_TargetCE:
    case TableKind_AutoCE:
        return {number(100), number(0), number(0), number(0), number(0)};
    case TableKind_ReferenceMass:
        return {on(), number(100)};
    case TableKind_AutoPreferred:
        return {on(),
                number(200),
                converted(texts.autoDeltaMass, [](const std::string& t) { return CDbl(t); }),
                value(Variant(int32_t{1})),
                text("Preferred"),
                number(0),
                text(texts.autoDeltaRT),
                text("Medium (~4 m/z)"),
                none()};
    case TableKind_Targeted:
        return {on(),
                number(200),
                converted(texts.targetCharge, [](const std::string& t) { return CInt(t); }),
                number(0),
                text(texts.targetDeltaRT),
                text(texts.targetIsoWidth),
                none(),
                none()};
    case TableKind_AutoFixedCE:
    case TableKind_TargetFixedCE:
        return {number(30)};
    case TableKind_AutoSlopeOffset:
    case TableKind_TargetSlopeOffset:
        return {text("All"), number(0), number(30)};
    default:
        return {};
    }
}

} // namespace

const TableKindInfo* tableKindInfo(int32_t kind) {
    for (const TableKindInfo& info : kTableKinds)
        if (info.kind == kind)
            return &info;
    return nullptr;
}

int32_t tableKindOfGrid(const std::string& gridName) {
    for (const TableKindInfo& info : kTableKinds)
        if (gridName == info.grid)
            return info.kind;
    return kNoTableKind;
}

bool addDefaultRowOfKind(Recordset& recordset, int32_t kind, const DefaultRowTexts& texts) {
    if (FAILED(recordset.addNew()))
        return false;
    const std::vector<Default> defaults = defaultsOfKind(kind, texts);
    try {
        for (size_t field = 0; field < defaults.size(); ++field) {
            const std::optional<Variant> v = defaults[field]();
            if (v)
                vbCheck(recordset.setValue(static_cast<int>(field), *v));
        }
    } catch (const VbError&) {
        return false; // the later fields stay unset and the record pending
    }
    return SUCCEEDED(recordset.update());
}
