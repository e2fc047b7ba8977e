// Random bytes from the operating system's generator (the kernel's
// generator, through the standard library's random device).
#include "net/SystemRandom.h"

#include "platform/Exception.h"

#include <cstring>
#include <random>

namespace net {

namespace {
std::random_device OpenKernelGenerator() {
    try {
        return std::random_device("/dev/urandom");
    } catch (const std::exception&) {
        return std::random_device("getrandom");
    }
}
} // namespace

void SystemRandomBytes(void* Buffer, std::size_t Count) {
    try {
        // The kernel's generator by name: the default device could be the
        // processor's random instruction instead.
        std::random_device device = OpenKernelGenerator();
        auto* p = static_cast<std::uint8_t*>(Buffer);
        while (Count > 0) {
            const std::uint32_t v = device();
            const std::size_t n = Count < sizeof v ? Count : sizeof v;
            std::memcpy(p, &v, n);
            p += n;
            Count -= n;
        }
    } catch (const std::exception& e) {
        throw EOSError(std::string("The system's random generator cannot be read: ") + e.what());
    }
}

std::vector<std::uint8_t> SystemRandomBytes(std::size_t Count) {
    std::vector<std::uint8_t> bytes(Count);
    if (Count > 0) SystemRandomBytes(bytes.data(), Count);
    return bytes;
}

} // namespace net
