// The recordset: field types and Null, conversion on store, the pending new
// record, the cursor walk and bookmarks.
#include "recordset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// The preferred/exclude list's layout, shortened: one field of each type.
std::shared_ptr<Recordset> listRecordset() {
    auto rs = std::make_shared<Recordset>();
    EXPECT_EQ(rs->appendField("On", adBoolean), S_OK);
    EXPECT_EQ(rs->appendField("Prec. m/z", adDouble), S_OK);
    EXPECT_EQ(rs->appendField("Z", adInteger), S_OK);
    EXPECT_EQ(rs->appendField("Prec. Type", adBSTR), S_OK);
    EXPECT_EQ(rs->open(adOpenUnspecified, adLockOptimistic, adOptionUnspecified), S_OK);
    return rs;
}
} // namespace

TEST(Recordset, StoredValuesTakeTheFieldsTypeOrAreRefused) {
    struct Case {
        const char* field;
        Variant input;
        HRESULT result;
        Variant stored; // Null when refused (the new record's value stays)
    };
    const std::vector<Case> cases = {
        {"On", Variant("true"), S_OK, Variant::fromBool(true)},
        {"On", Variant("FALSE"), S_OK, Variant::fromBool(false)},
        {"On", Variant(int32_t{-1}), S_OK, Variant::fromBool(true)},
        {"On", Variant("Yes"), DISP_E_TYPEMISMATCH, Variant::null()},
        {"Prec. m/z", Variant("200.5"), S_OK, Variant(200.5)},
        {"Prec. m/z", Variant("abc"), DISP_E_TYPEMISMATCH, Variant::null()},
        {"Z", Variant(2.5), S_OK, Variant(int32_t{2})},
        {"Z", Variant(3.5), S_OK, Variant(int32_t{4})},
        {"Z", Variant("12"), S_OK, Variant(int32_t{12})},
        {"Z", Variant(1e12), DISP_E_OVERFLOW, Variant::null()},
        {"Prec. Type", Variant(int32_t{7}), S_OK, Variant("7")},
        {"Prec. Type", Variant("Preferred"), S_OK, Variant("Preferred")},
        {"Prec. Type", Variant(), S_OK, Variant::null()},
        {"Z", Variant::null(), S_OK, Variant::null()},
    };
    for (const auto& c : cases) {
        auto rs = listRecordset();
        ASSERT_EQ(rs->addNew(), S_OK);
        EXPECT_EQ(rs->setValue(c.field, c.input), c.result) << c.field;
        EXPECT_EQ(rs->value(c.field), c.stored) << c.field;
        EXPECT_EQ(rs->value(c.field).vt(), c.stored.vt()) << c.field;
    }
}

TEST(Recordset, NewRecordIsNullEverywhereAndStoredOnlyByUpdate) {
    auto rs = listRecordset();
    std::vector<int> added;
    rs->RecordAdded.connect([&](int row) { added.push_back(row); });
    ASSERT_EQ(rs->addNew(), S_OK);
    EXPECT_TRUE(rs->addingNew());
    for (int f = 0; f < rs->fieldCount(); ++f)
        EXPECT_EQ(rs->value(f).vt(), VT_NULL);
    EXPECT_EQ(rs->recordCount(), 0);
    rs->setValue(1, Variant(100.0));
    ASSERT_EQ(rs->update(), S_OK);
    EXPECT_EQ(rs->recordCount(), 1);

    // Dropped unstored: by CancelUpdate, by another AddNew, by a move.
    rs->addNew();
    rs->cancelUpdate();
    rs->addNew();
    rs->setValue(1, Variant(1.0));
    rs->addNew();
    rs->setValue(1, Variant(2.0));
    rs->update();
    rs->addNew();
    rs->moveFirst();
    EXPECT_FALSE(rs->addingNew());
    EXPECT_EQ(rs->recordCount(), 2);
    EXPECT_EQ(rs->valueAt(1, 1), Variant(2.0));
    EXPECT_EQ(added, (std::vector<int>{0, 1}));
}

