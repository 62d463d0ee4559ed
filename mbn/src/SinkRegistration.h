// What the event sinks share: the one sink of each type per process, made and advised by its
// register message, unadvised and deleted by its unregister message. Each sink says only which
// events interfaces it advises, where, and what it logs when that fails.
#pragma once

#include <memory>
#include <mutex>

#include "DeviceLog.h"
#include "MbnDevice/CMBNDeviceMediator.h"

namespace Korvo::Ostrand {

// The sink's own function and source file, under which the shared code logs: the log reads as
// if each sink carried this code itself.
struct SinkLogSite {
  const char* prettyFunction;
  const char* file;
  int line;
};
#define MBN_SINK_LOG_SITE() (::Korvo::Ostrand::SinkLogSite{__PRETTY_FUNCTION__, __FILE__, __LINE__})

// One events interface advised at a connection point, and the cookie that unadvises it.
struct SinkAdvice {
  std::shared_ptr<IConnectionPoint> point;
  DWORD cookie = 0;
};

// What a failed advice logs; each is a format taking the HRESULT.
struct SinkAdviceTexts {
  const char* queryInterfaceFailed;
  const char* adviseFailed;
};

// Sink befriends CSinkRegistration<Sink> (its constructor and destructor are private) and has
// a CMBNDeviceMediator* m_mediator.
template <class Sink>
class CSinkRegistration {
 public:
  // Makes the sink if there is none, gives it the mediator and answers adviseEvents(sink); with
  // no mediator, unregisters the sink and leaves the answer as it was.
  template <class AdviseEvents>
  static void Register(HRESULT* answer, const SinkLogSite& site, AdviseEvents adviseEvents) {
    if (answer == nullptr) {
      Log(site, "pPayLoad is not of type HRESULT");
      return;
    }
    std::unique_lock lock(s_lock);
    if (s_sink == nullptr) s_sink = new Sink();
    Sink* sink = s_sink;
    sink->m_mediator = CMBNDeviceMediator::GetInstance();
    if (sink->m_mediator == nullptr) {
      Log(site, "CMBNDeviceMediator::GetInstance() returned NULL!");
      lock.unlock();
      Sink::Unregister();
      return;
    }
    *answer = adviseEvents(*sink);
  }

  // Takes the sink away, unadviseEvents(sink) and deletes it. Unadvise returns once no callback
  // to the sink is running, so it may go right after.
  template <class UnadviseEvents>
  static void Unregister(UnadviseEvents unadviseEvents) {
    Sink* sink = nullptr;
    {
      std::lock_guard lock(s_lock);
      sink = s_sink;
      s_sink = nullptr;
    }
    if (sink == nullptr) return;
    unadviseEvents(*sink);
    delete sink;
  }

  // Register and Unregister of a sink with the one events interface `iid`, advised in its m_advice.
  static void RegisterOne(HRESULT* answer, const SinkLogSite& site, MbnIid iid, int message,
                          const SinkAdviceTexts& texts) {
    Register(answer, site, [&](Sink& sink) { return Advise(sink, iid, message, sink.m_advice, texts, site); });
  }
  static void UnregisterOne() {
    Unregister([](Sink& sink) { Unadvise(sink, sink.m_advice); });
  }

  // Unless already advised: asks the mediator (`message`) for the connection point of `iid` and
  // advises the sink's `iid` interface there. Answers E_FAIL without a point, else what
  // QueryInterface or Advise answered; a failed Advise gives back the reference taken.
  static HRESULT Advise(Sink& sink, MbnIid iid, int message, SinkAdvice& advice, const SinkAdviceTexts& texts,
                        const SinkLogSite& site) {
    if (advice.point != nullptr) return S_OK;
    PAYLOAD_GETCONNECTIONPOINT payload{iid, nullptr};
    sink.m_mediator->Receive(message, &payload);
    if (payload.connectionPoint == nullptr) return E_FAIL;
    void* events = nullptr;
    HRESULT hr = sink.QueryInterface(iid, &events);
    if (FAILED(hr)) {
      Log(site, texts.queryInterfaceFailed, hr);
      return hr;
    }
    hr = payload.connectionPoint->Advise(events, &advice.cookie);
    if (FAILED(hr)) {
      Log(site, texts.adviseFailed, hr);
      sink.Release();
    } else {
      advice.point = payload.connectionPoint;
    }
    return hr;
  }

  static void Unadvise(Sink& sink, SinkAdvice& advice) {
    if (advice.point == nullptr) return;
    advice.point->Unadvise(advice.cookie);
    advice.point.reset();
    sink.Release();
  }

  // QueryInterface of a sink with the one events interface Events, known as eventsIid.
  template <class Events>
  static HRESULT QueryInterface(Sink& sink, MbnIid eventsIid, MbnIid iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid != MbnIid::IUnknown && iid != eventsIid) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<Events*>(&sink);
    sink.AddRef();
    return S_OK;
  }

 private:
  template <class... Args>
  static void Log(const SinkLogSite& site, const char* format, Args... args) {
    Parvell::OutputDebug(Parvell::kLevelError, "Mendrake.dll", device_log::FunctionName(site.prettyFunction).c_str(),
                         site.file, site.line, format, args...);
  }

  static inline std::mutex s_lock;
  static inline Sink* s_sink = nullptr;
};

}  // namespace Korvo::Ostrand
