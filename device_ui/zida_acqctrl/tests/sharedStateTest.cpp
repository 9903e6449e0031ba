// The module-wide state per user-interface thread: editors of one thread
// share the current segment, the dirty flags and the driver; an editor on
// another thread has its own.
#include <thread>

#include "editorTestSupport.h"

namespace {

class SharedStateTest : public EditorTest {};

TEST_F(SharedStateTest, TwoEditorsOnOneThreadShareSegmentAndDirtyFlags) {
    ComPtr<UserControl1> first = makeEditor();
    ComPtr<UserControl1> second = makeEditor();
    bind(*first);
    EXPECT_EQ(&first->shared(), &second->shared());
    VARIANT_BOOL dirty = VARIANT_FALSE;
    ASSERT_EQ(second->get_ApplyDirty(&dirty), S_OK);
    EXPECT_EQ(dirty, VARIANT_TRUE);
    ASSERT_EQ(second->put_SaveDirty(VARIANT_FALSE), S_OK);
    ASSERT_EQ(first->get_SaveDirty(&dirty), S_OK);
    EXPECT_EQ(dirty, VARIANT_FALSE);
    first->shared().g_CurrentTimeSegment = 3;
    EXPECT_EQ(second->shared().g_CurrentTimeSegment, 3);
    EXPECT_TRUE(second->shared().g_QvlMSSetpoints);
}

TEST_F(SharedStateTest, EditorsOnTwoThreadsDoNot) {
    ComPtr<UserControl1> here = makeEditor();
    bind(*here);
    here->shared().g_CurrentTimeSegment = 3;
    int32_t segmentThere = -1;
    bool dirtyThere = true;
    bool driverThere = true;
    const EditorThreadState* stateThere = nullptr;
    std::thread other([&] {
        ComPtr<UserControl1> there = makeComObject<UserControl1>();
        stateThere = &there->shared();
        segmentThere = there->shared().g_CurrentTimeSegment;
        dirtyThere = there->shared().g_bApplyDirty;
        driverThere = static_cast<bool>(there->shared().g_QvlMSSetpoints);
    });
    other.join();
    EXPECT_NE(stateThere, &here->shared());
    EXPECT_EQ(segmentThere, 0);
    EXPECT_FALSE(dirtyThere);
    EXPECT_FALSE(driverThere);
    EXPECT_TRUE(here->shared().g_bApplyDirty);
}

TEST_F(SharedStateTest, TheStateEndsWithTheLastEditorOfItsThread) {
    ComPtr<UserControl1> first = makeEditor();
    first->shared().g_CurrentTimeSegment = 2;
    first.reset();
    ComPtr<UserControl1> next = makeEditor();
    EXPECT_EQ(next->shared().g_CurrentTimeSegment, 0);
}

} // namespace
