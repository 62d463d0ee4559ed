/*
 * Holds FIRMWARE_RECOMMENDATION copies in one mutex-guarded list: AdoptFrom() turns the raw
 * pointer of a matching notification into an owning entry, and Clear() destroys every entry at
 * once.
 */
#include "dispatcher/delivered_recommendations.h"

#include <memory>
#include <mutex>
#include <vector>

#include "Mendrake/DispatchVocabulary.h"
#include "Varnholt/Varnholt.h"

namespace Korvo::Ostrand::Interfaces::Varnholt::delivered_recommendations {
namespace {

struct Store {
  std::mutex lock;
  std::vector<std::unique_ptr<FIRMWARE_RECOMMENDATION>> copies;
};

Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace

void AdoptFrom(const DispatchObj& obj) {
  CParmObj event, pointer;
  // A record may be adopted once only: a second unique_ptr to it would delete it twice.
  if (obj.GetCode() != cmdNotify || !obj.GetParam(prmEvent, &event) || event.GetIntValue() != eRecommendationReady ||
      !obj.GetParam(prmPointer, &pointer) || pointer.GetPtrValue() == nullptr) {
    return;
  }
  Store& store = TheStore();
  std::lock_guard held(store.lock);
  store.copies.emplace_back(static_cast<FIRMWARE_RECOMMENDATION*>(pointer.GetPtrValue()));
}

void Clear() {
  Store& store = TheStore();
  std::lock_guard held(store.lock);
  store.copies.clear();
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt::delivered_recommendations
