// A descriptor set as Windows Sockets has it: at most 64 handles, each once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using SocketHandle = std::intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

class SocketSet {
public:
    static constexpr std::size_t kCapacity = 64;

    void Clear() { count = 0; }

    // False when the handle was not added because the set is full.
    bool Add(SocketHandle handle) {
        if (Contains(handle)) {
            return true;
        }
        if (count == kCapacity) {
            return false;
        }
        handles[count++] = handle;
        return true;
    }

    bool Contains(SocketHandle handle) const {
        for (std::size_t i = 0; i < count; ++i) {
            if (handles[i] == handle) {
                return true;
            }
        }
        return false;
    }

    std::size_t Size() const { return count; }
    SocketHandle At(std::size_t index) const { return handles[index]; }

    // Keeps only the handles for which keep(index) is true, in order.
    template <typename Predicate>
    void RetainIf(Predicate keep) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (keep(i)) {
                handles[kept++] = handles[i];
            }
        }
        count = kept;
    }

private:
    SocketHandle handles[kCapacity] = {};
    std::size_t count = 0;
};

}  // namespace platform
