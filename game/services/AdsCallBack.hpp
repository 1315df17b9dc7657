#pragma once
// The listener of an interstitial shown on request: told when the advert opens, and when it has
// closed or none was loaded.

#include <memory>

namespace wj {

class AdsCallBack {
public:
    AdsCallBack() = default;
    AdsCallBack(const AdsCallBack&) = delete;
    AdsCallBack& operator=(const AdsCallBack&) = delete;
    virtual ~AdsCallBack() = default;

    virtual void AdsIsOpened() = 0;
    virtual void AdsIsClosed() = 0;

private:
    friend class callback_ref;
    // Expires with the listener, so whoever holds a callback_ref learns that it is gone.
    std::shared_ptr<const AdsCallBack*> presence_ = std::make_shared<const AdsCallBack*>(this);
};

/// A listener held across frames. An advert's events can arrive after the listener's scene has
/// been replaced; a listener that no longer exists then counts as none. Main thread only.
class callback_ref {
public:
    callback_ref() = default;
    callback_ref(AdsCallBack* listener) // NOLINT: made from listeners freely
        : listener_(listener), presence_(listener != nullptr ? listener->presence_ : nullptr) {}

    AdsCallBack* get() const { return presence_.expired() ? nullptr : listener_; }

private:
    AdsCallBack* listener_ = nullptr;
    std::weak_ptr<const AdsCallBack*> presence_;
};

} // namespace wj
