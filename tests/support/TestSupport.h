// Helpers shared by the test suites: temporary folders and the settings of
// the throwaway PostgreSQL cluster.
#pragma once

#include <string>

#include "platform/Exception.h"

namespace testsupport {

// A loopback TCP port nobody listens on right now.
int FreeTcpPort();

// The root of the source tree (fixtures, scripts), fixed when the tests are
// configured: __FILE__ may be relative when the compiler cache rewrites paths.
inline std::string SourceDir() {
    return MT_SOURCE_DIR;
}

// The message of the exception f raises, or "no error".
template <class F> std::string ErrorOf(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "no error";
}

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return FPath; }
    // Path of a file inside the folder.
    std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

} // namespace testsupport
