/*
 * Exercises the lifetime rules of COM objects built on the atl templates: identity through
 * QueryInterface, aggregation, failed construction, class factories and the owning pointer. The
 * fixture notes the module's lock count before a test, so a leaked object shows up as a difference
 * from that baseline. Final releases and the outer object's teardown append to one shared event
 * list, which lets the tests assert order as well as occurrence. Reference counts are read from
 * the return values of AddRef and Release, so the sequence of calls inside a test matters.
 */
#include "platform/com/atl_com_object.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/atl_class_factory.h"
#include "platform/com/atl_com_ptr.h"
#include "platform/com/tests/outer_unknown.h"

namespace atl {
// This test program is the module whose lock count the objects below change.
CAtlModule& this_module() {
  // Built on the first call and kept until the program ends, so the lock count carries over from
  // one test to the next.
  static CAtlModule module;
  return module;
}
}  // namespace atl

namespace {

// Shared by the whole program and filled from FinalRelease and the Outer hooks; it outlives a
// test, so the fixture has to empty it.
std::vector<std::string>& events() {
  static std::vector<std::string> list;
  return list;
}

class ICounter : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{5E1C0001-0000-4000-8000-00000000A001}");
  virtual int Next() = 0;
};

class INamed : public IUnknown {
 public:
  static constexpr IID iid = com::guid("{5E1C0001-0000-4000-8000-00000000A002}");
  virtual const char* Name() = 0;
};

// No class here lists this id, so queries for it must fail. It differs from ICounter's only in the
// last byte, FF against 01.
const IID kOtherIid = com::guid("{5E1C0001-0000-4000-8000-00000000A0FF}");

// The policy parameter turns one body into three classes that differ only in how they may be
// created. ICounter and INamed each bring their own IUnknown base, so the object holds two of them
// and QueryInterface must settle on one as its identity.
template <atl::Aggregation kPolicy>
class Counter : public atl::CComObjectRoot, public ICounter, public INamed {
 public:
  using interfaces = atl::interface_list<ICounter, INamed>;
  static constexpr atl::Aggregation aggregation = kPolicy;

  void FinalRelease() { events().push_back("counter final release"); }
  int Next() override { return ++value_; }
  const char* Name() override { return "counter"; }

 private:
  int value_ = 0;
};

using FreeCounter = Counter<atl::Aggregation::kAllowed>;

// Its constructor succeeds and FinalConstruct then refuses, so creation fails at a point where a
// complete object already exists and must be torn down.
class FailingConstruct : public atl::CComObjectRoot, public ICounter {
 public:
  using interfaces = atl::interface_list<ICounter>;
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kAllowed;
  HRESULT FinalConstruct() { return E_INVALIDARG; }
  void FinalRelease() { events().push_back("failing final release"); }
  int Next() override { return 0; }
};

// Fails before any object exists. The exception must not leave the creation function; the policy
// test expects it to come back as E_OUTOFMEMORY.
class ThrowingConstructor : public atl::CComObjectRoot, public ICounter {
 public:
  using interfaces = atl::interface_list<ICounter>;
  static constexpr atl::Aggregation aggregation = atl::Aggregation::kAllowed;
  ThrowingConstructor() { throw std::runtime_error("no"); }
  int Next() override { return 0; }
};

// Records when it lets go of its inner object, and when that is done.
struct Outer final : com_test::outer_unknown_t {
  // The two hooks bracket the release of the inner object, so an inner final release that happens
  // during teardown lands between them in the event list.
  Outer() {
    before_inner_release = [] { events().push_back("outer releases inner"); };
    after_inner_release = [] { events().push_back("outer gone"); };
  }
};

class AtlObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    events().clear();
    // Taken as a baseline because the count belongs to the module and need not be zero when a test
    // starts.
    locks_ = atl::this_module().GetLockCount();
  }
  std::int32_t extra_locks() const { return atl::this_module().GetLockCount() - locks_; }
  std::int32_t locks_ = 0;
};

