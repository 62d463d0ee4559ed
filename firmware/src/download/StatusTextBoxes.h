// The message boxes that show the download library's status texts, each on a short thread of
// its own so the download goes on meanwhile. The threads are joined before the adapter goes,
// so none outlives the library.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

class StatusTextBoxes {
 public:
  ~StatusTextBoxes() { JoinAll(); }
  // Shows a copy of the text (UTF-8) with the caption of resource string 163.
  void Show(const std::string& text);
  // Waits until every box shown so far was closed.
  void JoinAll();

 private:
  std::mutex m_Lock;
  std::vector<std::thread> m_Threads;
};

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter
