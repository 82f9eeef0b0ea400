#include "account/account.h"

namespace calvorin::account {

std::atomic<bool>& login_cancel_requested() {
  static std::atomic<bool> flag{false};
  return flag;
}

void account_cancel_login() { login_cancel_requested().store(true); }

}  // namespace calvorin::account
