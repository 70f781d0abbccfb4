#pragma once
// The implementation kit behind the object model: interface lists, the service strategies that give
// a component its allocator, tracer and locator, the wrappers that add reference counting,
// QueryInterface and module accounting, and CreateInstance with its FinalConstruct/FinalRelease
// hooks.
//
//   class Counter : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
//                   public ozu::object::Ifaces<ICounter> {
//   public:
//       explicit Counter(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}
//       result_t FinalConstruct();   // optional
//       void FinalRelease();         // optional
//   };
//   ozu::objptr_t<Counter> counter;
//   result_t r = ozu::CreateInstance(locator, counter.Ref());
//
// Reference counts and the module counter change atomically, so AddRef, Release and QueryInterface
// may be called from any thread; the thread whose Release reaches zero runs FinalRelease and the
// destructor. A class chooses ozu::SimpleObjectFactory (new/delete) over the default
// ozu::LocatorObjectFactory (memory from the locator's allocator) with
// `using ObjectFactoryPolicy = ozu::SimpleObjectFactory;`. CreateInstance builds T(locator), or T() for
// a class that takes no locator.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ozu/containers/allocator.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/exceptions/manage_exception.h"
#include "ozu/object/module_lock.h"
#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"
#include "ozu/trace/trace.h"

namespace ozu {

// The text with which the factories trace an exception thrown while an object is built.
inline constexpr char kObjectConstructionFailed[] = "Exception during object construction: ";

class NonCopyable {
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

namespace object {

// The interfaces a class answers in QueryInterface, primary first.
template <class... I>
struct InterfaceList {};

// Derive from Ifaces<I1, I2, ...> to implement I1, I2, ...; I1 gives the primary view. Ifaces<>
// implements nothing but IObject. A class that derives from its interfaces directly declares
// `using InterfaceList = ozu::object::InterfaceList<I1, ...>;` itself.
template <class... I>
class Ifaces : public I... {
public:
    using InterfaceList = object::InterfaceList<I...>;
};

template <class I1, class I2, class... I>
class Ifaces<I1, I2, I...> : public I1, public I2, public I... {
public:
    using InterfaceList = object::InterfaceList<I1, I2, I...>;
    // One name for the operations that every view shares.
    uint32_t AddRef() override = 0;
    uint32_t Release() override = 0;
    result_t QueryInterface(iid_t iid, void** out) override = 0;
};

template <>
class Ifaces<> : public IObject {
public:
    using InterfaceList = object::InterfaceList<>;
};

}  // namespace object

namespace detail {

template <class T>
concept HasInterfaceList = requires {
    typename T::InterfaceList;
};

template <class T, class... I>
void* FindView(T* object, iid_t iid, object::InterfaceList<I...>) noexcept {
    if constexpr (sizeof...(I) == 0) {
        return iid == 0 ? static_cast<void*>(static_cast<IObject*>(object)) : nullptr;
    } else {
        using Primary = std::tuple_element_t<0, std::tuple<I...>>;
        if (iid == 0) {
            return static_cast<Primary*>(object);
        }
        void* view = nullptr;
        (void)((iid == IidOf<I>() && (view = static_cast<I*>(object), true)) || ...);
        return view;
    }
}

// The view of object that answers iid (0 and every listed interface), or null. A class whose views are
// not all its bases (members that answer ids of their own) answers through its own
// `void* InternalQueryInterface(iid_t) noexcept` instead of an interface list.
template <class T>
void* FindInterface(T* object, iid_t iid) noexcept {
    if constexpr (requires {
                      { object->InternalQueryInterface(iid) } -> std::same_as<void*>;
                  }) {
        return object->InternalQueryInterface(iid);
    } else {
        static_assert(HasInterfaceList<T>, "derive from ozu::object::Ifaces<...> or declare InterfaceList");
        return FindView(object, iid, typename T::InterfaceList{});
    }
}

// Atomic reference count of a wrapper.
class RefCounter {
public:
    explicit RefCounter(uint32_t initial) noexcept : m_count(initial) {}
    uint32_t Increment() noexcept { return m_count.fetch_add(1) + 1; }
    uint32_t Decrement() noexcept { return m_count.fetch_sub(1) - 1; }

private:
    std::atomic<uint32_t> m_count;
};

template <class T>
void RunFinalRelease(T& object) noexcept {
    if constexpr (requires { object.FinalRelease(); }) {
        object.FinalRelease();
    }
}

}  // namespace detail

// ---- Service strategies --------------------------------------------------------------------------

// Holds nothing.
class NoServiceStrategy {
public:
    NoServiceStrategy() = default;
    explicit NoServiceStrategy(IServiceLocator*) {}
};

// One required interface of the locator, taken at construction; a missing one throws
// ozu::GetInterfaceException with the locator's result and the interface id. IServiceLocator itself is
// the locator, kept with a reference.
template <class I>
class InterfaceProvider {
public:
    explicit InterfaceProvider(IServiceLocator* locator) {
        if constexpr (std::is_same_v<I, IServiceLocator>) {
            m_holder = locator;
        } else {
            const result_t result =
                locator == nullptr ? eInvalidArgument : GetInterface(locator, m_holder.Ref());
            if (OZU_FAILED(result)) {
                throw GetInterfaceException(__FILE__, __LINE__, result, IidOf<I>());
            }
        }
    }

protected:
    objptr_t<I> m_holder;
};

class AllocatorProvider : private InterfaceProvider<IAllocator> {
public:
    explicit AllocatorProvider(IServiceLocator* locator) : InterfaceProvider(locator) {}
    IAllocator* GetAllocator() const noexcept { return m_holder.get(); }
};

class TracerProvider : private InterfaceProvider<ITracer> {
public:
    explicit TracerProvider(IServiceLocator* locator) : InterfaceProvider(locator) {}
    ITracer* GetTracer() const noexcept { return m_holder.get(); }
};

class ServiceLocatorProvider : private InterfaceProvider<IServiceLocator> {
public:
    explicit ServiceLocatorProvider(IServiceLocator* locator) : InterfaceProvider(locator) {}
    IServiceLocator* GetServiceLocator() const noexcept { return m_holder.get(); }
};

template <class Provider>
class ServiceStrategyAdapter : public Provider {
public:
    using Provider::Provider;
};

// First and Second built from the locator in that order, released in reverse.
template <class First, class Second>
class CompositeServiceStrategy : public First, public Second {
public:
    explicit CompositeServiceStrategy(IServiceLocator* locator) : First(locator), Second(locator) {}
};

namespace detail {

template <class... S>
struct ComposeStrategies;

template <>
struct ComposeStrategies<> {
    using type = NoServiceStrategy;
};

template <class S, class... Rest>
struct ComposeStrategies<S, Rest...> {
    using rest = typename ComposeStrategies<Rest...>::type;
    using type = std::conditional_t<
        std::is_same_v<S, NoServiceStrategy>, rest,
        std::conditional_t<std::is_same_v<rest, NoServiceStrategy>, S, CompositeServiceStrategy<S, rest>>>;
};

}  // namespace detail

// A chain of CompositeServiceStrategy pairs over the strategies that are not NoServiceStrategy.
template <class S1, class S2 = NoServiceStrategy, class S3 = NoServiceStrategy, class S4 = NoServiceStrategy,
          class S5 = NoServiceStrategy>
using CompositeServiceStrategyHelper = typename detail::ComposeStrategies<S1, S2, S3, S4, S5>::type;

// The strategy of almost every component: allocator, tracer (GetTracer()) and the creating locator
// (GetServiceLocator()), acquired in that order.
using DefaultServiceStrategy = CompositeServiceStrategyHelper<
    ServiceStrategyAdapter<AllocatorProvider>, ServiceStrategyAdapter<TracerProvider>,
    ServiceStrategyAdapter<ServiceLocatorProvider>, NoServiceStrategy, NoServiceStrategy>;

// One required reference per listed interface, acquired in list order; Get<I>() gives it.
template <class... I>
class ServiceProvider : public InterfaceProvider<I>... {
public:
    explicit ServiceProvider(IServiceLocator* locator) : InterfaceProvider<I>(locator)... {}

