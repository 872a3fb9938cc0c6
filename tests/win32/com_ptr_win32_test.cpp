// The COM owner: Adopt takes over the caller's reference, Retain adds one, and every reference
// an owner holds is released exactly once, however it goes (reset, replaced, moved from).

#include <gtest/gtest.h>

#include "win32/com_ptr_win32.h"

namespace tavrel::win32 {
namespace {

// An object that counts its references and tells when the last one goes.
class Counted : public IUnknown {
 public:
  ULONG references = 1;  // the creator's
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

TEST(ComPtr, HoldsEachReferenceOnce) {
  struct Case {
    const char* name;
    void (*run)(Counted*);  // makes owners of the object and lets them go
    ULONG left;             // the references left afterwards, of the creator's one
  };
  const Case cases[] = {
      {"adopted: the creator's reference goes with the owner",
       [](Counted* object) { const auto owner = ComPtr<IUnknown>::Adopt(object); }, 0},
      {"retained: the creator keeps its own",
       [](Counted* object) {
         const auto owner = ComPtr<IUnknown>::Retain(object);
         EXPECT_EQ(object->references, 2U);
       },
       1},
      {"moved and reset twice: released once",
       [](Counted* object) {
         auto first = ComPtr<IUnknown>::Retain(object);
         ComPtr<IUnknown> second = std::move(first);
         ComPtr<IUnknown> third;
         third = std::move(second);
         EXPECT_EQ(object->references, 2U);
         third.Reset();
         third.Reset();
       },
       1},
      {"filled again through Receive: the old reference released first",
       [](Counted* object) {
         auto owner = ComPtr<IUnknown>::Retain(object);
         object->QueryInterface(IID_IUnknown, owner.ReceiveVoid());
         EXPECT_EQ(object->references, 2U);
       },
       1},
      {"queried: the answer holds a reference of its own",
       [](Counted* object) {
         const auto owner = ComPtr<IUnknown>::Retain(object);
         const auto same = owner.Query<IUnknown>(IID_IUnknown);
         EXPECT_EQ(same.Get(), object);
         EXPECT_EQ(object->references, 3U);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counted object;
    c.run(&object);
    EXPECT_EQ(object.references, c.left);
  }
  EXPECT_FALSE(ComPtr<IUnknown>::Retain(nullptr));
}

}  // namespace
}  // namespace tavrel::win32
