#include "store/database.h"

namespace tk::server::store {
namespace {
thread_local WaitClock::duration limit = std::chrono::seconds(4);
}

WaitClock::duration waitLimit() { return limit; }

WaitLimit::WaitLimit(WaitClock::duration l) : outer_(limit) { limit = l; }

WaitLimit::~WaitLimit() { limit = outer_; }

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
  if (c_->unreachable())
    pool_.wentDown(probe_);
  else if (probe_)
    pool_.down_ = false;
  if (probe_) pool_.probing_ = false;
  if (c_->broken())
    --pool_.lent_;
  else
    pool_.idle_.push_back(std::move(c_));
  pool_.cv_.notify_one();
}

Pool::Lease Pool::get() {
  auto until = WaitClock::now() + waitLimit();
  std::unique_lock lock(mu_);
  // While the database is down, this caller is the probe, or is answered at once.
  bool probe = down_;
  if (probe && (probing_ || WaitClock::now() < nextProbe_))
    throw StoreError("database: unreachable", StoreError::Unavailable);
  if (probe) probing_ = true;
  if (!cv_.wait_until(lock, until, [&] { return !idle_.empty() || lent_ < size_; })) {
    if (probe) probing_ = false;
    throw StoreError("database: every connection stayed busy", StoreError::Unavailable);
  }
  while (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    if (!c->lost()) return Lease(*this, std::move(c), probe);
    --lent_;
  }
  ++lent_;
  lock.unlock();
  try {
    return Lease(*this, open_(until), probe);
  } catch (const StoreError& e) {
    unlent(probe, e.kind == StoreError::Unavailable);
    throw;
  } catch (...) {
    unlent(probe, false);
    throw;
  }
}

void Pool::unlent(bool probe, bool unreachable) {
  std::scoped_lock lock(mu_);
  --lent_;
  if (unreachable) wentDown(probe);
  if (probe) probing_ = false;
  cv_.notify_one();
}

void Pool::wentDown(bool probe) {
  down_ = true;
  nextProbe_ = probe ? WaitClock::now() + std::chrono::milliseconds(500) : WaitClock::time_point{};
}

}  // namespace tk::server::store