    template <class J>
    J* Get() const noexcept {
        return InterfaceProvider<J>::m_holder.get();
    }
};

template <class Strategy>
class ObjectRootEx : public Strategy {
public:
    ObjectRootEx() = default;
    explicit ObjectRootEx(IServiceLocator* locator) : Strategy(locator) {}
};

// ---- Wrappers ------------------------------------------------------------------------------------

// Factory policies of ozu::Object.
struct LocatorObjectFactory;
struct SimpleObjectFactory;

namespace detail {

template <class T>
struct FactoryPolicyOf {
    using type = LocatorObjectFactory;
};

template <class T>
requires requires {
    typename T::ObjectFactoryPolicy;
}
struct FactoryPolicyOf<T> {
    using type = typename T::ObjectFactoryPolicy;
};

// T made concrete, to ask which constructors T has (a class leaves only the IObject operations to its
// wrapper, so it is abstract itself).
template <class T>
struct ConstructProbe final : T {
    using T::T;
    uint32_t AddRef() override { return 0; }
    uint32_t Release() override { return 0; }
    result_t QueryInterface(iid_t, void**) override { return eNoInterface; }
};

// Components take the creating locator; classes without such a constructor are built without it.
template <class Wrapper, class T>
Wrapper* ConstructIn(void* memory, IServiceLocator* locator) {
    if constexpr (std::is_constructible_v<ConstructProbe<T>, IServiceLocator*>) {
        return new (memory) Wrapper(locator);
    } else {
        return new (memory) Wrapper();
    }
}

}  // namespace detail

// T with a reference count starting at 1, QueryInterface over T's interface list (an unknown id clears
// *out) and FinalRelease at the last Release. The counting base is built before T, so a constructor
// that throws leaves the module counter as it was.
template <class T, class Factory>
class Object final : public ObjectModuleAutoLockTyped<T>, public T {
public:
    template <class... Args>
    explicit Object(Args&&... args) : T(std::forward<Args>(args)...) {}