TEST(Recordset, CursorWalksFromFirstToEofByNameOrPosition) {
    auto rs = listRecordset();
    EXPECT_TRUE(rs->bof());
    EXPECT_TRUE(rs->eof());
    for (double mz : {100.0, 200.0, 300.0}) {
        rs->addNew();
        rs->setValue("prec. M/Z", Variant(mz)); // names without regard to case
        rs->update();
    }
    std::vector<double> seen;
    for (rs->moveFirst(); !rs->eof(); rs->moveNext())
        seen.push_back(rs->value(1).dblVal());
    EXPECT_EQ(seen, (std::vector<double>{100.0, 200.0, 300.0}));
    EXPECT_EQ(rs->moveNext(), E_FAIL);
    EXPECT_TRUE(rs->value(1).isEmpty());
    EXPECT_EQ(rs->setValue(1, Variant(1.0)), E_FAIL);
    EXPECT_EQ(rs->fieldIndex("Z"), 2);
    EXPECT_EQ(rs->fieldIndex("Charge"), -1);
    EXPECT_EQ(rs->setValue("Charge", Variant(1.0)), E_INVALIDARG);
    rs->moveLast();
    EXPECT_EQ(rs->value("Prec. m/z"), Variant(300.0));
    EXPECT_EQ(rs->movePrevious(), S_OK);
    EXPECT_EQ(rs->absolutePosition(), 1);
}

TEST(Recordset, BookmarksStayWithTheirRecordsWhenOthersAreDeleted) {
    auto rs = listRecordset();
    for (int z : {1, 2, 3}) {
        rs->addNew();
        rs->setValue("Z", Variant(int32_t(z)));
        rs->update();
    }
    const Bookmark third = rs->bookmarkAt(2);
    std::vector<std::pair<int, Bookmark>> deleted;
    rs->RecordDeleted.connect([&](int row, Bookmark b) { deleted.emplace_back(row, b); });
    rs->moveTo(0);
    ASSERT_EQ(rs->deleteCurrent(), S_OK);
    EXPECT_EQ(rs->rowOf(third), 1);
    EXPECT_EQ(rs->value("Z"), Variant(int32_t{2})); // the cursor is on the next record
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].first, 0);
    EXPECT_EQ(rs->rowOf(deleted[0].second), -1);
    EXPECT_EQ(rs->deleteAt(5), E_INVALIDARG);
}

TEST(Recordset, StructureIsCheckedAndFixedOnceOpen) {
    Recordset rs;
    EXPECT_EQ(rs.appendField("", adDouble), E_INVALIDARG);
    EXPECT_EQ(rs.appendField("Slope", 7), E_INVALIDARG); // no date fields here
    EXPECT_EQ(rs.appendField("Slope", adDouble), S_OK);
    EXPECT_EQ(rs.appendField("SLOPE", adInteger), E_INVALIDARG);
    EXPECT_EQ(rs.addNew(), E_FAIL); // not open
    EXPECT_EQ(rs.open(), S_OK);
    EXPECT_EQ(rs.open(), E_FAIL);
    EXPECT_EQ(rs.appendField("Offset", adDouble), E_FAIL);
    EXPECT_EQ(rs.field(0).attributes, adFldUnspecified);
    EXPECT_EQ(rs.lockType(), adLockOptimistic);
}

TEST(Recordset, ValueChangedOnlyForADifferentValue) {
    auto rs = listRecordset();
    rs->addNew();
    rs->update();
    int changes = 0;
    rs->ValueChanged.connect([&](int, int) { ++changes; });
    rs->setValueAt(0, 2, Variant(int32_t{3}));
    rs->setValueAt(0, 2, Variant("3"));
    rs->setValueAt(0, 2, Variant(3.0));
    rs->setValueAt(0, 2, Variant::null());
    EXPECT_EQ(changes, 2);
    int resets = 0;
    rs->Reset.connect([&] { ++resets; });
    rs->deleteAll();
    EXPECT_EQ(rs->recordCount(), 0);
    EXPECT_EQ(resets, 1);
}
