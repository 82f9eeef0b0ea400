#pragma once
// The account link of this computer. For now only the cancel flag that a
// login in progress polls.
#include <atomic>

namespace calvorin::account {

// Process-wide: asks a login in progress to stop waiting for its callback.
std::atomic<bool>& login_cancel_requested();
// Body of account_cancel_login; never fails.
void account_cancel_login();

}  // namespace calvorin::account