    uint32_t AddRef() override { return m_count.Increment(); }

    uint32_t Release() override {
        const uint32_t count = m_count.Decrement();
        if (count == 0) {
            Factory::Destroy(this);
        }
        return count;
    }

    result_t QueryInterface(iid_t iid, void** out) override {
        void* view = detail::FindInterface<T>(this, iid);
        if (view == nullptr) {
            *out = nullptr;
            return eNoInterface;
        }
        AddRef();
        *out = view;
        return sOk;
    }

private:
    friend struct LocatorObjectFactory;
    friend struct SimpleObjectFactory;

    detail::RefCounter m_count{1};
    objptr_t<IAllocator> m_allocator;  // where the memory came from (locator policy only)
};

// Memory from the locator's ozu::IAllocator.
struct LocatorObjectFactory {
    // Builds T(locator), or T(), in memory of the locator's allocator; *out gets the object with one
    // reference. A missing allocator returns the locator's result; an exception is traced through the
    // locator's tracer and turned into its result. Nothing is stored on failure.
    template <class T>
    static result_t Create(IServiceLocator* locator, Object<T, LocatorObjectFactory>** out) {
        using Wrapper = Object<T, LocatorObjectFactory>;
        objptr_t<IAllocator> allocator;
        if (locator == nullptr) {
            return eInvalidArgument;
        }
        const result_t result = GetInterface(locator, allocator.Ref());
        if (OZU_FAILED(result)) {
            return result;
        }
        try {
            void* memory = allocator->Alloc(sizeof(Wrapper));
            if (memory == nullptr) {
                throw std::bad_alloc();
            }
            Wrapper* object = nullptr;
            try {
                object = detail::ConstructIn<Wrapper, T>(memory, locator);
            } catch (...) {
                allocator->Free(memory);
                throw;
            }
            object->m_allocator = std::move(allocator);
            *out = object;
            return sOk;
        } catch (...) {
            return ManageException(locator, kObjectConstructionFailed);
        }
    }

    template <class T>
    static void Destroy(Object<T, LocatorObjectFactory>* object) noexcept {
        using Wrapper = Object<T, LocatorObjectFactory>;
        // The allocator must outlive the object it frees.
        objptr_t<IAllocator> allocator = std::move(object->m_allocator);
        detail::RunFinalRelease(static_cast<T&>(*object));
        object->~Wrapper();
        allocator->Free(object);
    }
};

// Ordinary heap memory (new and delete).
struct SimpleObjectFactory {
    // Builds T(locator), or T() for a class without such a constructor, with new; an exception is traced
    // through the locator's tracer and turned into its result.
    template <class T>
    static result_t Create(IServiceLocator* locator, Object<T, SimpleObjectFactory>** out) {
        using Wrapper = Object<T, SimpleObjectFactory>;
        try {
            void* memory = ::operator new(sizeof(Wrapper));
            try {
                *out = detail::ConstructIn<Wrapper, T>(memory, locator);
            } catch (...) {
                ::operator delete(memory);
                throw;
            }
            return sOk;
        } catch (...) {
            return ManageException(locator, kObjectConstructionFailed);
        }
    }

