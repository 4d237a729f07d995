// An eventfd that wakes a worker thread out of poll().
#pragma once

namespace platform::peer {

class Wakeup {
  public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    int fd() const { return fd_; }
    void signal();
    void drain();

  private:
    int fd_;
};

} // namespace platform::peer
