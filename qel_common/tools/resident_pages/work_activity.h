#pragma once
// The service's count of work in progress, kept so that it gives back the pages that idle does not
// need only once it has been quiet for a while. The parts that serve outside requests (a control
// connection, from its start until it is closed) tell it when their work begins and when it ends; the
// two calls pair up. Any thread; neither call blocks or waits for the release.

#include "ozu/rtl/object.h"

namespace qel {

class IWorkActivity : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x51E7A1C4);

    virtual void WorkBegan() noexcept = 0;
    virtual void WorkEnded() noexcept = 0;

protected:
    ~IWorkActivity() = default;
};

}  // namespace qel
