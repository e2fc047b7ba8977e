// Splits a fuzz input into the choices and texts a harness needs: small
// numbers from the front, the rest as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : FData(reinterpret_cast<const char*>(data)), FSize(size) {}

    bool Empty() const { return FPos >= FSize; }
    std::size_t Left() const { return FSize - FPos; }

    // One byte from the front; 0 once the input is used up.
    std::uint8_t Byte() { return FPos < FSize ? static_cast<std::uint8_t>(FData[FPos++]) : 0; }
    // A choice among count values.
    unsigned Pick(unsigned count) { return count ? Byte() % count : 0; }
    bool Flag() { return Byte() & 1; }

    // Bytes up to the separator (not included, consumed) or the end.
    std::string Until(char separator) {
        const std::string_view rest(FData + FPos, FSize - FPos);
        const std::size_t end = rest.find(separator);
        const std::string part(rest.substr(0, end));
        FPos += end == std::string_view::npos ? rest.size() : end + 1;
        return part;
    }
    // Everything that is left.
    std::string Rest() {
        const std::string part(FData + FPos, FSize - FPos);
        FPos = FSize;
        return part;
    }

private:
    const char* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

} // namespace fuzz