    template <class T>
    static void Destroy(Object<T, SimpleObjectFactory>* object) noexcept {
        detail::RunFinalRelease(static_cast<T&>(*object));
        delete object;
    }
};

// Creates T with its factory policy, runs its FinalConstruct and stores it in *out with one reference.
// A failing FinalConstruct releases the object (which runs FinalRelease) and is returned; *out is then
// left empty.
template <class T>
result_t CreateInstance(IServiceLocator* raw, T** out) {
    using Factory = typename detail::FactoryPolicyOf<T>::type;
    Object<T, Factory>* object = nullptr;
    const result_t created = Factory::template Create<T>(raw, &object);
    if (OZU_FAILED(created)) {
        return created;
    }
    result_t result = sOk;
    if constexpr (requires { static_cast<T*>(object)->FinalConstruct(); }) {
        try {
            result = static_cast<T*>(object)->FinalConstruct();
        } catch (...) {
            result = ManageException(raw, kObjectConstructionFailed);
        }
    }
    if (OZU_FAILED(result)) {
        object->Release();
        return result;
    }
    *out = object;
    return sOk;
}

template <class L, class T>
result_t CreateInstance(const objptr_t<L>& locator, T** out) {
    return CreateInstance(static_cast<IServiceLocator*>(locator.get()), out);
}

// CreateInstance of T, handed out as one of its interfaces: *out is left as it was on failure.
template <class T, class I>
requires std::is_convertible_v<T*, I*> result_t CreateInstanceAs(IServiceLocator* locator, I** out) {
    T* created = nullptr;
    const result_t result = CreateInstance(locator, &created);
    if (OZU_SUCCEEDED(result)) {
        *out = created;
    }
    return result;
}

namespace detail {

// T on the process heap with a count starting at 1 and no hooks: whoever creates it calls its
// FinalConstruct, its destructor does the final work. An unknown id leaves *out unchanged.
template <class T, class Allocator>
class ObjectImpl final : public T, public ObjectModuleAutoLockTyped<ObjectImpl<T, Allocator>> {
public:
    // A new object with one reference; std::bad_alloc and the constructor's exceptions reach the caller.
    template <class... Args>
    static ObjectImpl* Create(Args&&... args) {
        void* memory = Allocator::allocate(sizeof(ObjectImpl));
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        try {
            return new (memory) ObjectImpl(std::forward<Args>(args)...);
        } catch (...) {
            Allocator::deallocate(memory);
            throw;
        }
    }

    uint32_t AddRef() override { return m_count.Increment(); }

    uint32_t Release() override {
        const uint32_t count = m_count.Decrement();
        if (count == 0) {
            this->~ObjectImpl();
            Allocator::deallocate(this);
        }
        return count;
    }

    result_t QueryInterface(iid_t iid, void** out) override {
        void* view = FindInterface<T>(this, iid);
        if (view == nullptr) {
            return eNoInterface;
        }
        AddRef();
        *out = view;
        return sOk;
    }

private:
    template <class... Args>
    explicit ObjectImpl(Args&&... args) : T(std::forward<Args>(args)...) {}

    RefCounter m_count{1};
};

}  // namespace detail

// Implements exactly one interface I with its own count, starting at 0 so that the first owner's
// objptr_t takes the first reference; deleted at the last Release. An unknown id leaves *out unchanged.
// A class derived from it may itself be wrapped in ozu::Object, whose count then takes over.
template <class Strategy, class I>
class SimpleObjectBase : public ObjectRootEx<Strategy>,
                         public I,
                         private ObjectModuleAutoLockTyped<object::InterfaceList<I>> {
public:
    using InterfaceList = object::InterfaceList<I>;

    uint32_t AddRef() override { return m_count.Increment(); }

    uint32_t Release() override {
        const uint32_t count = m_count.Decrement();
        if (count == 0) {
            delete this;
        }
        return count;
    }

    result_t QueryInterface(iid_t iid, void** out) override {
        if (iid != 0 && iid != IidOf<I>()) {
            return eNoInterface;
        }
        AddRef();
        *out = static_cast<I*>(this);
        return sOk;
    }

protected:
    using ObjectRootEx<Strategy>::ObjectRootEx;
    virtual ~SimpleObjectBase() = default;

private:
    detail::RefCounter m_count{0};
};

namespace object {

// T living in the scope that holds it (a local or a member): AddRef and Release change nothing and
// return 0.
template <class T>
class Scoped final : public T {
public:
    template <class... Args>
    explicit Scoped(Args&&... args) : T(std::forward<Args>(args)...) {}

    uint32_t AddRef() override { return 0; }
    uint32_t Release() override { return 0; }

    // Answers id 0 only, with the primary view.
    result_t QueryInterface(iid_t iid, void** out) override {
        *out = iid == 0 ? detail::FindInterface<T>(this, 0) : nullptr;
        return *out == nullptr ? eNoInterface : sOk;
    }
};

}  // namespace object
}  // namespace ozu
