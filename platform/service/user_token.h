// A user token: the identity a program started as that user gets.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/kernel_object.h"

namespace platform::service {

struct UserIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::string home;
  std::string shell;
};

std::optional<UserIdentity> LookUpUser(const std::string& user);

class UserToken : public KernelObject {
 public:
  explicit UserToken(UserIdentity identity) : identity_(std::move(identity)) {}
  const UserIdentity& identity() const { return identity_; }

 private:
  UserIdentity identity_;
};

}  // namespace platform::service