TEST_F(AtlObjects, PlainObjectCountsLocksAndDiesAtLastRelease) {
  ICounter* counter = nullptr;
  ASSERT_EQ(atl::CreateInstance<FreeCounter>(nullptr, ICounter::iid,
                                             reinterpret_cast<void**>(&counter)),
            S_OK);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(extra_locks(), 1);
  EXPECT_EQ(counter->Next(), 1);

  INamed* named = nullptr;
  ASSERT_EQ(counter->QueryInterface(INamed::iid, reinterpret_cast<void**>(&named)), S_OK);
  EXPECT_STREQ(named->Name(), "counter");

  // IUnknown is one identity whichever interface it is asked through.
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(counter->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(named->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a, b);
  // Four references are out by now: counter, named, a and b. The releases therefore return 3 and
  // 2, then 1 and 0 further down.
  EXPECT_EQ(a->Release(), 3u);
  EXPECT_EQ(b->Release(), 2u);

  // Starting from a non-null value proves that a failed query writes null instead of leaving the
  // pointer alone.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(counter->QueryInterface(kOtherIid, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(counter->QueryInterface(ICounter::iid, nullptr), E_POINTER);

  EXPECT_EQ(named->Release(), 1u);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(counter->Release(), 0u);
  EXPECT_EQ(events(), std::vector<std::string>{"counter final release"});
  // The lock taken at creation goes away with the object, not with some earlier release.
  EXPECT_EQ(extra_locks(), 0);
}

TEST_F(AtlObjects, CreationPoliciesAnswerTheirResults) {
  Outer outer;
  struct Case {
    const char* name;
    atl::InstanceCreator creator;
    bool with_outer;
    const IID* iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"allowed, plain", &atl::CreateInstance<FreeCounter>, false, &ICounter::iid, S_OK},
      {"allowed, aggregated", &atl::CreateInstance<FreeCounter>, true, &IUnknown::iid, S_OK},
      {"aggregated, not IUnknown", &atl::CreateInstance<FreeCounter>, true, &ICounter::iid,
       CLASS_E_NOAGGREGATION},
      {"refused, plain", &atl::CreateInstance<Counter<atl::Aggregation::kRefused>>, false,
       &ICounter::iid, S_OK},
      {"refused, aggregated", &atl::CreateInstance<Counter<atl::Aggregation::kRefused>>, true,
       &IUnknown::iid, CLASS_E_NOAGGREGATION},
      {"required, plain", &atl::CreateInstance<Counter<atl::Aggregation::kRequired>>, false,
       &ICounter::iid, E_FAIL},
      {"required, aggregated", &atl::CreateInstance<Counter<atl::Aggregation::kRequired>>, true,
       &IUnknown::iid, S_OK},
      {"unknown interface", &atl::CreateInstance<FreeCounter>, false, &kOtherIid, E_NOINTERFACE},
      {"final construct fails", &atl::CreateInstance<FailingConstruct>, false, &ICounter::iid,
       E_INVALIDARG},
      {"constructor throws", &atl::CreateInstance<ThrowingConstructor>, false, &ICounter::iid,
       E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    // A non-null start value makes the null check in the failure branch meaningful.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.creator(c.with_outer ? &outer : nullptr, *c.iid, &object), c.expected) << c.name;
    if (SUCCEEDED(c.expected)) {
      ASSERT_NE(object, nullptr) << c.name;
      // A successful call hands over one reference; dropping it destroys the object, which the
      // lock check below relies on.
      static_cast<IUnknown*>(object)->Release();
    } else {
      EXPECT_EQ(object, nullptr) << c.name;
    }
    EXPECT_EQ(extra_locks(), 0) << c.name;
    // The null out pointer wins over the other failures: even the class that requires an outer
    // object, called without one, answers E_POINTER and not E_FAIL.
    EXPECT_EQ(c.creator(nullptr, *c.iid, nullptr), E_POINTER) << c.name;
  }
  EXPECT_EQ(outer.count, 1u);  // nothing kept a reference to the outer object
}

// The caller never receives a pointer, yet the event shows that cleanup written in FinalRelease
// runs, so it must cope with an object whose FinalConstruct failed.
TEST_F(AtlObjects, FailedFinalConstructStillRunsFinalRelease) {
  void* object = nullptr;
  EXPECT_EQ(atl::CreateInstance<FailingConstruct>(nullptr, ICounter::iid, &object), E_INVALIDARG);
  EXPECT_EQ(events(), std::vector<std::string>{"failing final release"});
}

TEST_F(AtlObjects, AggregatedObjectDelegatesToItsOuterObject) {
  Outer* outer = new Outer;
  // Under aggregation only IUnknown may be requested. The pointer returned is the inner object's
  // own IUnknown, which the outer keeps to reach and later release it.
  ASSERT_EQ(atl::CreateInstance<FreeCounter>(outer, IUnknown::iid, outer->inner.put()), S_OK);
  EXPECT_EQ(extra_locks(), 1);
  EXPECT_EQ(outer->count, 1u);  // the inner object holds no reference to its outer

  // Asking the outer object reaches the inner interfaces; their references
  // are counted on the outer object.
  ICounter* counter = nullptr;
  ASSERT_EQ(outer->QueryInterface(ICounter::iid, reinterpret_cast<void**>(&counter)), S_OK);
  EXPECT_EQ(outer->count, 2u);
  EXPECT_EQ(counter->Next(), 1);

  // The inner interfaces answer IUnknown with the outer identity.
  IUnknown* identity = nullptr;
  ASSERT_EQ(counter->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
  // The outer count was 3: the creator's reference, counter and identity. The next AddRef goes
  // through the inner interface and still moves the same count, from 2 back to 3.
  EXPECT_EQ(identity->Release(), 2u);
  EXPECT_EQ(counter->AddRef(), 3u);
  EXPECT_EQ(counter->Release(), 2u);

  counter->Release();
  EXPECT_EQ(outer->count, 1u);
  EXPECT_TRUE(events().empty());
  outer->Release();  // the last reference: the outer lets go of the inner
  EXPECT_EQ(events(), (std::vector<std::string>{"outer releases inner", "counter final release",
                                                "outer gone"}));
  EXPECT_EQ(extra_locks(), 0);
  // The last Release ran the teardown but left the memory in place, so the test frees it itself.
  delete outer;
}

TEST_F(AtlObjects, ClassFactoryForwardsAndLocks) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(atl::CComClassFactory::CreateFactory(&atl::CreateInstance<FreeCounter>, kOtherIid,
                                                 &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(atl::CComClassFactory::CreateFactory(&atl::CreateInstance<FreeCounter>,
                                                 IUnknown::iid, nullptr),
            E_POINTER);

  atl::CComPtr<IClassFactory> factory;
  ASSERT_EQ(atl::CComClassFactory::CreateFactory(&atl::CreateInstance<FreeCounter>,
                                                 IClassFactory::iid, factory.put()),
            S_OK);
  // The one reference a class entry caches does not lock the module...
  EXPECT_EQ(extra_locks(), 0);
  {
    // Building from a raw pointer adds a reference, taking the factory from one to two; leaving
    // the scope undoes both the reference and the lock.
    atl::CComPtr<IClassFactory> second(factory.get());  // ...any further one does.
    EXPECT_EQ(extra_locks(), 1);
  }
  EXPECT_EQ(extra_locks(), 0);

  EXPECT_EQ(factory->LockServer(true), S_OK);
  EXPECT_EQ(extra_locks(), 1);
  EXPECT_EQ(factory->LockServer(false), S_OK);
  EXPECT_EQ(extra_locks(), 0);

  Outer outer;
  EXPECT_EQ(factory->CreateInstance(nullptr, ICounter::iid, nullptr), E_POINTER);
  // The factory passes on the creator's own answer: aggregation with an interface other than
  // IUnknown is refused.
  EXPECT_EQ(factory->CreateInstance(&outer, ICounter::iid, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  atl::CComPtr<ICounter> counter;
  // The single lock seen below belongs to the counter, as the factory is back to its one
  // reference, which takes none.
  ASSERT_EQ(factory->CreateInstance(nullptr, ICounter::iid, counter.put()), S_OK);
  EXPECT_EQ(counter->Next(), 1);
  EXPECT_EQ(extra_locks(), 1);
  counter.reset();
  factory.reset();
  EXPECT_EQ(extra_locks(), 0);
}

// Unlike atl::CreateInstance, this form returns an object with a count of zero. The caller must
// add the first reference before anything that might add and release one, or the object would die
// early.
TEST_F(AtlObjects, CreateInstanceOfObjectStartsAtZero) {
  atl::CComObject<FreeCounter>* object = nullptr;
  ASSERT_EQ(atl::CComObject<FreeCounter>::CreateInstance(&object), S_OK);
  EXPECT_EQ(object->AddRef(), 1u);
  atl::CComPtr<ICounter> counter;
  ASSERT_EQ(object->QueryInterface(ICounter::iid, counter.put()), S_OK);
  EXPECT_EQ(object->Release(), 1u);  // the query's reference is the only one left
  EXPECT_EQ(counter->Next(), 1);
  counter.reset();
  EXPECT_EQ(events(), std::vector<std::string>{"counter final release"});
  EXPECT_EQ(atl::CComObject<FreeCounter>::CreateInstance(nullptr), E_POINTER);
}

TEST_F(AtlObjects, ComPtrOwnsExactlyOneReference) {
  atl::CComObject<FreeCounter>* object = nullptr;
  ASSERT_EQ(atl::CComObject<FreeCounter>::CreateInstance(&object), S_OK);
  // adopt takes over an existing reference without adding one, so the count has to be raised from
  // 0 to 1 first.
  object->AddRef();
  auto owner = atl::CComPtr<ICounter>::adopt(object);
  atl::CComPtr<ICounter> copy = owner;
  // One reference each for owner and copy, plus this one, makes 3.
  EXPECT_EQ(object->AddRef(), 3u);
  object->Release();
  // Moving transfers the reference: copy ends up empty and the count stays at 2.
  atl::CComPtr<ICounter> moved = std::move(copy);
  EXPECT_FALSE(copy);
  EXPECT_EQ(moved.get(), owner.get());
  moved.reset();
  // detach gives the reference back without releasing it, so raw now carries the last one and must
  // be released by hand.
  ICounter* raw = owner.detach();
  EXPECT_FALSE(owner);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(events(), std::vector<std::string>{"counter final release"});
}

}  // namespace
