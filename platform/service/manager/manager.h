// The service control manager: listens for client requests on its socket in the stand-in root,
// starts services' programs with their control channels, delivers controls and keeps the
// status each service reports.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/service/line_channel.h"
#include "platform/service/service.h"

namespace platform::service {

struct ManagerOptions {
  int answerTimeoutMs = 30000;  // a program's connection, a handler's answer, a stop at shutdown
};

class Manager {
 public:
  explicit Manager(ManagerOptions options) : options_(options) {}
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Binds the socket; false with a message on failure.
  bool Listen(std::string* failure);
  // Serves requests until one asks to quit, then shuts the running services down.
  void Run();

 private:
  struct Service {
    std::string name;
    SERVICE_STATUS status{};
    pid_t pid = -1;
    int controlFd = -1;
    int statusFd = -1;
    std::unique_ptr<LineReader> controlReader;
    std::mutex controlLock;  // one control at a time, as the handler runs one at a time
  };

  // Runs `work` on a thread of its own; threads that have finished are joined on the way, so
  // a long-running manager keeps only the threads still at work.
  void Spawn(std::function<void()> work);
  void JoinFinished();
  void Serve(int connection);
  std::vector<std::string> Handle(const std::vector<std::string>& request, bool trusted);
  std::vector<std::string> Start(const std::string& name);
  std::vector<std::string> Status(const std::string& name);
  std::vector<std::string> Control(const std::string& name, DWORD control, DWORD eventType, DWORD sessionId);
  std::vector<std::string> Session(DWORD eventType, DWORD sessionId, const std::string& user);
  void ReadStatusReports(std::shared_ptr<Service> service, int fd);
  void Reap(std::shared_ptr<Service> service, pid_t pid);
  void ShutDownServices();
  std::shared_ptr<Service> Find(const std::string& name);

  ManagerOptions options_;
  int listenFd_ = -1;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<Service>> services_;  // by folded name
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
  bool quitting_ = false;
};

}  // namespace platform::service
