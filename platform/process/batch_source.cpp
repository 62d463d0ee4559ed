#include "platform/process/batch_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/checked_folder.h"
#include "platform/fs/input_file.h"
#include "platform/owned_fd.h"

namespace platform::process {
namespace {

// Batches the tools write are a few kilobytes; anything near this is no batch of theirs.
constexpr std::size_t kMaxBatchBytes = std::size_t{16} << 20;

}  // namespace

std::string ReadBatchFile(const std::filesystem::path& path, std::string* content) {
  content->clear();
  const OwnedFd file(fs::OpenInputFile(path, fs::InputLinks::kRefuse));
  if (!file) return fs::InputFileFailure(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::strerror(errno);
  if (std::string problem = fs::OwnershipProblem(info); !problem.empty()) return problem;
  if (const int failure = fs::ReadOpenInputFile(file.get(), *content, kMaxBatchBytes); failure != 0) {
    return fs::InputFileFailure(failure);
  }
  return {};
}

}  // namespace platform::process
