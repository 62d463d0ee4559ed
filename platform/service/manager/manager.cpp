/*
 * Runs services as child processes and answers one request per client connection, each on its own
 * thread. Run accepts, Serve reads the request and writes the reply, and Handle picks the method
 * that does the work. A started service has two socket pairs: controls go out and are answered on
 * one, status reports come in and are acknowledged on the other. Two more threads follow its
 * process, one storing its reports, one recording its end. lock_ guards the tables and each
 * service's status and pid; a service's controlLock covers its control channel and is taken before
 * lock_, never while holding it.
 */
#include "manager.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/fs/checked_folder.h"
#include "platform/service/manager_link.h"
#include "platform/service/program_file.h"
#include "platform/service/scm_paths.h"
#include "platform/service/service_database.h"
#include "platform/service/sessions.h"
#include "platform/text/ascii_case.h"
#include "platform/text/codec.h"

extern char** environ;

namespace platform::service {
namespace {

std::vector<std::string> Error(DWORD code) { return {"error", Number(code)}; }

// After "ok" the status starts at index 1 and the reply has 8 fields; after "error" and its code
// it starts at index 2 and the reply has 9.
std::vector<std::string> WithStatus(std::vector<std::string> reply, const SERVICE_STATUS& status) {
  AppendStatus(reply, status);
  return reply;
}

// The service table is keyed by this form, so "Backup" and "BACKUP" share one entry.
std::string Folded(const std::string& name) {
  std::string folded = name;
  text::MakeLowerAscii(folded);
  return folded;
}

bool IsPending(DWORD state) {
  return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_PAUSE_PENDING ||
         state == SERVICE_CONTINUE_PENDING;
}

// The accepted-controls bit a control needs; 0 for the controls every service takes.
DWORD AcceptBitFor(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return SERVICE_ACCEPT_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      return SERVICE_ACCEPT_PAUSE_CONTINUE;
    case SERVICE_CONTROL_SHUTDOWN:
      return SERVICE_ACCEPT_SHUTDOWN;
    case SERVICE_CONTROL_SESSIONCHANGE:
      return SERVICE_ACCEPT_SESSIONCHANGE;
    default:
      return 0;
  }
}

// The user the peer of a connection ran as when it connected; -1 when the kernel cannot tell.
uid_t PeerUser(int connection) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    // MayChange turns this value down, so a peer that cannot be identified may only ask for a
    // status.
    return static_cast<uid_t>(-1);
  }
  return credentials.uid;
}

// Only the manager's own user and root may change what runs; anyone may ask for a status, as
// on Windows where every signed-in user may query a service.
bool MayChange(uid_t peer) { return peer == geteuid() || peer == 0; }

// How long a start waits for the process of a service that has reported itself stopped.
constexpr auto kExitingProcessWait = std::chrono::seconds(10);

}  // namespace

Manager::~Manager() {
  if (listenFd_ >= 0) {
    close(listenFd_);
  }
}

bool Manager::Listen(std::string* failure) {
  const std::string path = ManagerSocketPath().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with a sun_path of 108 bytes, a path of 107 passes and one
  // of 108 is refused.
  if (path.size() >= sizeof address.sun_path) {
    *failure = "socket path too long: " + path;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  unlink(path.c_str());  // left by a manager that did not end cleanly
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The mode is set before anyone is listened to, whatever the umask made of it.
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(listenFd_, 64) != 0) {
    *failure = "cannot listen on " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void Manager::Spawn(std::function<void()> work) {
  JoinFinished();
  std::lock_guard held(lock_);
  // The thread cannot record itself finished before it is in the table: that needs this lock.
  std::thread thread([this, work = std::move(work)] {
    work();
    std::lock_guard done(lock_);
    finished_.push_back(std::this_thread::get_id());
  });
  const std::thread::id id = thread.get_id();
  threads_.emplace(id, std::move(thread));
}

// Threads are taken out of the table under the lock and joined after it is released, so a join
// never holds up threads that need lock_.
void Manager::JoinFinished() {
  std::vector<std::thread> finished;
  {
    std::lock_guard held(lock_);
    for (const std::thread::id id : finished_) {
      auto found = threads_.find(id);
      finished.push_back(std::move(found->second));
      threads_.erase(found);
    }
    finished_.clear();
  }
  for (std::thread& thread : finished) {
    thread.join();  // it has only its return left to do
  }
}

void Manager::Run() {
  for (;;) {
    const int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;  // the quit request shut the socket
    }
    Spawn([this, connection] { Serve(connection); });
  }
  // Clients lose the socket first, then the services are stopped, and the threads are joined last:
  // a service's reaper ends only after its process has.
  unlink(ManagerSocketPath().c_str());
  ShutDownServices();
  std::map<std::thread::id, std::thread> threads;
  {
    std::lock_guard held(lock_);
    // Joined without the lock, because each thread takes lock_ to record itself finished before it
    // can end.
    threads.swap(threads_);
    finished_.clear();
  }
  for (auto& [id, thread] : threads) {
    thread.join();
  }
}

void Manager::Serve(int connection) {
  LineReader reader(connection);
  const bool trusted = MayChange(PeerUser(connection));
  if (const auto request = reader.Read(options_.answerTimeoutMs); request && !request->empty()) {
    std::vector<std::string> reply;
    // This runs on a thread of its own, where an escaping exception would end the whole manager; a
    // refused folder becomes an access-denied reply instead.
    try {
      reply = Handle(*request, trusted);
    } catch (const fs::UnsafeFolderError& refusal) {
      std::fprintf(stderr, "korvoscm: %s\n", refusal.what());
      reply = Error(ERROR_ACCESS_DENIED);
    }
    WriteFields(connection, reply);
    // The reply is written before the listening socket is shut, so the client is answered before
    // Run starts to wind down.
    if ((*request)[0] == "quit" && trusted) {
      shutdown(listenFd_, SHUT_RDWR);
    }
  }
  close(connection);
}

std::vector<std::string> Manager::Handle(const std::vector<std::string>& request, bool trusted) {
  const std::string& verb = request[0];
  if (verb == "status" && request.size() == 2) {
    return Status(request[1]);
  }
  if (!trusted) {
    return Error(ERROR_ACCESS_DENIED);
  }
  if (verb == "start" && request.size() == 2) {
    return Start(request[1]);
  }
  if (verb == "control" && request.size() == 5) {
    return Control(request[1], ParseNumber(request[2]), ParseNumber(request[3]), ParseNumber(request[4]));
  }
  if (verb == "session" && request.size() == 4) {
    return Session(ParseNumber(request[1]), ParseNumber(request[2]), request[3]);
  }
  if (verb == "quit") {
    // Start tests quitting_ under the same lock, so a start that gets to its test after this is
    // refused.
    std::lock_guard held(lock_);
    quitting_ = true;
    return {"ok"};
  }
  return Error(ERROR_INVALID_PARAMETER);
}

// Shared ownership keeps the record alive for the caller after lock_ is released, even if a later
// Start puts a new one in the slot.
std::shared_ptr<Manager::Service> Manager::Find(const std::string& name) {
  std::lock_guard held(lock_);
  const auto found = services_.find(Folded(name));
  return found == services_.end() ? nullptr : found->second;
}

// Looks up the configuration, puts a fresh record in the table, spawns the program and waits for
// its "hello" before sending "start". An "ok" means the request was handed over, not that the
// service is running: its state then follows from its own reports.
std::vector<std::string> Manager::Start(const std::string& name) {
  const std::optional<ServiceConfig> config = database::Find(text::Utf8ToUtf16(name));
  if (!config) {
    return Error(ERROR_SERVICE_DOES_NOT_EXIST);
  }
  if (config->startType == SERVICE_DISABLED) {
    return Error(ERROR_SERVICE_DISABLED);
  }
  std::shared_ptr<Service> service;
  {
    std::unique_lock held(lock_);
    if (quitting_) {
      return Error(RPC_S_SERVER_UNAVAILABLE);
    }
    // The reference stays valid through the wait below, as inserting into a std::map does not move
    // its elements.
    std::shared_ptr<Service>& slot = services_[Folded(name)];
    if (slot && slot->pid > 0 && slot->status.dwCurrentState == SERVICE_STOPPED) {
      // It said it stopped and its process is on its way out: the start follows it.
      const std::shared_ptr<Service> old = slot;
      // The wait releases lock_, which Reap needs to clear the pid. It watches the old record
      // because another start may refill the slot meanwhile.
      changed_.wait_for(held, kExitingProcessWait, [&old] { return old->pid <= 0; });
    }
    if (slot && slot->pid > 0) {
      return Error(ERROR_SERVICE_ALREADY_RUNNING);
    }
    // The old record is not reused: the previous run's threads may still hold it, and their
    // clean-up must not touch the new run's descriptors.
    slot = std::make_shared<Service>();
    slot->name = text::Utf16ToUtf8(config->name);
    slot->status.dwServiceType = config->serviceType;
    slot->status.dwCurrentState = SERVICE_STOPPED;
    service = slot;
  }
  // Held until the handshake is over, so a Control for this record waits and the two never read
  // the control channel at once.
  std::lock_guard controlHeld(service->controlLock);

  std::vector<std::string> arguments;
  for (const std::u16string& argument : SplitCommandLine(config->commandLine)) {
    arguments.push_back(text::Utf16ToUtf8(argument));
  }
  if (arguments.empty()) {
    return Error(ERROR_FILE_NOT_FOUND);
  }
  arguments[0] = ProgramFile(text::Utf8ToUtf16(arguments[0])).string();
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // An inherited channel variable is dropped, so the one added below is the only one the program
    // sees.
    if (std::strncmp(*entry, kChannelVariable, std::strlen(kChannelVariable)) != 0) {
      variables.emplace_back(*entry);
    }
  }
  variables.push_back(std::string(kChannelVariable) + "=3,4");
  std::vector<char*> envp;
  for (std::string& variable : variables) {
    // Taken only once the list is complete: a growing vector moves its strings and could leave
    // these pointers dangling.
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);

  int control[2];
  int status[2];
  // Close-on-exec keeps these ends out of other programs; the duplicates made at 3 and 4 do not
  // carry the flag and reach this one.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
    return Error(error::FromErrno(errno));
  }
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, status) != 0) {
    close(control[0]);
    close(control[1]);
    return Error(error::FromErrno(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, control[1], 3);
  posix_spawn_file_actions_adddup2(&actions, status[1], 4);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // If the program's ends stayed open here, the manager would not see the stream end when the
  // program exits.
  close(control[1]);
  close(status[1]);
  if (spawned != 0) {
    close(control[0]);
    close(status[0]);
    return Error(error::FromErrno(spawned));
  }
  {
    std::lock_guard held(lock_);
    service->pid = pid;
    service->controlFd = control[0];
    service->statusFd = status[0];
    service->controlReader = std::make_unique<LineReader>(control[0]);
    // Set before the status reader starts, so it cannot overwrite the program's first report.
    service->status.dwCurrentState = SERVICE_START_PENDING;
    service->status.dwWin32ExitCode = ERROR_SUCCESS;
  }
  Spawn([this, service, fd = status[0]] { ReadStatusReports(service, fd); });
  Spawn([this, service, pid] { Reap(service, pid); });
  // The program must connect its dispatcher in time; then its service is asked to start.
  const auto hello = service->controlReader->Read(options_.answerTimeoutMs);
  if (!hello || (*hello)[0] != "hello" || !WriteFields(service->controlFd, {"start", service->name})) {
    kill(pid, SIGKILL);  // the reaper records it stopped
    return Error(ERROR_SERVICE_REQUEST_TIMEOUT);
  }
  return {"ok"};
}

// The database is not consulted: a name without a record, such as a service not yet started under
// this manager, is answered as stopped.
std::vector<std::string> Manager::Status(const std::string& name) {
  const std::shared_ptr<Service> service = Find(name);
  std::lock_guard held(lock_);
  SERVICE_STATUS status{};
  if (service) {
    status = service->status;
  } else {
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = SERVICE_STOPPED;
  }
  return WithStatus({"ok"}, status);
}

// Checks the control against the last known status, sends it and waits for the handler's result.
// controlLock is held throughout; lock_ is held only to copy the status, so reports can still
// arrive during the wait.
std::vector<std::string> Manager::Control(const std::string& name, DWORD control, DWORD eventType,
                                          DWORD sessionId) {
  const std::shared_ptr<Service> service = Find(name);
  if (!service) {
    SERVICE_STATUS stopped{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
    return WithStatus(Error(ERROR_SERVICE_NOT_ACTIVE), stopped);
  }
  std::lock_guard controlHeld(service->controlLock);
  SERVICE_STATUS before{};
  bool alive = false;
  {
    std::lock_guard held(lock_);
    before = service->status;
    alive = service->pid > 0;
  }
  const DWORD needed = AcceptBitFor(control);
  DWORD failure = ERROR_SUCCESS;
  // The order decides the error. A running service that accepts only SERVICE_ACCEPT_STOP passes
  // the first two tests, and a pause then fails with ERROR_INVALID_SERVICE_CONTROL without being
  // sent.
  if (before.dwCurrentState == SERVICE_STOPPED || !alive) {
    failure = ERROR_SERVICE_NOT_ACTIVE;
  } else if (IsPending(before.dwCurrentState) && control != SERVICE_CONTROL_INTERROGATE) {
    failure = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  } else if (needed != 0 && (before.dwControlsAccepted & needed) == 0) {
    failure = ERROR_INVALID_SERVICE_CONTROL;
  }
  if (failure != ERROR_SUCCESS) {
    return WithStatus(Error(failure), before);
  }
  DWORD result = ERROR_SERVICE_REQUEST_TIMEOUT;
  if (WriteFields(service->controlFd, {"control", Number(control), Number(eventType), Number(sessionId)})) {
    const auto answer = service->controlReader->Read(options_.answerTimeoutMs);
    if (answer && answer->size() == 2 && (*answer)[0] == "result") {
      result = ParseNumber((*answer)[1]);
    }
  }
  SERVICE_STATUS after{};
  {
    std::lock_guard held(lock_);
    // Read again because the service may have reported a new state on the other channel before it
    // answered.
    after = service->status;
  }
  return WithStatus(result == ERROR_SUCCESS ? std::vector<std::string>{"ok"} : Error(result), after);
}

std::vector<std::string> Manager::Session(DWORD eventType, DWORD sessionId, const std::string& user) {
  std::vector<std::shared_ptr<Service>> listeners;
  {
    // Reading, changing and writing the table under one lock keeps two session requests from
    // losing each other's change. Services are told only after the write has succeeded.
    std::lock_guard held(lock_);
    std::vector<SessionEntry> sessions = ReadSessionTable();
    ApplySessionEvent(sessions, eventType, sessionId, user);
    if (!WriteSessionTable(sessions)) {
      return Error(ERROR_ACCESS_DENIED);
    }
    // Only collected here: Control takes lock_ itself, and a std::mutex cannot be locked twice by
    // one thread.
    for (const auto& [key, service] : services_) {
      if (service->pid > 0 && service->status.dwCurrentState == SERVICE_RUNNING &&
          (service->status.dwControlsAccepted & SERVICE_ACCEPT_SESSIONCHANGE) != 0) {
        listeners.push_back(service);
      }
    }
  }
  // A notification: what each handler answers changes nothing.
  for (const std::shared_ptr<Service>& service : listeners) {
    Control(service->name, SERVICE_CONTROL_SESSIONCHANGE, eventType, sessionId);
  }
  return {"ok"};
}

void Manager::ReadStatusReports(std::shared_ptr<Service> service, int fd) {
  LineReader reader(fd);
  for (;;) {
    // No time limit, as a service may have nothing to report for as long as it runs.
    const auto report = reader.Read(-1);
    if (!report) {
      break;
    }
    SERVICE_STATUS status{};
    // The seven numbers start at index 2, so a report needs nine fields; a shorter one changes
    // nothing but is still acknowledged.
    if ((*report)[0] == "status" && ReadStatus(*report, 2, &status)) {
      {
        std::lock_guard held(lock_);
        service->status = status;
      }
      changed_.notify_all();
    }
    // Sent after the status is stored, so a service that has read the ack knows the manager has
    // its report.
    if (!WriteFields(fd, {"ack"})) {
      break;
    }
  }
  // The reader owns the channel: closed while it still polled, its number could be handed to the
  // next service's channel, and this reader would take that service's reports.
  std::lock_guard held(lock_);
  close(fd);
  service->statusFd = -1;
}

void Manager::Reap(std::shared_ptr<Service> service, pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard held(lock_);
    // A service that reported its stop keeps the exit code it gave.
    if (service->status.dwCurrentState != SERVICE_STOPPED) {
      // Ended without saying so.
      service->status.dwCurrentState = SERVICE_STOPPED;
      service->status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    }
    service->status.dwCheckPoint = 0;
    service->status.dwControlsAccepted = 0;
    service->pid = -1;
  }
  // No control is under way once the control lock is ours: the channels can go.
  {
    // lock_ had to be released first: a Control under way holds controlLock and needs lock_ to
    // finish, so keeping it would deadlock.
    std::lock_guard controlHeld(service->controlLock);
    std::lock_guard held(lock_);
    close(service->controlFd);
    service->controlFd = -1;
    // Wakes the status reader even when a child of the service still holds the other end.
    if (service->statusFd >= 0) {
      shutdown(service->statusFd, SHUT_RDWR);
    }
  }
  changed_.notify_all();
}

void Manager::ShutDownServices() {
  std::vector<std::shared_ptr<Service>> running;
  {
    std::lock_guard held(lock_);
    for (const auto& [key, service] : services_) {
      if (service->pid > 0) {
        running.push_back(service);
      }
    }
  }
  // A service that does not accept the shutdown control is not sent it, and is killed below if it
  // is still there at the deadline.
  for (const std::shared_ptr<Service>& service : running) {
    Control(service->name, SERVICE_CONTROL_SHUTDOWN, 0, 0);
  }
  std::unique_lock held(lock_);
  // One deadline for all: with 30000 ms, a first service that takes 25 s leaves 5 s for the next.
  // Once it has passed, each process still recorded as alive is killed without further waiting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.answerTimeoutMs);
  for (const std::shared_ptr<Service>& service : running) {
    if (!changed_.wait_until(held, deadline, [&service] { return service->pid <= 0; })) {
      kill(service->pid, SIGKILL);
    }
  }
}

}  // namespace platform::service
