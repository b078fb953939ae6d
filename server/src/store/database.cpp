#include "store/database.h"

namespace tk::server::store {

Transaction::Transaction(Connection& c, Kind kind) : c_(c) { c_.begin(kind == Exclusive); }

Transaction::~Transaction() {
  if (done_) return;
  try {
    c_.exec("ROLLBACK");
  } catch (const StoreError&) {
    // Nothing more to undo: the engine already ended the failed transaction, or the
    // connection is gone (and will not be lent again).
  }
}

void Transaction::commit() {
  c_.exec("COMMIT");
  done_ = true;
}

Pool::Lease::~Lease() {
  std::scoped_lock lock(pool_.mu_);
  if (c_->broken())
    --pool_.lent_;
  else
    pool_.idle_.push_back(std::move(c_));
  pool_.cv_.notify_one();
}

Pool::Lease Pool::get() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !idle_.empty() || lent_ < size_; });
  if (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(c));
  }
  ++lent_;
  lock.unlock();
  try {
    return Lease(*this, open_());
  } catch (...) {
    std::scoped_lock again(mu_);
    --lent_;
    cv_.notify_one();
    throw;
  }
}

}  // namespace tk::server::store
