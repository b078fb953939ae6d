#pragma once
// Play sessions: the program watches each game it starts, records how long its
// processes ran, and sends the finished sessions to the account. A session under way
// and the queue of finished ones are kept in the data folder, each file replaced whole,
// so a program killed mid-game or a server away for a while loses none of it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "scan/model.h"

namespace tk::client {

namespace fs = std::filesystem;

// How something that failed to reach the account is sent again: after `first`, then
// twice as long after each failure, up to `most`; tests shorten these.
struct RetryTimes {
  std::chrono::steady_clock::duration first = std::chrono::seconds(15);
  std::chrono::steady_clock::duration most = std::chrono::minutes(5);
};

// How the watch counts; tests shorten them. Session times are Unix seconds of `now`;
// the looks and the resends follow the real clock.
struct PlayTimes {
  std::chrono::milliseconds look{5000};          // between two looks for the game's processes
  std::int64_t waitForProcess = 600;             // after the launch, for the first process
  std::int64_t shortest = 60;                    // shorter sessions are not recorded
  std::int64_t saveEvery = 60;                   // the session under way is written this often
  RetryTimes resend;                             // of a send that failed
};

struct PlaySession {
  std::string gid;
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const PlaySession&) const = default;
};

void to_json(common::Json& j, const PlaySession& s);

// A game being played now and the start of its session.
struct Playing {
  std::string gid;
  std::int64_t since = 0;
};

// The folder whose processes are a game's: for a program, its working folder or the
// folder of the program; for a link or a shortcut, the game's folder. Empty when the
// game is not watched: no folder, or one that is a drive root or holds the user's home.
std::string watchedFolder(const scan::Game& game);

// Whether a process of the game runs in `folder`; the launchers' own programs don't count.
bool gameProcessRuns(const std::string& folder);

class PlayWatch {
 public:
  // Sends finished sessions to the account; success means the server has every one.
  using Send = std::function<common::Expected<void>(const std::vector<PlaySession>&)>;

  PlayWatch(fs::path dataDir, Send send);
  ~PlayWatch();
  PlayWatch(const PlayWatch&) = delete;
  PlayWatch& operator=(const PlayWatch&) = delete;

  // Set before start.
  PlayTimes times;
  std::function<std::int64_t()> now;

  // Takes up a session that was under way when the program last ended (it goes on when
  // its game still runs, and is recorded up to its last look otherwise), and sends the
  // queue. Once; watch() starts it too.
  void start();
  // Watches a game just started; false when it is not watched (its folder is excluded,
  // or the game is watched already).
  bool watch(const std::string& gid, const std::string& folder);
  std::vector<Playing> playing();
  // Sends the queue now (after a library upload: the account may be new).
  void sendSoon();
  std::vector<PlaySession> queued();

 private:
  struct Watch {
    std::string folder;
    std::int64_t launched = 0;
    std::optional<std::int64_t> start;
    std::int64_t lastSeen = 0;
    std::int64_t savedAt = 0;
    int misses = 0;
  };

  template <typename Due>
  bool waitFor(std::unique_lock<std::mutex>& lock, std::stop_token stop,
               std::optional<std::chrono::steady_clock::time_point> wake, Due due);
  void lookLoop(std::stop_token stop);
  void sendLoop(std::stop_token stop);
  void look(std::unique_lock<std::mutex>& lock);
  void send(std::unique_lock<std::mutex>& lock);
  // Moves a watch's session to the queue (when long enough) and drops the watch.
  void finish(const std::string& gid, const Watch& w);
  void saveSessions();
  void saveQueue();

  fs::path dir_;
  Send send_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::map<std::string, Watch> watches_;
  std::vector<PlaySession> queue_;
  bool sendWanted_ = false;
  std::chrono::steady_clock::time_point nextLook_{}, resendAt_{};
  std::chrono::steady_clock::duration resendWait_{};
  bool owed_ = false;
  bool started_ = false;
  std::jthread looker_, sender_;  // last: stopped before the rest goes
};

}  // namespace tk::client
