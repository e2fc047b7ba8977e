// Base64: decoding any bytes, as arrays and as streams alike, and encoding
// then decoding gives the bytes back.
#include "FuzzCheck.h"

#include "framework/Streams.h"
#include "net/CRBase64.h"
#include "platform/Exception.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TBytes input(data, data + size);
    try {
        const TBytes decoded = TBase64::Decode(input);
        TStringStream in(std::string(input.begin(), input.end()));
        TStringStream out;
        TBase64::Decode(&in, &out);
        const std::string streamed = out.DataString();
        fuzz::Check(streamed == std::string(decoded.begin(), decoded.end()),
                    "stream decoding gives what array decoding gives");
        if (size > 2) {
            const int offset = data[0] % size, count = data[1] % (size - offset + 1);
            TBase64::Decode(input, offset, count);
        }
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    fuzz::Check(TBase64::Decode(TBase64::Encode(input)) == input, "decoding undoes encoding");
    return 0;
}
