#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comObject.h"
#include "comPtr.h"
#include "guid.h"
#include "hresult.h"

namespace {

struct IFirst : IDispatch {
    static constexpr IID iid = makeGuid("{7A4E7D10-31C2-4B8E-9C61-0F3D2B5A1001}");
    virtual int first() = 0;
};
struct ISecond : IDispatch {
    static constexpr IID iid = makeGuid("{7A4E7D10-31C2-4B8E-9C61-0F3D2B5A1002}");
    virtual int second() = 0;
};
struct IThird : IUnknown {
    static constexpr IID iid = makeGuid("{7A4E7D10-31C2-4B8E-9C61-0F3D2B5A1003}");
};

ComModule& testModule() {
    static ComModule module;
    return module;
}

// Two interfaces that both derive from IDispatch: the table says which one answers it.
class CTwoFaces : public ComObjectRoot, public IFirst, public ISecond {
  public:
    using Interfaces = ComInterfaces<ComInterface<IFirst>, ComInterface<IDispatch, ISecond>,
                                     ComInterface<IDispatch, IFirst>, ComInterface<ISecond>>;
    static ComModule& comModule() { return testModule(); }
    explicit CTwoFaces(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~CTwoFaces() override {
        if (destroyed_)
            *destroyed_ = true;
    }
    int first() override { return 1; }
    int second() override { return 2; }

  private:
    bool* destroyed_;
};

template <class I>
I* query(IUnknown* object) {
    void* raw = nullptr;
    EXPECT_EQ(object->QueryInterface(I::iid, &raw), S_OK);
    return static_cast<I*>(raw);
}

TEST(ComObject, QueryInterfaceFollowsTheTableInDeclaredOrder) {
    ComPtr<CTwoFaces> object = makeComObject<CTwoFaces>();
    IFirst* first = query<IFirst>(object->rootIdentity());
    ISecond* second = query<ISecond>(first);
    // The first IDispatch entry goes through ISecond, so IDispatch is ISecond's pointer.
    IDispatch* dispatch = query<IDispatch>(first);
    EXPECT_EQ(static_cast<void*>(dispatch), static_cast<void*>(static_cast<IDispatch*>(second)));
    EXPECT_EQ(first->first(), 1);
    EXPECT_EQ(second->second(), 2);
    // IUnknown is the same pointer from every interface: the first entry's.
    IUnknown* fromFirst = query<IUnknown>(first);
    IUnknown* fromSecond = query<IUnknown>(second);
    IUnknown* fromDispatch = query<IUnknown>(dispatch);
    EXPECT_EQ(fromFirst, fromSecond);
    EXPECT_EQ(fromFirst, fromDispatch);
    EXPECT_EQ(static_cast<void*>(fromFirst), static_cast<void*>(static_cast<IUnknown*>(first)));
    for (IUnknown* p : {static_cast<IUnknown*>(first), static_cast<IUnknown*>(second),
                        static_cast<IUnknown*>(dispatch), fromFirst, fromSecond, fromDispatch})
        p->Release();
}

TEST(ComObject, UnknownInterfaceAnswersNoInterfaceWithANullPointer) {
    ComPtr<CTwoFaces> object = makeComObject<CTwoFaces>();
    void* raw = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(object->rootIdentity()->QueryInterface(IThird::iid, &raw), E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(object->rootIdentity()->QueryInterface(IFirst::iid, nullptr), E_POINTER);
    ComPtr<IThird> third;
    EXPECT_EQ(object.queryInterface(third), E_NOINTERFACE);
    EXPECT_FALSE(third);
}

TEST(ComObject, ReferenceCountsAreExactAndTheObjectGoesAtZero) {
    bool destroyed = false;
    ComPtr<CTwoFaces> holder = makeComObject<CTwoFaces>(&destroyed);
    IFirst* first = static_cast<IFirst*>(holder.get());
    CTwoFaces* raw = holder.detach(); // one reference, now ours
    EXPECT_EQ(first->AddRef(), 2u);
    EXPECT_EQ(static_cast<ISecond*>(raw)->AddRef(), 3u);
    EXPECT_EQ(first->Release(), 2u);
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

// FinalRelease runs at the last release while the object is still whole:
// it sees its own interfaces answer, and no destructor has run yet.
class CFinalReleased : public ComObjectRoot, public IFirst {
  public:
    using Interfaces = ComInterfaces<ComInterface<IFirst>>;
    explicit CFinalReleased(std::vector<std::string>* steps) : steps_(steps) {}
    ~CFinalReleased() override { steps_->push_back("destructor"); }
    void FinalRelease() { steps_->push_back("final release sees " + std::to_string(first())); }
    int first() override { return 1; }

  private:
    std::vector<std::string>* steps_;
};

TEST(ComObject, FinalReleaseRunsOnceAtTheLastReleaseBeforeTheDestructor) {
    std::vector<std::string> steps;
    ComPtr<CFinalReleased> object = makeComObject<CFinalReleased>(&steps);
    ComPtr<CFinalReleased> second = object;
    object.reset();
    EXPECT_TRUE(steps.empty());
    second.reset();
    EXPECT_EQ(steps, (std::vector<std::string>{"final release sees 1", "destructor"}));
}

TEST(ComObject, ModuleCanUnloadOnlyWithoutLiveObjectsAndLocks) {
    ASSERT_EQ(testModule().canUnloadNow(), S_OK);
    {
        ComPtr<CTwoFaces> a = makeComObject<CTwoFaces>();
        ComPtr<CTwoFaces> b = makeComObject<CTwoFaces>();
        EXPECT_EQ(testModule().objectCount(), 2);
        EXPECT_EQ(testModule().canUnloadNow(), S_FALSE);
        a.reset();
        EXPECT_EQ(testModule().canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(testModule().canUnloadNow(), S_OK);
    testModule().lock();
    EXPECT_EQ(testModule().canUnloadNow(), S_FALSE);
    testModule().unlock();
    EXPECT_EQ(testModule().canUnloadNow(), S_OK);
}

TEST(ComPtr, CopiesCountAndMovesDoNot) {
    ComPtr<CTwoFaces> object = makeComObject<CTwoFaces>();
    IFirst* first = static_cast<IFirst*>(object.get());
    ComPtr<IFirst> a(first);
    ComPtr<IFirst> b = a;
    ComPtr<IFirst> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(first->AddRef(), 4u); // object, a, c and this one
    first->Release();
    ComPtr<ISecond> second = a.as<ISecond>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->second(), 2);
    a = nullptr;
    c.reset();
    second.reset();
    EXPECT_EQ(first->AddRef(), 2u);
    first->Release();
}

TEST(Guid, ParsesAndPrintsTheRegistryForm) {
    constexpr CLSID driver = makeGuid("{DECCA895-0688-4948-AC7F-AC54DFBD4A71}");
    EXPECT_EQ(driver.Data1, 0xDECCA895u);
    EXPECT_EQ(driver.Data4[7], 0x71);
    EXPECT_EQ(guidToString(driver), "{DECCA895-0688-4948-AC7F-AC54DFBD4A71}");
    GUID parsed;
    EXPECT_TRUE(guidFromString("decca895-0688-4948-ac7f-ac54dfbd4a71", &parsed));
    EXPECT_EQ(parsed, driver);
    for (const char* bad :
         {"", "{DECCA895-0688-4948-AC7F-AC54DFBD4A7}", "DECCA895x0688-4948-AC7F-AC54DFBD4A71",
          "{DECCA895-0688-4948-AC7F-AC54DFBD4A7G}", "(DECCA895-0688-4948-AC7F-AC54DFBD4A71)"})
        EXPECT_FALSE(guidFromString(bad, &parsed)) << bad;
}

TEST(Hresult, KnownCodesHaveTextsAndOthersSayUnknown) {
    EXPECT_EQ(hresultText(E_INVALIDARG), "The parameter is incorrect.");
    EXPECT_EQ(hresultText(CONNECT_E_NOCONNECTION),
              "There is no connection for this connection id.");
    EXPECT_EQ(hresultText(makeHresult(0x80ABCDEF)), "Unknown error 0x80ABCDEF");
    EXPECT_EQ(hresultHex(E_UNEXPECTED), "0x8000FFFF");
    EXPECT_TRUE(FAILED(E_PENDING));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

} // namespace
