#pragma once

// The client side of the object model: the root interface ozu::IObject, the locator, factory and runnable
// interfaces, the owning pointer ozu::objptr_t and the helpers through which code obtains and casts
// interfaces. Reference counts are the objects' own business and are thread-safe; an objptr_t itself
// is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "ozu/rtl/result.h"

namespace ozu {

using iid_t = std::uint32_t;
// The boolean of interface signatures: 0 false, any other value true.
using bool_t = std::uint8_t;

// Declares the id of the interface it is written in: `OZU_DECLARE_IID(0x84B5BC07);`. Every interface
// declares its own; one that forgets it would silently answer to its base's id.
#define OZU_DECLARE_IID(id) static constexpr ::ozu::iid_t kInterfaceId = (id)

template <class I>
constexpr iid_t IidOf() {
    return I::kInterfaceId;
}

// The root of every interface. Interfaces have no virtual destructor: an object ends through Release,
// which keeps the first three virtual slots AddRef, Release and QueryInterface in every interface.
class IObject {
public:
    OZU_DECLARE_IID(0x00000000);

    // Adds one reference and returns the new count.
    virtual std::uint32_t AddRef() = 0;
    // Drops one reference and returns the new count; at 0 the object has destroyed itself.
    virtual std::uint32_t Release() = 0;
    // Stores the requested view with one new reference and returns sOk, or returns eNoInterface.
    // Id 0 gives the primary view.
    virtual result_t QueryInterface(iid_t iid, void** out) = 0;

protected:
    ~IObject() = default;
};

// Hands out services by interface id; key 0 asks for the default provider, another key names a class.
class IServiceLocator : public IObject {
public:
    OZU_DECLARE_IID(0x84B5BC07);

    // On success *out holds one new reference; on failure nothing is stored.
    virtual result_t GetService(iid_t iid, std::uint32_t key, void** out) = 0;

protected:
    ~IServiceLocator() = default;
};

// Creates one object with the given locator and returns its interface iid.
class IObjectFactory : public IObject {
public:
    OZU_DECLARE_IID(0x80077A33);

    virtual result_t CreateInstance(IServiceLocator* locator, iid_t iid, void** out) = 0;

protected:
    ~IObjectFactory() = default;
};

// The base of notification interfaces: a component hands an object of one to a source of
// notifications, which calls it back on its own threads until the component withdraws it.
class IEvents : public IObject {
public:
    OZU_DECLARE_IID(0x2C6A9E47);

protected:
    ~IEvents() = default;
};

// A job run by timers and thread pools.
class IRunnable : public IObject {
public:
    OZU_DECLARE_IID(0xE8305A5D);

    virtual void Run(void* context) = 0;

protected:
    ~IRunnable() = default;
};

// Calls Release of p when p is not null.
template <class I>
void ReleaseInterface(I* p) noexcept {
    if (p != nullptr) {
        p->Release();
    }
}

template <class I>
class objptr_t;

namespace detail {

template <class I>
I* RawInterface(I* p) noexcept {
    return p;
}

template <class I>
I* RawInterface(const objptr_t<I>& p) noexcept {
    return p.get();
}

}  // namespace detail

// Owning pointer to an interface: holds one reference to its pointee (or nothing). Copying adds a
// reference, assignment takes the new reference before dropping the old one, destruction and reset drop
// it. Ref() lends the slot as an out-parameter for calls that store one new reference.
template <class I>
class objptr_t {
public:
    using element_type = I;

    objptr_t() noexcept = default;
    objptr_t(std::nullptr_t) noexcept {}
    // Takes p with a new reference, or, with addRef false, adopts the reference the caller owns.
    objptr_t(I* p, bool addRef = true) noexcept : m_p(p) {
        if (m_p != nullptr && addRef) {
            m_p->AddRef();
        }
    }
    objptr_t(const objptr_t& other) noexcept : objptr_t(other.m_p) {}
    objptr_t(objptr_t&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U>
    objptr_t(const objptr_t<U>& other) noexcept : objptr_t(static_cast<I*>(other.get())) {}
    template <class U>
    objptr_t(objptr_t<U>&& other) noexcept : m_p(other.Detach()) {}
    ~objptr_t() { ReleaseInterface(m_p); }

    objptr_t& operator=(const objptr_t& other) noexcept {
        objptr_t(other).swap(*this);
        return *this;
    }
    objptr_t& operator=(objptr_t&& other) noexcept {
        objptr_t(std::move(other)).swap(*this);
        return *this;
    }
    objptr_t& operator=(I* p) noexcept {
        objptr_t(p).swap(*this);
        return *this;
    }

    I* get() const noexcept { return m_p; }
    I* operator->() const noexcept { return m_p; }
    I& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    void reset() noexcept { objptr_t().swap(*this); }
    void reset(I* p) noexcept { objptr_t(p).swap(*this); }
    void swap(objptr_t& other) noexcept { std::swap(m_p, other.m_p); }

    // The address of the stored pointer, for calls that write one new reference there. A reference
    // still held is dropped first, so it cannot leak when the slot is overwritten.
    I** Ref() noexcept {
        reset();
        return &m_p;
    }

    // Gives up ownership without releasing: the caller now owns the reference.
    I* Detach() noexcept { return std::exchange(m_p, nullptr); }

    // Asks the pointee for the interface of out (typically another objptr_t's Ref()).
    template <class U>
    result_t QueryInterface(U** out) const noexcept {
        if (m_p == nullptr) {
            return eInvalidArgument;
        }
        return m_p->QueryInterface(IidOf<U>(), reinterpret_cast<void**>(out));
    }

    friend bool operator==(const objptr_t& a, const objptr_t& b) noexcept { return a.m_p == b.m_p; }
    friend bool operator==(const objptr_t& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

private:
    I* m_p = nullptr;
};

template <class I>
using intrusive_ptr = objptr_t<I>;

// The default provider of I from the locator (a raw pointer or an objptr_t): GetService(IidOf<I>(), 0).
template <class L, class I>
result_t GetInterface(const L& locator, I** out) noexcept {
    return detail::RawInterface(locator)->GetService(IidOf<I>(), 0, reinterpret_cast<void**>(out));
}

// The provider of I registered under key (for example a class id).
template <class L, class I>
result_t GetInterface(const L& locator, std::uint32_t key, I** out) noexcept {
    return detail::RawInterface(locator)->GetService(IidOf<I>(), key, reinterpret_cast<void**>(out));
}

// The object's own QueryInterface for I; used on `this` to hand out one of one's own interfaces.
template <class T, class I>
result_t QueryInterface(T* object, I** out) noexcept {
    return object->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(out));
}

// QueryInterface of another interface pointer (raw or objptr_t) for I.
template <class S, class I>
result_t query_interface_cast(const S& source, I** out) noexcept {
    auto* raw = detail::RawInterface(source);
    if (raw == nullptr) {
        return eInvalidArgument;
    }
    return raw->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(out));
}

}  // namespace ozu
