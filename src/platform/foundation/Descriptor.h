#pragma once

#include <unistd.h>

#include <utility>

namespace platform {

// A file descriptor closed with its owner; -1 holds none.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up to a new owner.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }

private:
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    int fd_;
};

}  // namespace platform
