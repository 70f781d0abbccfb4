#pragma once

// The view of a remote-call stub that its holder uses to end the channel it is reached through.

#include "ozu/rtl/object.h"

namespace ozu {

// What a stand-in of an object of another process (a remote-call stub) answers for itself, never
// passing the request on to the far object. Disconnect ends the channel the object is reached through at
// once and without waiting for anything: the other process sees the channel closed, and every call
// through it fails from then on. Any thread.
class IRemoteObject : public IObject {
public:
    OZU_DECLARE_IID(0x4D1C0B57);

    virtual void Disconnect() noexcept = 0;

protected:
    ~IRemoteObject() = default;
};

}  // namespace ozu
