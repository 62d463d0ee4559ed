// Connection points over the platform's managers, which advise sinks by their event interface.
#include "MbnDevice/ConnectionPoint.h"

namespace Korvo::Ostrand {

// The switch has no default, so compilers that warn about unhandled enumerators point here when
// MbnIid grows; other values come out as "IID_?".
const char* IidName(MbnIid iid) {
  switch (iid) {
    case MbnIid::IUnknown: return "IID_IUnknown";
    case MbnIid::IMbnInterfaceManagerEvents: return "IID_IMbnInterfaceManagerEvents";
    case MbnIid::IMbnInterfaceEvents: return "IID_IMbnInterfaceEvents";
    case MbnIid::IMbnDeviceServicesEvents: return "IID_IMbnDeviceServicesEvents";
    case MbnIid::IMbnVendorSpecificEvents: return "IID_IMbnVendorSpecificEvents";
    case MbnIid::IMbnVendorSpecificOperation: return "IID_IMbnVendorSpecificOperation";
    case MbnIid::IConnectionPointContainer: return "IID_IConnectionPointContainer";
  }
  return "IID_?";
}

namespace {

// One template serves both managers: if constexpr compiles only the branch for its Manager, so
// neither manager needs the other's Advise overloads. The shared pointer keeps the manager alive
// as long as a point to it exists.
template <class Manager>
class ManagerConnectionPoint final : public IConnectionPoint {
 public:
  ManagerConnectionPoint(std::shared_ptr<Manager> manager, MbnIid iid) : manager_(std::move(manager)), iid_(iid) {}

  HRESULT Advise(void* sink, DWORD* cookie) override {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    if constexpr (std::is_same_v<Manager, mbn::IMbnInterfaceManager>) {
      switch (iid_) {
        case MbnIid::IMbnInterfaceManagerEvents:
          // The void pointer must have been made from exactly this interface type. A sink with
          // several event bases has a different address for each, so a pointer to another base
          // would call through the wrong table.
          return manager_->Advise(static_cast<mbn::IMbnInterfaceManagerEvents*>(sink), cookie);
        case MbnIid::IMbnInterfaceEvents:
          return manager_->Advise(static_cast<mbn::IMbnInterfaceEvents*>(sink), cookie);
        case MbnIid::IMbnVendorSpecificEvents:
          return manager_->Advise(static_cast<mbn::IMbnVendorSpecificEvents*>(sink), cookie);
        default:
          // FindConnectionPoint makes points only for the three cases above, so a point made there
          // does not end here.
          return E_NOINTERFACE;
      }
    } else {
      return manager_->Advise(static_cast<mbn::IMbnDeviceServicesEvents*>(sink), cookie);
    }
  }

  HRESULT Unadvise(DWORD cookie) override { return manager_->Unadvise(cookie); }

 private:
  std::shared_ptr<Manager> manager_;
  MbnIid iid_;
};

template <class Manager>
class ManagerContainer final : public IConnectionPointContainer {
 public:
  explicit ManagerContainer(std::shared_ptr<Manager> manager) : manager_(std::move(manager)) {}

  // Each call makes a new point. The points keep no advice of their own, so a cookie belongs to
  // the manager and not to the point that returned it.
  HRESULT FindConnectionPoint(MbnIid iid, std::shared_ptr<IConnectionPoint>* point) override {
    if (point == nullptr) return E_POINTER;
    // Cleared first, so a refused iid leaves the caller with an empty pointer and not an earlier
    // point.
    point->reset();
    bool offered = false;
    if constexpr (std::is_same_v<Manager, mbn::IMbnInterfaceManager>) {
      offered = iid == MbnIid::IMbnInterfaceManagerEvents || iid == MbnIid::IMbnInterfaceEvents ||
                iid == MbnIid::IMbnVendorSpecificEvents;
    } else {
      offered = iid == MbnIid::IMbnDeviceServicesEvents;
    }
    // A null manager gets the same answer as an iid that is not offered; this is why the point can
    // use manager_ without a check.
    if (!offered || manager_ == nullptr) return mbn::CONNECT_E_NOCONNECTION;
    *point = std::make_shared<ManagerConnectionPoint<Manager>>(manager_, iid);
    return S_OK;
  }

 private:
  std::shared_ptr<Manager> manager_;
};

}  // namespace

std::shared_ptr<IConnectionPointContainer> ConnectionPointsOf(std::shared_ptr<mbn::IMbnInterfaceManager> manager) {
  return std::make_shared<ManagerContainer<mbn::IMbnInterfaceManager>>(std::move(manager));
}

std::shared_ptr<IConnectionPointContainer> ConnectionPointsOf(std::shared_ptr<mbn::IMbnDeviceServicesManager> manager) {
  return std::make_shared<ManagerContainer<mbn::IMbnDeviceServicesManager>>(std::move(manager));
}

}  // namespace Korvo::Ostrand
