// The pure interfaces that the device library and the firmware engine implement.
#pragma once

#include "Mendrake/Mendrake_export.h"

namespace Korvo::Ostrand::Interfaces::Mendrake {

class MENDRAKE_EXPORT IObserver {
 public:
  virtual void Update() = 0;

 protected:
  IObserver() = default;
  IObserver(const IObserver&) {}
  IObserver& operator=(const IObserver&) { return *this; }
  ~IObserver() = default;  // observers are never deleted through this interface
};

class MENDRAKE_EXPORT ISubject {
 public:
  virtual ~ISubject() = default;
  virtual void RegisterObserver(IObserver* observer) = 0;
  // Does nothing unless a subject lets observers go.
  virtual void UnRegisterObserver(IObserver* /*observer*/) {}
  virtual void NotifyObservers() = 0;

 protected:
  ISubject() = default;
  ISubject(const ISubject&) {}
  ISubject& operator=(const ISubject&) { return *this; }
};

class MENDRAKE_EXPORT IParvellMediator {
 public:
  // Delivers message `message` with its payload record; the result is the receiver's.
  virtual int Receive(int message, void* payload) = 0;

 protected:
  IParvellMediator() = default;
  IParvellMediator(const IParvellMediator&) {}
  IParvellMediator& operator=(const IParvellMediator&) { return *this; }
  ~IParvellMediator() = default;
};

}  // namespace Korvo::Ostrand::Interfaces::Mendrake
